#include "pelkxl_writer/emit/comments_xml.hpp"

#include "pelkxl_writer/cell_text.hpp"
#include "pelkxl_writer/emit/persons_xml.hpp"
#include "pelkxl_writer/emit/threaded_comments_xml.hpp"
#include "setup_text.hpp"

namespace pelkxl_writer::emit {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr std::string_view kThreadedNs = "http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments";

void text_element(std::string& out, std::string_view text) {
    out += !text.empty() && cell_text::edge_space(text) ? "<t xml:space=\"preserve\">" : "<t>";
    xml_escape::push_escaped_text(out, text);
    out += "</t>";
}

void val_element(std::string& out, std::string_view name, std::string_view value) {
    out += '<';
    out += name;
    out += " val=\"";
    out += value;
    out += "\"/>";
}

void run_properties(std::string& out, const model::worksheet::CommentRunFont& f) {
    out += "<rPr>";
    const std::pair<std::string_view, const std::optional<bool>*> flags[] = {
        {"b", &f.bold},          {"i", &f.italic},     {"strike", &f.strike},   {"outline", &f.outline},
        {"shadow", &f.shadow},   {"condense", &f.condense}, {"extend", &f.extend}};
    for (const auto& [name, v] : flags) {
        if (!*v) continue;
        out += '<';
        out += name;
        out += **v ? "/>" : " val=\"0\"/>";
    }
    if (const auto& c = f.color) {
        out += "<color";
        if (c->rgb) setup_text::text(out, "rgb", c->rgb);
        else if (c->indexed) out += " indexed=\"" + base::numtext::integer(std::int64_t(*c->indexed)) + "\"";
        else if (c->theme) out += " theme=\"" + base::numtext::integer(std::int64_t(*c->theme)) + "\"";
        else if (c->auto_color) out += *c->auto_color ? " auto=\"1\"" : " auto=\"0\"";
        if (c->tint) setup_text::real(out, "tint", *c->tint);
        out += "/>";
    }
    if (f.size) {
        std::string digits;
        if (number_text::write_number_text(digits, *f.size)) val_element(out, "sz", digits);
    }
    if (f.underline) {
        if (f.underline->empty() || *f.underline == "single") out += "<u/>";
        else val_element(out, "u", xml_escape::attr(*f.underline));
    }
    if (f.vertical_align) val_element(out, "vertAlign", xml_escape::attr(*f.vertical_align));
    if (f.font_name) val_element(out, "rFont", xml_escape::attr(*f.font_name));
    if (f.family) val_element(out, "family", base::numtext::integer(std::int64_t(*f.family)));
    if (f.charset) val_element(out, "charset", base::numtext::integer(std::int64_t(*f.charset)));
    if (f.scheme) val_element(out, "scheme", xml_escape::attr(*f.scheme));
    out += "</rPr>";
}

}  // namespace

namespace comments_xml {

std::string emit(const model::worksheet::WorksheetContent& sheet, const model::workbook::CommentAuthors& authors) {
    if (sheet.comments.empty()) return {};
    std::string out;
    out.reserve(2048 + 96 * sheet.comments.size());
    out += kDeclaration;
    out += "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors>";
    for (const auto& name : authors.names()) {
        out += "<author>";
        xml_escape::push_escaped_text(out, name);
        out += "</author>";
    }
    out += "</authors><commentList>";
    for (const auto& [ref, c] : sheet.comments) {
        out += "<comment";
        setup_text::text(out, "ref", ref);
        setup_text::number(out, "authorId", std::uint64_t(c.author_id));
        out += "><text>";
        if (!c.runs) {
            text_element(out, c.text);
        } else {
            for (const auto& run : *c.runs) {
                out += "<r>";
                if (run.font) run_properties(out, *run.font);
                text_element(out, run.text);
                out += "</r>";
            }
        }
        out += "</text></comment>";
    }
    out += "</commentList></comments>";
    return out;
}

}  // namespace comments_xml

namespace threaded_comments_xml {

std::string emit(const std::vector<model::worksheet::ThreadedComment>& comments) {
    if (comments.empty()) return {};
    std::string out;
    out.reserve(2048);
    out += kDeclaration;
    out += "<ThreadedComments xmlns=\"";
    out += kThreadedNs;
    out += "\">";
    for (const auto& c : comments) {
        out += "<threadedComment";
        setup_text::text(out, "ref", c.cell_ref);
        setup_text::text(out, "dT", c.date_time);
        setup_text::text(out, "personId", c.person_id);
        setup_text::text(out, "id", c.id);
        setup_text::text(out, "parentId", c.parent_id);
        if (c.done) out += " done=\"1\"";
        out += "><text>";
        xml_escape::push_escaped_text(out, c.text);
        out += "</text>";
        if (!c.mentions.empty()) {
            out += "<mentions>";
            for (const auto& m : c.mentions) {
                out += "<mention";
                setup_text::text(out, "mentionpersonId", m.person_id);
                setup_text::text(out, "mentionId", m.mention_id);
                setup_text::number(out, "startIndex", std::uint64_t(m.start_index));
                setup_text::number(out, "length", std::uint64_t(m.length));
                out += "/>";
            }
            out += "</mentions>";
        }
        out += "</threadedComment>";
    }
    out += "</ThreadedComments>";
    return out;
}

void synthesize_legacy_placeholders(model::workbook::Workbook& workbook) {
    for (auto& sheet : workbook.sheets) {
        for (const auto& root : sheet.threaded_comments) {
            if (root.parent_id || sheet.comments.contains(root.cell_ref)) continue;
            const std::uint32_t author = workbook.comment_authors.intern("tc=" + root.id);
            model::worksheet::LegacyComment placeholder;
            placeholder.text = "[Threaded comment]";
            placeholder.author_id = author;
            sheet.comments.emplace(root.cell_ref, std::move(placeholder));
        }
    }
}

}  // namespace threaded_comments_xml

namespace persons_xml {

std::string emit(const std::vector<model::workbook::Person>& persons) {
    if (persons.empty()) return {};
    std::string out;
    out.reserve(512);
    out += kDeclaration;
    out += "<personList xmlns=\"";
    out += kThreadedNs;
    out += "\">";
    for (const auto& p : persons) {
        out += "<person";
        setup_text::text(out, "displayName", p.display_name);
        setup_text::text(out, "id", p.id);
        setup_text::text(out, "userId", p.user_id);
        setup_text::text(out, "providerId", p.provider_id);
        out += "/>";
    }
    out += "</personList>";
    return out;
}

}  // namespace persons_xml

}  // namespace pelkxl_writer::emit
