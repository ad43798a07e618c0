#include "pelk/dispatch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/ascii.hpp"
#include "pelk/convert_variant.hpp"
#include "pelk/detect.hpp"
#include "pelk/package_parts.hpp"
#include "pelkxl_package/admission.hpp"

namespace pelk::exec::dispatch {
namespace {

namespace zip = base::zip;
namespace cv = convert_variant;
using base::ascii::equals_ignore_case;
using pelkrender_contract::request::name;

const LinkedEngines kBuiltIn{};
thread_local const LinkedEngines* installed = nullptr;

EngineError not_linked(std::string_view source, std::string_view target) {
    return EngineError::unsupported(fmt::format("convert {} to {} is not implemented by the linked engines", source, target));
}

Result repack_odt(const ConversionRequest& request) {
    const auto& reader = linked_engines().odt_reader;
    if (!reader) return std::unexpected(not_linked("odt", "odt"));
    if (auto read = reader(request.input_bytes); !read) return std::unexpected(EngineError::invalid_input(read.error().to_string()));
    auto archive = zip::Archive::open(request.input_bytes);
    if (!archive) return std::unexpected(EngineError::invalid_input(archive.error().message));
    zip::Writer writer;
    auto mimetype_index = archive->index_of("mimetype");
    if (!mimetype_index) return std::unexpected(EngineError::invalid_input(mimetype_index.error().message));
    auto mimetype = archive->read(*mimetype_index);
    if (!mimetype) return std::unexpected(EngineError::invalid_input(mimetype.error().message));
    if (auto r = writer.add({.name = "mimetype", .method = zip::Method::Stored}, *mimetype); !r)
        return std::unexpected(EngineError::internal(r.error().message));
    base::Bytes content;
    for (const zip::Entry& e : archive->entries()) {
        if (e.name == "mimetype") continue;
        const auto& raw = e.raw_name();
        const bool directory = !raw.empty() && (raw.back() == '/' || raw.back() == '\\');
        if (directory) {
            std::string dir = e.name;
            if (!dir.ends_with('/')) dir += '/';
            if (auto r = writer.add({.name = dir, .method = zip::Method::Stored, .unix_mode = 040755}, {}); !r)
                return std::unexpected(EngineError::internal(r.error().message));
            continue;
        }
        auto reader = archive->open_entry(e.index);
        if (!reader) return std::unexpected(EngineError::invalid_input(reader.error().message));
        if (auto r = reader->read_all(content); !r) return std::unexpected(EngineError::invalid_input(r.error().message));
        if (auto r = writer.add({.name = e.name, .method = zip::Method::Deflated}, content); !r)
            return std::unexpected(EngineError::internal(r.error().message));
    }
    if (auto r = writer.finish(); !r) return std::unexpected(EngineError::internal(r.error().message));
    return Conversion{writer.take_bytes(), {}, {}, {}, {}};
}

// The exact format of a target name, or none.
std::optional<Format> target_format(std::string_view target) {
    const auto& names = base::wire::Names<Format>::list;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == target) return static_cast<Format>(i);
    return std::nullopt;
}

ConversionRequest with_target(const ConversionRequest& request, std::string_view target) {
    ConversionRequest out = request;
    out.target = std::string(target);
    return out;
}

// ---- Route 1: macro-enabled and template workbook targets ----

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kVariantTargets{{
    {"xlsm", "application/vnd.ms-excel.sheet.macroEnabled.main+xml"},
    {"xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml"},
    {"xltm", "application/vnd.ms-excel.template.macroEnabled.main+xml"},
}};

bool is_macro_project_part(const zip::Entry& e) {
    if (!e.name_is_utf8) return false;
    const std::string last = cv::last_segment_lower(e.name);
    return last.size() >= 10 && last.starts_with("vbaproject") && last.ends_with(".bin");
}

Result variant_target(const ConversionRequest& request, std::string_view wanted) {
    const std::optional<std::string> held = detect::main_part_content_type(request.input_bytes);
    if (held && !equals_ignore_case(*held, wanted))
        return std::unexpected(EngineError::unsupported(
            fmt::format("convert {} to {} needs a workbook whose main part is {}, but this one holds {}",
                        name(request.input_format), request.target, wanted, *held)));
    auto converted = convert_with_linked_engines(with_target(request, "xlsx"));
    if (!converted) return converted;
    if (!held) return std::unexpected(EngineError::invalid_input("the main part content type of the package cannot be read"));
    const std::optional<std::string> kept = detect::main_part_content_type(converted->bytes);
    if (!kept || !equals_ignore_case(*kept, wanted))
        return std::unexpected(EngineError::internal(
            fmt::format("convert to {} lost {}", request.target, fmt::format("the main content type {}", wanted))));
    auto input = zip::Archive::open(request.input_bytes);
    if (!input) return std::unexpected(convert_unreadable_package(request.target, input.error()));
    auto output = zip::Archive::open(base::ByteView(converted->bytes));
    if (!output) return std::unexpected(convert_unreadable_package(request.target, output.error()));
    for (const zip::Entry& e : input->entries()) {
        if (!is_macro_project_part(e)) continue;
        auto before = read_member(*input, e.name);
        if (!before)
            return std::unexpected(EngineError::invalid_input(fmt::format("the macro project part {} cannot be read", e.name)));
        auto after = read_member(*output, e.name);
        if (!after || *after != *before)
            return std::unexpected(EngineError::internal(fmt::format(
                "convert to {} lost {}", request.target, fmt::format("the macro project part {}", e.name))));
    }
    return converted;
}

// ---- Route 2: a variant package converted to its own plain format ----

// The plain package, none when the route does not apply, or the retyping's failure.
std::expected<std::optional<cv::PlainPackage>, EngineError> retype(base::ByteView bytes, Format format) {
    auto admitted = pelkxl_package::admission::with_part_entry_names(bytes, detect::kSniffLimits);
    if (!admitted) return std::nullopt;
    auto package = detect::open_admitted_package(admitted->bytes());
    if (!package) return std::nullopt;
    auto types_text = cv::read_part_text(*package, "[Content_Types].xml");
    auto rels_text = cv::read_part_text(*package, "_rels/.rels");
    if (!types_text || !*types_text || !rels_text || !*rels_text) return std::nullopt;
    auto types = cv::read_content_types((*types_text)->text);
    auto rels = cv::read_relationships("_rels/.rels", std::move((*rels_text)->text));
    if (!types || !rels || !*rels) return std::nullopt;
    const cv::Relationship* main = nullptr;
    for (const cv::Relationship& r : (*rels)->relationships)
        if (!r.external && r.target && r.type.ends_with("/officeDocument")) {
            main = &r;
            break;
        }
    if (!main) return std::nullopt;
    const auto type = cv::content_type_of(*types, *main->target);
    if (!type) return std::nullopt;
    const std::string_view family = name(format);
    const cv::Variant* row = nullptr;
    for (const cv::Variant& v : cv::kVariants)
        if (v.content_type == *type && cv::family_name(v.family) == family) {
            row = &v;
            break;
        }
    if (!row) return std::nullopt;
    const std::string main_part = *main->target;
    auto plan = cv::plan_variant_conversion(*package, std::move(*types), std::move(**rels), main_part, *row);
    if (!plan) return std::unexpected(plan.error());
    if (!*plan) return std::nullopt;
    auto plain = cv::write_plain_package(**plan);
    if (!plain) return std::unexpected(plain.error());
    return std::move(*plain);
}

// ---- Route 3: the formula scan of xlsx to csv ----

// Looks for a start tag of local name "f" across the chunks of one entry.
class FormulaScan {
public:
    // Whether a formula was found; `done` when the entry needs no more bytes.
    bool feed(base::ByteView chunk, bool& done) {
        std::size_t i = 0;
        if (first_) {
            first_ = false;
            if (chunk.size() >= 2 && ((chunk[0] == 0xFF && chunk[1] == 0xFE) || (chunk[0] == 0xFE && chunk[1] == 0xFF)))
                return true;
            if (!chunk.empty() && chunk[0] == 0) return true;
            if (chunk.size() >= 2 && chunk[0] == '<' && chunk[1] == 0) return true;
            if (chunk.size() >= 3 && chunk[0] == 0xEF && chunk[1] == 0xBB && chunk[2] == 0xBF) i = 3;
        }
        if (prelude_) {
            while (i < chunk.size() && (chunk[i] == ' ' || chunk[i] == '\t' || chunk[i] == '\r' || chunk[i] == '\n')) ++i;
            if (i == chunk.size()) return false;
            if (chunk[i] != '<') {
                done = true;
                return false;
            }
            prelude_ = false;
        }
        for (; i < chunk.size(); ++i) {
            const base::Byte c = chunk[i];
            if (c == '<') {
                in_name_ = true;
                end_tag_ = false;
                local_len_ = 0;
                local_is_f_ = false;
                continue;
            }
            if (!in_name_) continue;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || (c == '/' && (local_len_ > 0 || end_tag_))) {
                in_name_ = false;
                if (!end_tag_ && local_len_ == 1 && local_is_f_) return true;
                continue;
            }
            if (c == '/') {  // first byte of the name: an end tag
                end_tag_ = true;
                continue;
            }
            if (c == ':') {
                local_len_ = 0;
                local_is_f_ = false;
                continue;
            }
            if (local_len_ == 0) local_is_f_ = c == 'f';
            ++local_len_;
        }
        return false;
    }

private:
    bool first_ = true;
    bool prelude_ = true;
    bool in_name_ = false;
    bool end_tag_ = false;
    bool local_is_f_ = false;
    std::size_t local_len_ = 0;
};

void prepend(auto& to, auto& from) { to.insert(to.begin(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end())); }

Result xlsx_to_csv(const ConversionRequest& request) {
    auto calculated = convert_with_linked_engines(with_target(request, "xlsx"));
    if (!calculated) {
        if (calculated.error().kind() != EngineError::Kind::CellLimit) return calculated;
        auto plain = convert_with_linked_engines(request);
        if (!plain) return plain;
        plain->warnings.push_back({"calculation-skipped",
                                   "the workbook exceeds the calculation budget, so its formulas were not calculated: the "
                                   "csv holds the values the file stores, and a formula cell with no stored value is empty",
                                   std::nullopt});
        return plain;
    }
    ConversionRequest export_request = request;
    export_request.input_bytes = calculated->bytes;
    export_request.input_format = Format::Xlsx;
    auto exported = convert_with_linked_engines(export_request);
    if (!exported) return exported;
    prepend(exported->omissions, calculated->omissions);
    prepend(exported->approximations, calculated->approximations);
    prepend(exported->font_substitutions, calculated->font_substitutions);
    prepend(exported->warnings, calculated->warnings);
    return exported;
}

}  // namespace

const LinkedEngines& linked_engines() { return installed ? *installed : kBuiltIn; }

UseEngines::UseEngines(LinkedEngines engines) : engines_(std::move(engines)), previous_(installed) { installed = &engines_; }
UseEngines::~UseEngines() { installed = previous_; }

Result convert_linked(const ConversionRequest& request, std::string_view source, Format target) {
    using enum Format;
    auto any_of = [&](std::initializer_list<std::string_view> inputs) {
        return std::ranges::find(inputs, source) != inputs.end();
    };
    const LinkedEngines& engines = linked_engines();
    const std::function<Result(const ConversionRequest&, Format)>* engine = nullptr;
    switch (target) {
    case Xlsx:
        if (any_of({"xlsx", "ods", "xls", "xlsb", "csv", "tsv"})) engine = &engines.spreadsheet;
        break;
    case Csv:
        if (any_of({"xlsx", "ods", "xls", "xlsb", "tsv"})) engine = &engines.spreadsheet;
        break;
    case Docx:
        if (any_of({"docx", "odt", "doc"})) engine = &engines.document;
        break;
    case Pptx:
        if (any_of({"pptx", "odp", "ppt"})) engine = &engines.document;
        break;
    case Odt:
        if (source == "odt") return repack_odt(request);
        break;
    default: break;
    }
    if (!engine || !*engine) return std::unexpected(not_linked(source, name(target)));
    return (*engine)(request, target);
}

Result convert_with_linked_engines(const ConversionRequest& request) {
    const std::string_view source = name(request.input_format);
    const auto target = target_format(request.target);
    if (!target) return std::unexpected(not_linked(source, request.target));
    return convert_linked(request, source, *target);
}

EngineError convert_unreadable_package(std::string_view target, const zip::Error& error) {
    return EngineError::internal(fmt::format("convert to {}: unreadable package: {}", target, error.message));
}

std::optional<base::Bytes> read_member(const zip::Archive& archive, std::string_view member) {
    auto index = archive.find(member);
    if (!index) return std::nullopt;
    auto bytes = archive.read(*index, detect::kSniffLimits.max_entry_bytes);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

bool may_hold_formulas(base::ByteView xlsx) {
    auto archive = zip::Archive::open(xlsx);
    if (!archive) return true;
    std::array<base::Byte, 65536> buffer;
    for (const zip::Entry& e : archive->entries()) {
        if (e.name.ends_with('/') || e.name.ends_with('\\')) continue;
        auto reader = archive->open_entry(e.index);
        if (!reader) return true;
        FormulaScan scan;
        bool done = false;
        while (!done) {
            auto n = reader->read(buffer);
            if (!n) return true;
            if (*n == 0) break;
            if (scan.feed(std::span(buffer).first(*n), done)) return true;
        }
    }
    return false;
}

Result dispatch_conversion(const ConversionRequest& request) {
    for (const auto& [target, wanted] : kVariantTargets)
        if (request.target == target) return variant_target(request, wanted);
    const Format f = request.input_format;
    if ((f == Format::Docx || f == Format::Xlsx || f == Format::Pptx) && request.target == name(f)) {
        auto plain = retype(request.input_bytes, f);
        if (!plain) return std::unexpected(plain.error());
        if (*plain) {
            ConversionRequest retyped = request;
            retyped.input_bytes = (*plain)->bytes;
            auto converted = convert_with_linked_engines(retyped);
            if (!converted) return converted;
            prepend(converted->warnings, (*plain)->warnings);
            return converted;
        }
    }
    if (request.target == "csv" && f == Format::Xlsx && may_hold_formulas(request.input_bytes)) return xlsx_to_csv(request);
    return convert_with_linked_engines(request);
}

}  // namespace pelk::exec::dispatch
