#include "pelkxl_reader/xlsx/threaded_comments.hpp"

#include <array>

#include "base/numtext.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"

namespace pelkxl_reader::xlsx::worksheet_features {

namespace xml = base::xml_pull;
namespace attrs = attributes;
using models::ReaderError;

namespace {

std::string value_or_empty(const attrs::TagAttributes& a, std::string_view name) {
    return attrs::attribute_value(a, name).value_or(std::string());
}

// "+" and decimal digits within 32 bits.
std::optional<std::uint32_t> plain_u32(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto n = base::numtext::parse_u32(*text);
    if (!n) return std::nullopt;
    return *n;
}

std::optional<models::ParsedThreadedCommentMention> read_mention(const xml::Event& tag) {
    const attrs::TagAttributes a(tag);
    auto person = attrs::attribute_value(a, "mentionpersonId");
    auto id = attrs::attribute_value(a, "mentionId");
    auto start = plain_u32(attrs::attribute_value(a, "startIndex"));
    auto length = plain_u32(attrs::attribute_value(a, "length"));
    if (!person || !id || !start || !length || *length == 0) return std::nullopt;
    return models::ParsedThreadedCommentMention{std::move(*person), std::move(*id), *start, *length};
}

models::ParsedThreadedComment read_comment(const xml::Event& tag) {
    const attrs::TagAttributes a(tag);
    models::ParsedThreadedComment c;
    c.id = value_or_empty(a, "id");
    c.cell_reference = value_or_empty(a, "ref");
    c.person_id = value_or_empty(a, "personId");
    c.date = attrs::attribute_value(a, "dT");
    c.parent_id = attrs::attribute_value(a, "parentId");
    auto done = attrs::attribute_value(a, "done");
    c.done = done && attrs::parse_truthy(*done);
    return c;
}

xml::Options checked_options(const attrs::XmlDocumentBudget& budget) {
    xml::Options options;
    options.check_end_names = true;
    // The budget sets the depth limit.
    options.max_depth = static_cast<std::size_t>(std::min<std::uint64_t>(budget.limit, SIZE_MAX - 1) + 1);
    return options;
}

}  // namespace

std::expected<std::vector<models::Person>, ReaderError> parse_person_list(std::string_view bytes) {
    auto budget = attrs::XmlDocumentBudget::from_environment();
    xml::Reader reader(bytes, checked_options(budget));
    std::vector<models::Person> out;
    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected(ReaderError::xml("failed to parse personList XML: " + ev.error().message));
        if (auto ok = budget.observe(*ev); !ok) return std::unexpected(std::move(ok.error()));
        if (ev->kind == xml::EventKind::Eof) return out;
        if (!ev->is_start() && !ev->is_empty()) continue;
        if (ev->local_name() != "person") continue;
        const attrs::TagAttributes a(*ev);
        auto id = attrs::attribute_value(a, "id");
        if (!id || id->empty()) continue;
        out.push_back({std::move(*id), value_or_empty(a, "displayName"), attrs::attribute_value(a, "userId"),
                       attrs::attribute_value(a, "providerId")});
    }
}

std::expected<std::vector<models::ParsedThreadedComment>, ReaderError> parse_threaded_comments(std::string_view bytes) {
    auto budget = attrs::XmlDocumentBudget::from_environment();
    xml::Reader reader(bytes, checked_options(budget));
    std::vector<models::ParsedThreadedComment> out;
    std::optional<models::ParsedThreadedComment> open;
    std::string text;
    bool collecting = false;
    std::array<char, 4> scratch{};
    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected(ReaderError::xml("failed to parse threadedComments XML: " + ev.error().message));
        const xml::Event& e = *ev;
        if (auto ok = budget.observe(e); !ok) return std::unexpected(std::move(ok.error()));
        switch (e.kind) {
            case xml::EventKind::Start:
            case xml::EventKind::Empty: {
                const std::string_view local = e.local_name();
                if (local == "threadedComment") {
                    if (e.is_empty()) {
                        out.push_back(read_comment(e));
                    } else {
                        open = read_comment(e);
                        text.clear();
                    }
                } else if (local == "text" && e.is_start()) {
                    text.clear();
                    collecting = true;
                } else if (local == "mention") {
                    auto mention = read_mention(e);
                    if (mention && open) open->mentions.push_back(std::move(*mention));
                }
                break;
            }
            case xml::EventKind::End: {
                const std::string_view local = e.local_name();
                if (local == "text") {
                    collecting = false;
                } else if (local == "threadedComment" && open) {
                    open->text = std::move(text);
                    text.clear();
                    out.push_back(std::move(*open));
                    open.reset();
                }
                break;
            }
            case xml::EventKind::Text:
            case xml::EventKind::CData:
                if (collecting) text += e.content;
                break;
            case xml::EventKind::GeneralRef:
                if (collecting) {
                    auto resolved = attrs::resolve_xml_entity(e.content, scratch);
                    if (!resolved) return std::unexpected(ReaderError::xml("threadedComments text: " + resolved.error().message));
                    text += *resolved;
                }
                break;
            case xml::EventKind::Eof: return out;
            default: break;
        }
    }
}

}  // namespace pelkxl_reader::xlsx::worksheet_features
