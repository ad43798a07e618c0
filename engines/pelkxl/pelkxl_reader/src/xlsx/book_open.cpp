#include <algorithm>
#include <unordered_set>

#include "base/ascii.hpp"
#include "pelkxl_reader/xlsx/archive.hpp"
#include "pelkxl_reader/xlsx/book.hpp"
#include "pelkxl_reader/xlsx/doc_properties.hpp"
#include "pelkxl_reader/xlsx/part_names.hpp"
#include "pelkxl_reader/xlsx/shared_strings.hpp"
#include "pelkxl_reader/xlsx/styles.hpp"
#include "pelkxl_reader/xlsx/threaded_comments.hpp"
#include "pelkxl_reader/xlsx/worksheet_parse.hpp"

namespace pelkxl_reader::xlsx {

using models::ReaderError;

namespace {

constexpr std::string_view kOfficeDocumentTypes[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument"};
constexpr std::string_view kWorksheetTypes[] = {"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet",
                                                "http://purl.oclc.org/ooxml/officeDocument/relationships/worksheet"};
constexpr std::string_view kSheetMetadataType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sheetMetadata";
constexpr std::string_view kMustUnderstandNote = "unsupported workbook MC MustUnderstand namespace:";

template <std::size_t N>
bool one_of(const std::string_view (&types)[N], std::string_view type) {
    for (std::string_view t : types)
        if (t == type) return true;
    return false;
}

// Parts read at open whatever relationship names them.
void drop_fixed_parts(std::unordered_set<std::string>& deferred) {
    constexpr std::string_view kFixed[] = {"xl/styles.xml", "xl/workbook.xml", "[Content_Types].xml", "xl/sharedStrings.xml",
                                           "xl/_rels/workbook.xml.rels"};
    std::erase_if(deferred, [&](const std::string& name) {
        if (base::ascii::starts_with_ignore_case(name, "docProps/")) return true;
        for (std::string_view f : kFixed)
            if (base::ascii::equals_ignore_case(name, f)) return true;
        return false;
    });
}

std::unordered_set<std::string> deferred_worksheets(const archive::BookArchive& archive,
                                                    const pelkxl_rels::RelsGraph& relationships) {
    std::unordered_set<std::string> deferred;
    auto stored = [&](const pelkxl_rels::Relationship& r) {
        return archive::find_stored_part_name(archive, part_names::resolve_relationship_target("xl/", r.target));
    };
    for (const auto& r : relationships.rels())
        if (one_of(kWorksheetTypes, r.rel_type))
            if (auto name = stored(r)) deferred.insert(std::move(*name));
    for (const auto& r : relationships.rels())
        if (!one_of(kWorksheetTypes, r.rel_type))
            if (auto name = stored(r)) deferred.erase(*name);
    drop_fixed_parts(deferred);
    return deferred;
}

}  // namespace

std::expected<NativeXlsxBook, ReaderError> NativeXlsxBook::open_source_permissive(workbook_bytes::BookSource source) {
    auto opened = archive::open_book_archive(source);
    if (!opened) return std::unexpected(std::move(opened.error()));
    const archive::BookArchive& zip = *opened;

    const auto names = archive::entry_names(zip);
    if (std::none_of(names.begin(), names.end(),
                     [](const std::string& n) { return base::ascii::equals_ignore_case(n, "[Content_Types].xml"); }))
        return std::unexpected(ReaderError::missing_part("[Content_Types].xml"));

    auto package_rels_text = archive::require_guarded_text(zip, "_rels/.rels");
    if (!package_rels_text) return std::unexpected(std::move(package_rels_text.error()));
    auto package_rels = archive::parse_guarded_part_relationships(zip, *package_rels_text, std::nullopt);
    if (!package_rels)
        return std::unexpected(ReaderError::invalid("unsafe OOXML package: " + std::string(package_rels.error().code())));
    const auto& rels = package_rels->rels();
    if (std::none_of(rels.begin(), rels.end(), [](const pelkxl_rels::Relationship& r) {
            return one_of(kOfficeDocumentTypes, r.rel_type) && r.target_mode == pelkxl_rels::TargetMode::Internal;
        }))
        return std::unexpected(ReaderError::invalid("unsafe OOXML package: missing_office_document_relationship"));

    auto workbook_text = archive::require_guarded_text(zip, "xl/workbook.xml");
    if (!workbook_text) return std::unexpected(std::move(workbook_text.error()));
    auto workbook_rels_text = archive::require_guarded_text(zip, "xl/_rels/workbook.xml.rels");
    if (!workbook_rels_text) return std::unexpected(std::move(workbook_rels_text.error()));
    auto workbook_rels = archive::parse_part_relationships(zip, *workbook_rels_text, "xl/workbook.xml");
    if (!workbook_rels) return std::unexpected(std::move(workbook_rels.error()));

    if (auto ok = archive::preflight_package_xml(zip, deferred_worksheets(zip, *workbook_rels)); !ok)
        return std::unexpected(std::move(ok.error()));

    NativeXlsxBook book;
    auto info = workbook_part::parse_workbook_xml(*workbook_text, true);
    if (!info && info.error().kind == ReaderError::Kind::Xml && info.error().message.size() >= 49 &&
        info.error().message.starts_with(kMustUnderstandNote)) {
        book.workbook_parse_note = info.error().message;
        info = workbook_part::parse_workbook_xml(*workbook_text, false);
    }
    if (!info) return std::unexpected(std::move(info.error()));

    auto sheets = workbook_part::resolve_sheet_parts(std::move(info->sheets), workbook_rels->rels());
    if (!sheets) return std::unexpected(std::move(sheets.error()));

    auto strings_text = archive::open_guarded_member(zip, "xl/sharedStrings.xml");
    if (!strings_text) return std::unexpected(std::move(strings_text.error()));
    if (*strings_text) {
        auto parsed = shared_strings::parse_shared_strings(**strings_text);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        book.shared_strings = std::make_shared<const models::SharedStrings>(std::move(parsed->table));
    }

    auto styles_bytes = archive::read_guarded_member(zip, "xl/styles.xml");
    if (!styles_bytes) return std::unexpected(std::move(styles_bytes.error()));
    if (*styles_bytes) {
        auto tables = styles::read_styles_part(**styles_bytes);
        if (!tables) return std::unexpected(std::move(tables.error()));
        book.styles = std::make_shared<const models::style_models::StyleTables>(std::move(*tables));
    }

    namespace dp = worksheet_features::doc_properties;
    for (const auto& [part, mapper] : {std::pair<std::string_view, dp::KeyMapper>{"docProps/core.xml", dp::core_property_key},
                                       std::pair<std::string_view, dp::KeyMapper>{"docProps/app.xml", dp::extended_property_key}}) {
        auto text = archive::open_guarded_member(zip, part);
        if (!text) return std::unexpected(std::move(text.error()));
        if (*text) dp::parse_document_properties(**text, book.document_properties, mapper);
    }
    auto custom_text = archive::open_guarded_member(zip, "docProps/custom.xml");
    if (!custom_text) return std::unexpected(std::move(custom_text.error()));
    if (*custom_text) {
        auto custom = dp::parse_custom_properties(**custom_text);
        if (!custom) return std::unexpected(std::move(custom.error()));
        book.custom_properties = std::move(*custom);
    }

    if (auto target = worksheet_parse::person_list_target(workbook_rels->rels())) {
        auto text = archive::open_guarded_member(zip, part_names::resolve_relationship_target("xl/", *target));
        if (!text) return std::unexpected(std::move(text.error()));
        if (*text) {
            auto persons = worksheet_features::parse_person_list(**text);
            if (!persons) return std::unexpected(std::move(persons.error()));
            book.persons = std::move(*persons);
        }
    }

    book.theme_colors = styles::read_theme_colors(zip, *workbook_rels);
    book.has_sheet_metadata = std::any_of(workbook_rels->rels().begin(), workbook_rels->rels().end(),
                                          [](const pelkxl_rels::Relationship& r) { return r.rel_type == kSheetMetadataType; });

    book.sheets = std::move(*sheets);
    book.named_ranges = std::move(info->named_ranges);
    book.print_area_map = std::move(info->print_areas);
    book.print_title_map = std::move(info->print_titles);
    book.calc_properties = std::move(info->calc_properties);
    book.book_views = std::move(info->book_views);
    book.file_sharing = std::move(info->file_sharing);
    book.workbook_protection = std::move(info->protection);
    book.workbook_properties = std::move(info->workbook_properties);
    book.date1904 = info->date1904;
    book.archive_metadata = zip.metadata();
    book.source = std::move(source);
    return book;
}

std::optional<std::string_view> NativeXlsxBook::print_area(std::string_view sheet) const {
    if (print_area_map.empty()) return std::nullopt;
    auto it = print_area_map.find(sheet);
    if (it == print_area_map.end()) return std::nullopt;
    return std::string_view(it->second);
}

const workbook_part::PrintTitlesInfo* NativeXlsxBook::print_titles(std::string_view sheet) const {
    if (print_title_map.empty()) return nullptr;
    auto it = print_title_map.find(sheet);
    return it == print_title_map.end() ? nullptr : &it->second;
}

}  // namespace pelkxl_reader::xlsx
