#include "pelkxl_reader/xlsx/shared_strings.hpp"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/rich_text.hpp"
#include "pelkxl_reader/xlsx/styles.hpp"
#include "pelkxl_rels/xstring.hpp"

namespace pelkxl_reader::xlsx::shared_strings {

namespace {

namespace xml = base::xml_pull;
namespace attrs = attributes;
using models::ReaderError;

// Optional "+" then decimal digits fitting 64 bits; anything else is absent.
std::optional<std::uint64_t> count_attribute(const xml::Event& tag, std::string_view name) {
    const auto value = attrs::attribute_value(tag, name);
    if (!value) return std::nullopt;
    std::string_view digits = *value;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

struct Reading {
    ParsedSharedStrings out;
    bool item_open = false;
    std::string item_text;
    std::vector<models::RichTextRun> runs;
    bool had_run = false;
    std::optional<models::RichTextRun> run;
    std::optional<models::RunFontInfo> properties;
    bool t_open = false;
    std::string t_raw;
    std::optional<models::PhoneticRunInfo> phonetic_run;
    std::vector<models::PhoneticRunInfo> phonetic_runs;
    std::optional<models::PhoneticProperties> phonetic_properties;

    void open_item() {
        item_open = true;
        item_text.clear();
        runs.clear();
        had_run = false;
        run.reset();
        properties.reset();
        t_open = false;
        t_raw.clear();
        phonetic_run.reset();
        phonetic_runs.clear();
        phonetic_properties.reset();
    }

    void add_empty_item() {
        out.table.texts.push_back(std::make_shared<const std::string>());
        out.table.runs.emplace_back();
        out.table.phonetics.emplace_back();
    }

    void finish_item() {
        out.table.texts.push_back(std::make_shared<const std::string>(std::move(item_text)));
        out.table.runs.push_back(had_run ? std::make_shared<const std::vector<models::RichTextRun>>(std::move(runs))
                                         : nullptr);
        if (!phonetic_runs.empty() || phonetic_properties) {
            out.table.phonetics.push_back(models::CellPhoneticsInfo{std::move(phonetic_runs), phonetic_properties});
        } else {
            out.table.phonetics.emplace_back();
        }
        item_open = false;
        item_text.clear();
        runs.clear();
        phonetic_runs.clear();
    }

    void start(const xml::Event& tag, std::string_view name) {
        if (name == "sst") {
            out.count = count_attribute(tag, "count");
            out.unique_count = count_attribute(tag, "uniqueCount");
        } else if (name == "si" || name == "sstItem") {
            open_item();
        } else if (name == "t" && item_open) {
            t_open = true;
            t_raw.clear();
        } else if (name == "r" && item_open) {
            if (!had_run && !item_text.empty()) runs.push_back(models::RichTextRun{std::nullopt, item_text});
            run = models::RichTextRun{};
            properties.reset();
            had_run = true;
        } else if (name == "rPh" && item_open) {
            phonetic_run = models::PhoneticRunInfo{"", attrs::attribute_u32(tag, "sb").value_or(0),
                                                   attrs::attribute_u32(tag, "eb").value_or(0)};
        } else if (name == "rPr" && item_open && run) {
            properties = models::RunFontInfo{};
        } else if (name == "phoneticPr" && item_open) {
            phonetic_properties = styles::read_phonetic_properties(tag);
        } else if (properties) {
            rich_text::apply_run_font_element(*properties, name, tag);
        }
    }

    void empty(const xml::Event& tag, std::string_view name) {
        if (name == "sst") {
            out.count = count_attribute(tag, "count");
            out.unique_count = count_attribute(tag, "uniqueCount");
        } else if (name == "si" || name == "sstItem") {
            add_empty_item();
        } else if (name == "phoneticPr") {
            if (item_open) phonetic_properties = styles::read_phonetic_properties(tag);
        } else if (properties && name != "r" && name != "t" && name != "rPh" && name != "rPr") {
            rich_text::apply_run_font_element(*properties, name, tag);
        }
    }

    void end(std::string_view name) {
        if (name == "t") {
            if (!t_open) return;
            const auto decoded = pelkxl_rels::xstring::decode_escapes(t_raw, true);
            const std::string_view piece = decoded.view();
            if (phonetic_run) {
                phonetic_run->text.append(piece);
            } else {
                item_text.append(piece);
                if (run) run->text.append(piece);
            }
            t_open = false;
            t_raw.clear();
        } else if (name == "r") {
            if (run) runs.push_back(std::move(*run));
            run.reset();
        } else if (name == "rPr") {
            if (run) run->font = std::move(properties);
            properties.reset();
        } else if (name == "rPh") {
            if (phonetic_run) phonetic_runs.push_back(std::move(*phonetic_run));
            phonetic_run.reset();
        } else if ((name == "si" || name == "sstItem") && item_open) {
            finish_item();
        }
    }
};

}  // namespace

std::expected<ParsedSharedStrings, ReaderError> parse_shared_strings(std::string_view text) {
    xml::Reader reader(text);
    auto budget = attrs::XmlDocumentBudget::from_environment();
    Reading r;
    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected(ReaderError::xml("failed to parse xl/sharedStrings.xml: " + ev.error().message));
        if (auto ok = budget.observe(*ev); !ok) return std::unexpected(std::move(ok.error()));
        switch (ev->kind) {
            case xml::EventKind::Start: r.start(*ev, ev->local_name()); break;
            case xml::EventKind::Empty: r.empty(*ev, ev->local_name()); break;
            case xml::EventKind::End: r.end(ev->local_name()); break;
            case xml::EventKind::Text:
            case xml::EventKind::CData:
                if (r.t_open && r.item_open) r.t_raw.append(ev->content);
                break;
            case xml::EventKind::GeneralRef:
                if (r.t_open && r.item_open) {
                    std::array<char, 4> scratch{};
                    auto resolved = attrs::resolve_xml_entity(ev->content, scratch);
                    if (!resolved) return std::unexpected(std::move(resolved.error()));
                    r.t_raw.append(*resolved);
                }
                break;
            case xml::EventKind::Eof: return std::move(r.out);
            default: break;
        }
    }
}

}  // namespace pelkxl_reader::xlsx::shared_strings

namespace pelkxl_reader::xlsx::book {

std::expected<std::vector<std::shared_ptr<const std::string>>, models::ReaderError> shared_string_values(
    std::string_view text) {
    auto parsed = shared_strings::parse_shared_strings(text);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return std::move(parsed->table.texts);
}

}  // namespace pelkxl_reader::xlsx::book
