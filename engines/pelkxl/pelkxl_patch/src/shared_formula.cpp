#include "pelkxl_patch/shared_formula.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "base/utf8.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_formula/translate.hpp"
#include "pelkxl_package/xml.hpp"
#include "pelkxl_patch/sheet.hpp"
#include "pelkxl_patch/sheet/cell_text.hpp"

namespace pelkxl_patch::shared_formula {

namespace xp = base::xml_pull;

namespace {

std::unexpected<PatchError> refuse(std::string message) {
    return std::unexpected(PatchError::rejected(std::string(), std::move(message)));
}

struct Capture {
    std::string group;
    Member member;
    std::string buffer;  // content in its escaped form
};

struct Edit {
    std::size_t start, end;
    std::string replacement;
};

std::int32_t shift_of(std::uint32_t to, std::uint32_t from) {
    const std::int64_t d = std::int64_t(to) - std::int64_t(from);
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(d, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::expected<pelkxl_rels::MaybeBorrowed, PatchError> handoff_shared_formulas(std::string_view worksheet,
                                                                              const IsEdited& is_edited) {
    std::map<std::string, std::vector<Member>> groups;
    {
        xp::Reader reader(worksheet);
        std::optional<sheet::CellPosition> cell;
        std::optional<Capture> capture;
        for (;;) {
            auto ev = reader.next();
            if (!ev) return refuse(ev.error().message);
            if (ev->kind == xp::EventKind::Eof) break;
            switch (ev->kind) {
            case xp::EventKind::Start:
            case xp::EventKind::Empty: {
                const auto local = ev->local_name();
                if (local == "c") {
                    cell.reset();
                    if (auto r = pelkxl_package::xml::attr_value(*ev, "r"))
                        if (auto range = sheet::parse_a1_range(*r)) cell = range->first();
                } else if (local == "f") {
                    const auto t = pelkxl_package::xml::attr_value(*ev, "t");
                    if (!t || *t != "shared") break;
                    if (!cell) return refuse("Shared formula has no cell address");
                    auto si = pelkxl_package::xml::attr_value(*ev, "si");
                    if (!si) return refuse("Shared formula has no group index");
                    Member m;
                    m.qname = ev->name();
                    m.raw_attributes = ev->content.substr(std::min(ev->name_len, ev->content.size()));
                    m.attributes_position = ev->content_pos + ev->name_len;
                    m.span_start = ev->start;
                    m.row = cell->row;
                    m.column = cell->column;
                    if (ev->is_empty()) {
                        m.span_end = ev->end;
                        groups[std::move(*si)].push_back(std::move(m));
                    } else {
                        capture = Capture{std::move(*si), std::move(m), {}};
                    }
                }
                break;
            }
            case xp::EventKind::End: {
                const auto local = ev->local_name();
                if (local == "c") {
                    cell.reset();
                } else if (local == "f" && capture) {
                    auto formula = xp::unescape(capture->buffer);
                    if (!formula) return refuse(formula.error().message);
                    capture->member.formula = std::move(*formula);
                    capture->member.span_end = ev->end;
                    groups[std::move(capture->group)].push_back(std::move(capture->member));
                    capture.reset();
                }
                break;
            }
            case xp::EventKind::Text:
                if (capture) capture->buffer += ev->raw;
                break;
            case xp::EventKind::CData:
                if (capture) sheet::cell_text::append_escaped_text(capture->buffer, ev->content);
                break;
            case xp::EventKind::GeneralRef:
                if (capture) {
                    capture->buffer += '&';
                    capture->buffer += ev->content;
                    capture->buffer += ';';
                }
                break;
            default: break;
            }
        }
    }

    std::vector<Edit> edits;
    for (const auto& [group, members] : groups) {
        bool any_edited = false;
        for (const auto& m : members)
            if (is_edited(m.row, m.column)) {
                any_edited = true;
                break;
            }
        if (!any_edited) continue;
        std::vector<const Member*> survivors;
        for (const auto& m : members)
            if (!is_edited(m.row, m.column)) survivors.push_back(&m);
        if (survivors.empty()) continue;

        const Member* master = nullptr;
        std::size_t masters = 0;
        for (const auto& m : members)
            if (!m.formula.empty()) {
                ++masters;
                master = &m;
            }
        if (masters != 1) return refuse("Shared formula group must have exactly one master");
        const Member* next = is_edited(master->row, master->column) ? survivors.front() : master;

        std::uint32_t r0 = survivors.front()->row, r1 = r0, c0 = survivors.front()->column, c1 = c0;
        for (const Member* s : survivors) {
            r0 = std::min(r0, s->row);
            r1 = std::max(r1, s->row);
            c0 = std::min(c0, s->column);
            c1 = std::max(c1, s->column);
        }
        std::string ref = sheet::a1_text(c0, r0);
        if (std::string last = sheet::a1_text(c1, r1); last != ref) ref = fmt::format("{}:{}", ref, last);

        std::string_view body = master->formula;
        while (!body.empty() && body.front() == '=') body.remove_prefix(1);
        std::string formula(body);
        if (next->row != master->row || next->column != master->column) {
            pelkxl_formula::translate::RefDelta delta;
            delta.row_delta = shift_of(next->row, master->row);
            delta.col_delta = shift_of(next->column, master->column);
            delta.row_from = 1;
            delta.col_from = 1;
            delta.keep_absolute = true;
            auto moved = pelkxl_formula::translate::translate_with_meta(fmt::format("={}", body), delta);
            if (!moved) return refuse(moved.error().message());
            formula = std::move(moved->formula);
            if (!formula.empty() && formula.front() == '=') formula.erase(0, 1);
        }

        std::vector<sheet::cell_text::TagAttribute> attributes;
        xp::Attributes attrs(next->raw_attributes, next->attributes_position, true);
        std::expected<xp::Attribute, xp::Error> a;
        while (attrs.next(a)) {
            if (!a) return refuse(a.error().message);
            if (a->name == "ref") continue;
            attributes.push_back({a->name, a->raw_value, true});
        }
        attributes.push_back({"ref", ref, false});
        sheet::cell_text::XmlWriter writer;
        writer.start(next->qname, attributes);
        writer.text(formula);
        writer.end(next->qname);
        std::string replacement = std::move(writer).take();
        if (!base::utf8::valid(replacement))
            return refuse(fmt::format("invalid UTF-8 at byte {}", base::utf8::first_invalid(replacement)));
        edits.push_back({next->span_start, next->span_end, std::move(replacement)});
    }

    if (edits.empty()) return pelkxl_rels::MaybeBorrowed::borrowed(worksheet);
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
    std::string out;
    out.reserve(worksheet.size());
    std::size_t at = 0;
    for (const auto& e : edits) {
        out.append(worksheet, at, e.start - at);
        out += e.replacement;
        at = e.end;
    }
    out.append(worksheet, at);
    return pelkxl_rels::MaybeBorrowed::owned(std::move(out));
}

}  // namespace pelkxl_patch::shared_formula
