// Reading a request document in its fixed order; the first refusal wins.
#include "pelk/request.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "base/try.hpp"
#include "pelk/exec.hpp"
#include "pelk/members.hpp"

namespace pelk::request {
namespace {

using json = nlohmann::json;
using base::wire::Names;

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

template <typename T>
using Result = std::expected<T, UsageError>;

std::unexpected<UsageError> fail(std::string message, std::string argument) {
    return std::unexpected(UsageError::sentence(std::move(message), std::move(argument)));
}

// "a, b, c" of a wire table.
template <typename E>
std::string joined_names() {
    std::string out;
    for (auto n : Names<E>::list) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

// A member naming one value of E, else `reason`.
template <typename E>
Result<std::optional<E>> named(Members& m, std::string_view name, std::string_view reason) {
    const json* v = m.member(name);
    if (!v) return std::optional<E>();
    if (v->is_string()) {
        if (auto e = base::wire::parse<E>(v->get_ref<const std::string&>())) return std::optional<E>(*e);
    }
    return std::unexpected(m.error(name, reason));
}

// A member that must be a string from a fixed list (the text is kept).
Result<std::optional<std::string>> one_of(Members& m, std::string_view name, std::initializer_list<std::string_view> list,
                                          std::string_view reason) {
    const json* v = m.member(name);
    if (!v) return std::optional<std::string>();
    if (v->is_string()) {
        const auto& s = v->get_ref<const std::string&>();
        if (std::find(list.begin(), list.end(), s) != list.end()) return std::optional<std::string>(s);
    }
    return std::unexpected(m.error(name, reason));
}

// ---- Edits -----------------------------------------------------------------

Result<std::string> bookmark_name(Members& m) {
    const json* v = m.member("name");
    if (!v) return std::unexpected(m.error("name", "is required"));
    if (!v->is_string() || v->get_ref<const std::string&>().empty())
        return std::unexpected(m.error("name", "must be a non-empty string"));
    const auto& s = v->get_ref<const std::string&>();
    if (!is_bookmark_name(s))
        return std::unexpected(m.error("name", "must match ^[A-Za-z_][A-Za-z0-9_]*$ and be at most 40 characters"));
    return s;
}

Result<Edit> replace_text(Members& m) {
    ReplaceText e;
    const json* find = m.member("find");
    if (!find) return std::unexpected(m.error("find", "is required"));
    if (!find->is_string() || find->get_ref<const std::string&>().empty())
        return std::unexpected(m.error("find", "must be a non-empty string"));
    e.find = find->get_ref<const std::string&>();
    const json* replace = m.member("replace");
    if (!replace || !replace->is_string()) return std::unexpected(m.error("replace", "must be a string"));
    e.replace = replace->get_ref<const std::string&>();

    auto scope = m.non_empty_string("scope");
    if (!scope) return std::unexpected(scope.error());
    if (*scope) {
        e.scope = base::wire::parse<EditScope>(**scope);
        if (!e.scope) return std::unexpected(m.error("scope", "is not a supported edit scope"));
    }
    auto occurrence = m.non_empty_string("occurrence");
    if (!occurrence) return std::unexpected(occurrence.error());
    if (*occurrence) {
        e.occurrence = base::wire::parse<Occurrence>(**occurrence);
        if (!e.occurrence) return std::unexpected(m.error("occurrence", "must be all or first"));
    }
    auto revisions = m.boolean("revisions");
    if (!revisions) return std::unexpected(revisions.error());
    e.revisions = *revisions;
    auto embedded = m.boolean("embedded");
    if (!embedded) return std::unexpected(embedded.error());
    e.embedded = *embedded;
    const bool all_text = e.scope == EditScope::AllText;
    if (e.embedded && !all_text) return std::unexpected(m.error("embedded", "requires scope all-text"));
    auto unsupported = m.non_empty_string("embedded_unsupported");
    if (!unsupported) return std::unexpected(unsupported.error());
    if (*unsupported) {
        if (**unsupported != "refuse") return std::unexpected(m.error("embedded_unsupported", "must be refuse"));
        if (!all_text || e.embedded != true)
            return std::unexpected(m.error("embedded_unsupported", "requires scope all-text and embedded true"));
        e.embedded_unsupported = EmbeddedUnsupported::Refuse;
    }
    auto whole_word = m.boolean("whole_word");
    if (!whole_word) return std::unexpected(whole_word.error());
    e.whole_word = *whole_word;
    auto match_case = m.boolean("match_case");
    if (!match_case) return std::unexpected(match_case.error());
    e.match_case = *match_case;
    PELK_TRY(std::move(m).deny_unknown());
    return Edit{std::move(e)};
}

Result<Edit> remove_bookmark_content(Members& m) {
    RemoveBookmarkContent e;
    auto name = bookmark_name(m);
    if (!name) return std::unexpected(name.error());
    e.name = std::move(*name);
    auto remove = m.boolean("remove_bookmark");
    if (!remove) return std::unexpected(remove.error());
    e.remove_bookmark = *remove;
    PELK_TRY(std::move(m).deny_unknown());
    return Edit{std::move(e)};
}

Result<Edit> replace_bookmark_content(Members& m) {
    ReplaceBookmarkContent e;
    auto name = bookmark_name(m);
    if (!name) return std::unexpected(name.error());
    e.name = std::move(*name);
    if (const json* text = m.member("text")) {
        if (!text->is_string()) return std::unexpected(m.error("text", "must be a string"));
        e.text = text->get_ref<const std::string&>();
    }
    if (const json* fragment = m.member("fragment")) {
        auto f = Members::open("options.edits[].fragment", *fragment);
        if (!f) return std::unexpected(f.error());
        Fragment frag;
        const json* path = f->member("path");
        if (!path) return std::unexpected(f->error("path", "is required"));
        auto path_text = f->non_empty_string("path");
        if (!path_text) return std::unexpected(path_text.error());
        frag.path = std::move(**path_text);
        auto sha = f->non_empty_string("sha256");
        if (!sha) return std::unexpected(sha.error());
        if (*sha && !is_sha256_hex(**sha)) return std::unexpected(f->error("sha256", "must be 64 lower-case hex digits"));
        frag.sha256 = std::move(*sha);
        PELK_TRY(std::move(*f).deny_unknown());
        e.fragment = std::move(frag);
    }
    PELK_TRY(std::move(m).deny_unknown());
    if (e.text.has_value() == e.fragment.has_value())
        return fail("options.edits[] needs exactly one of text or fragment", "options.edits[].text");
    return Edit{std::move(e)};
}

// ---- Option members ----------------------------------------------------------

Result<std::optional<Clip>> read_clip(const json* value) {
    if (!value) return std::optional<Clip>();
    auto m = Members::open("options.clip", *value);
    if (!m) return std::unexpected(m.error());
    Clip clip;
    struct Field {
        std::string_view name;
        std::uint64_t lowest;
        std::uint32_t Clip::*slot;
    };
    static constexpr Field fields[] = {
        {"x", 0, &Clip::x}, {"y", 0, &Clip::y}, {"width", 1, &Clip::width}, {"height", 1, &Clip::height}};
    for (const Field& f : fields) {
        auto n = m->integer(f.name, f.lowest, kU32Max);
        if (!n) return std::unexpected(n.error());
        if (!*n) return fail("options.clip." + std::string(f.name) + " is required", "options.clip");
        clip.*f.slot = static_cast<std::uint32_t>(**n);
    }
    PELK_TRY(std::move(*m).deny_unknown());
    return std::optional<Clip>(clip);
}

Result<std::optional<Iterative>> read_iterative(const json* value) {
    if (!value) return std::optional<Iterative>();
    auto m = Members::open("options.iterative", *value);
    if (!m) return std::unexpected(m.error());
    Iterative it;
    auto enabled = m->boolean("enabled");
    if (!enabled) return std::unexpected(enabled.error());
    if (!*enabled) return fail("options.iterative.enabled is required", "options.iterative.enabled");
    it.enabled = **enabled;
    auto max_iterations = m->integer("max_iterations", 1, 32767);
    if (!max_iterations) return std::unexpected(max_iterations.error());
    if (*max_iterations) it.max_iterations = static_cast<std::uint16_t>(**max_iterations);
    if (const json* change = m->member("max_change")) {
        if (!change->is_number() || !(change->get<double>() > 0))
            return std::unexpected(m->error("max_change", "must be a positive number"));
        it.max_change = change->get<double>();
    }
    PELK_TRY(std::move(*m).deny_unknown());
    return std::optional<Iterative>(it);
}

Result<std::optional<std::vector<std::string>>> read_sheets(Members& m) {
    const json* v = m.member("sheets");
    if (!v) return std::optional<std::vector<std::string>>();
    auto refuse = [&] { return std::unexpected(m.error("sheets", "must be a non-empty array of unique sheet names")); };
    if (!v->is_array() || v->empty()) return refuse();
    std::vector<std::string> names;
    names.reserve(v->size());
    for (const json& item : *v) {
        if (!item.is_string() || item.get_ref<const std::string&>().empty()) return refuse();
        const auto& s = item.get_ref<const std::string&>();
        if (std::find(names.begin(), names.end(), s) != names.end()) return refuse();
        names.push_back(s);
    }
    return std::optional<std::vector<std::string>>(std::move(names));
}

Result<std::optional<std::vector<ExtractKind>>> read_what(Members& m) {
    const json* v = m.member("what");
    auto refuse = [&] {
        return std::unexpected(
            m.error("what", "must be a unique non-empty subset of text, structure, markdown, chunks, barcodes"));
    };
    if (!v || !v->is_array() || v->empty()) return refuse();
    std::vector<ExtractKind> kinds;
    for (const json& item : *v) {
        if (!item.is_string()) return refuse();
        auto kind = base::wire::parse<ExtractKind>(item.get_ref<const std::string&>());
        if (!kind || std::find(kinds.begin(), kinds.end(), *kind) != kinds.end()) return refuse();
        kinds.push_back(*kind);
    }
    return std::optional<std::vector<ExtractKind>>(std::move(kinds));
}

Result<std::optional<std::vector<Edit>>> read_edits(Members& m) {
    const json* v = m.member("edits");
    if (!v) return fail("options.edits is required", "options.edits");
    if (!v->is_array() || v->empty()) return fail("edits must be a non-empty array", "options.edits");
    std::vector<Edit> edits;
    edits.reserve(v->size());
    for (const json& item : *v) {
        auto e = Edit::from_json(item);
        if (!e) return std::unexpected(e.error());
        edits.push_back(std::move(*e));
    }
    return std::optional<std::vector<Edit>>(std::move(edits));
}

Result<std::optional<std::int64_t>> scale_axis(Members& m, std::string_view name) {
    const json* v = m.member(name);
    if (!v) return std::optional<std::int64_t>();
    if (auto n = as_unsigned(*v)) {
        if (*n >= 1 && *n <= kU32Max) return std::optional<std::int64_t>(static_cast<std::int64_t>(*n));
    } else if (v->is_number_integer() && v->get<std::int64_t>() == -1) {
        return std::optional<std::int64_t>(-1);
    }
    return std::unexpected(m.error(name, "must be a positive integer or -1"));
}

Result<std::optional<double>> read_dpi(Members& m) {
    const json* v = m.member("dpi");
    if (!v) return std::optional<double>();
    if (v->is_number()) {
        double d = v->get<double>();
        if (d > 0 && d <= 2400) return std::optional<double>(d);
    }
    return std::unexpected(m.error("dpi", "must be a number in (0, 2400]"));
}

Result<void> raster_members(Members& m, Options& o) {
    PELK_TRY_ASSIGN(o.pages, page_range(m.member("pages")));
    PELK_TRY_ASSIGN(o.dpi, read_dpi(m));
    std::optional<std::uint64_t> scale_to;
    PELK_TRY_ASSIGN(scale_to, m.integer("scale_to", 1, kU32Max));
    if (scale_to) o.scale_to = static_cast<std::uint32_t>(*scale_to);
    PELK_TRY_ASSIGN(o.scale_to_x, scale_axis(m, "scale_to_x"));
    PELK_TRY_ASSIGN(o.scale_to_y, scale_axis(m, "scale_to_y"));
    return {};
}

Result<void> verb_members(Verb verb, Members& m, Options& o) {
    switch (verb) {
        case Verb::Render: {
            PELK_TRY_ASSIGN(o.to, one_of(m, "to", {"pdf", "png", "svg", "jpeg", "tiff", "bmp"},
                                   "must be one of pdf, png, svg, jpeg, tiff, bmp"));
            if (!o.to) return std::unexpected(m.error("to", "must be one of pdf, png, svg, jpeg, tiff, bmp"));
            if (const json* c = m.member("comments")) {
                std::optional<pelkdocx_render::comments::CommentMode> mode;
                if (c->is_string()) {
                    if (auto parsed = pelkdocx_render::comments::from_str(c->get_ref<const std::string&>())) mode = *parsed;
                }
                if (!mode) return std::unexpected(m.error("comments", "must be annotations, balloons, or none"));
                o.comments = mode;
            }
            PELK_TRY_ASSIGN(o.docx_render, docx_render_modes(m.member("docx_render")));
            PELK_TRY_ASSIGN(o.sheets, read_sheets(m));
            if (const json* r = m.member("range")) {
                if (!r->is_string() || !is_a1_reference(r->get_ref<const std::string&>()))
                    return std::unexpected(m.error("range", "must be an A1 cell or range"));
                o.range = r->get_ref<const std::string&>();
            }
            PELK_TRY_ASSIGN(o.repair, m.boolean("repair"));
            return raster_members(m, o);
        }
        case Verb::Recalc:
            PELK_TRY_ASSIGN(o.iterative, read_iterative(m.member("iterative")));
            PELK_TRY_ASSIGN(o.editing_language,
                      named<EditingLanguage>(m, "editing_language", "must be double_byte or single_byte"));
            PELK_TRY_ASSIGN(o.repair, m.boolean("repair"));
            return {};
        case Verb::Convert:
            PELK_TRY_ASSIGN(o.to, one_of(m, "to", {"docx", "xlsx", "xlsm", "xltx", "xltm", "pptx", "odt", "csv"},
                                   "must be docx, xlsx, xlsm, xltx, xltm, pptx, odt, or csv"));
            if (!o.to) return std::unexpected(m.error("to", "must be docx, xlsx, xlsm, xltx, xltm, pptx, odt, or csv"));
            PELK_TRY_ASSIGN(o.sheet, m.non_empty_string("sheet"));
            if (o.sheet && *o.to != "csv") return std::unexpected(m.error("sheet", "is only valid with to=csv"));
            PELK_TRY_ASSIGN(o.repair, m.boolean("repair"));
            return {};
        case Verb::Edit:
            PELK_TRY_ASSIGN(o.edits, read_edits(m));
            return {};
        case Verb::CreateDocument:
            PELK_TRY_ASSIGN(o.to, one_of(m, "to", {"docx", "xlsx", "pptx", "pdf"}, "must be one of docx, xlsx, pptx, pdf"));
            if (!o.to) return std::unexpected(m.error("to", "must be one of docx, xlsx, pptx, pdf"));
            return {};
        case Verb::Extract:
            PELK_TRY_ASSIGN(o.what, read_what(m));
            PELK_TRY_ASSIGN(o.pages, page_range(m.member("pages")));
            PELK_TRY_ASSIGN(o.multi, m.boolean("multi"));
            PELK_TRY_ASSIGN(o.dpi, read_dpi(m));
            PELK_TRY_ASSIGN(o.repair, m.boolean("repair"));
            return {};
        case Verb::Rasterize:
            PELK_TRY_ASSIGN(o.single_file, m.boolean("single_file"));
            PELK_TRY_ASSIGN(o.to_stdout, m.boolean("stdout"));
            PELK_TRY_ASSIGN(o.colorspace, one_of(m, "colorspace", {"gray", "rgb"}, "must be gray or rgb"));
            PELK_TRY_ASSIGN(o.alpha, m.boolean("alpha"));
            PELK_TRY_ASSIGN(o.annotations, m.boolean("annotations"));
            PELK_TRY_ASSIGN(o.clip, read_clip(m.member("clip")));
            return raster_members(m, o);
        case Verb::Observe:
        case Verb::Transact:
        case Verb::Diff: break;
    }
    return {};
}

// The agent verbs' own option check, as far as the request layer applies it.
Result<void> validate_agent_options(const json& options) {
    if (!options.is_object()) return fail("options must be an object", "options");
    return {};
}

// ---- Top level ---------------------------------------------------------------

Result<std::vector<Input>> read_inputs(Verb verb, const json* value) {
    if (verb == Verb::CreateDocument) {
        if (!value || !value->is_array() || !value->empty())
            return fail("create-document takes no input; inputs must be an empty array", "inputs");
        return std::vector<Input>();
    }
    if (!value || !value->is_array() || value->empty()) return fail("inputs must be a non-empty array", "inputs");
    std::vector<Input> inputs;
    inputs.reserve(value->size());
    for (const json& entry : *value) {
        auto input = Input::from_json(entry);
        if (!input) return std::unexpected(input.error());
        inputs.push_back(std::move(*input));
    }
    return inputs;
}

Result<Limits> read_limits(const json& value) {
    auto m = Members::open("limits", value);
    if (!m) return std::unexpected(m.error());
    constexpr std::uint64_t kMax = (std::uint64_t{1} << 52) - 1;
    Limits limits;
    PELK_TRY_ASSIGN(limits.timeout_ms, m->integer("timeout_ms", 1, kMax));
    PELK_TRY_ASSIGN(limits.max_pages, m->integer("max_pages", 1, kMax));
    PELK_TRY(std::move(*m).deny_unknown());
    if (!limits.timeout_ms && !limits.max_pages) return fail("limits must not be empty", "limits");
    return limits;
}

bool equals_text(const json* v, std::string_view text) {
    return v && v->is_string() && v->get_ref<const std::string&>() == text;
}

}  // namespace

// ---- Public readers ------------------------------------------------------------

std::expected<Edit, UsageError> Edit::from_json(const json& value) {
    auto m = Members::open("options.edits[]", value);
    if (!m) return std::unexpected(m.error());
    constexpr std::string_view kOpReason = "must be replace-text, replace-bookmark-content, or remove-bookmark-content";
    const json* op = m->member("op");
    std::optional<std::size_t> kind;
    if (op && op->is_string()) kind = base::wire::index_of<EditOp>(op->get_ref<const std::string&>());
    if (!kind) return std::unexpected(m->error("op", kOpReason));
    switch (*kind) {
        case 0: return replace_text(*m);
        case 1: return replace_bookmark_content(*m);
        default: return remove_bookmark_content(*m);
    }
}

std::expected<Input, UsageError> Input::from_json(const json& value) {
    auto m = Members::open("inputs[]", value);
    if (!m) return std::unexpected(m.error());
    Input input;
    const json* path = m->member("path");
    if (!path) return fail("input path is required", "inputs[].path");
    auto path_text = m->non_empty_string("path");
    if (!path_text) return std::unexpected(path_text.error());
    input.path = std::move(**path_text);
    if (const json* format = m->member("format")) {
        if (format->is_string()) input.format = pelkrender_contract::request::parse(format->get_ref<const std::string&>());
        if (!input.format) {
            std::string given = format->is_string() ? format->get_ref<const std::string&>() : format->dump();
            return fail("unknown input format " + given, "inputs[].format");
        }
    }
    if (const json* sha = m->member("sha256")) {
        if (!sha->is_string() || !is_sha256_hex(sha->get_ref<const std::string&>()))
            return fail("input sha256 must be 64 lower-case hex digits", "inputs[].sha256");
        input.sha256 = sha->get_ref<const std::string&>();
    }
    PELK_TRY(std::move(*m).deny_unknown());
    return input;
}

std::expected<std::optional<PageRange>, UsageError> page_range(const json* value) {
    if (!value) return std::optional<PageRange>();
    auto m = Members::open("options.pages", *value);
    if (!m) return std::unexpected(m.error());
    PageRange range;
    std::optional<std::uint64_t> first, last;
    PELK_TRY_ASSIGN(first, m->integer("first", 1, kU32Max));
    PELK_TRY_ASSIGN(last, m->integer("last", 1, kU32Max));
    PELK_TRY(std::move(*m).deny_unknown());
    if (!first && !last) return fail("options.pages needs first or last", "options.pages");
    if (first) range.first = static_cast<std::uint32_t>(*first);
    if (last) range.last = static_cast<std::uint32_t>(*last);
    return std::optional<PageRange>(range);
}

std::expected<std::optional<DocxRenderModes>, UsageError> docx_render_modes(const json* value) {
    if (!value) return std::optional<DocxRenderModes>();
    auto m = Members::open("options.docx_render", *value);
    if (!m) return std::unexpected(m.error());
    DocxRenderModes modes;
    auto read = [&]<typename E>(std::optional<E>& slot, std::string_view name) -> Result<void> {
        static const std::string reason = "must be one of " + joined_names<E>();
        auto text = m->non_empty_string(name);
        if (!text) return std::unexpected(m->error(name, reason));
        if (!*text) return {};
        slot = base::wire::parse<E>(**text);
        if (!slot) return std::unexpected(m->error(name, reason));
        return {};
    };
    PELK_TRY(read(modes.dml_rendering_mode, "dml_rendering_mode"));
    PELK_TRY(read(modes.dml_effects_rendering_mode, "dml_effects_rendering_mode"));
    PELK_TRY(read(modes.dml_3d_effects_rendering_mode, "dml_3d_effects_rendering_mode"));
    PELK_TRY(read(modes.metafile_rendering_mode, "metafile_rendering_mode"));
    PELK_TRY(read(modes.emf_plus_dual_rendering_mode, "emf_plus_dual_rendering_mode"));
    PELK_TRY(read(modes.ink_rendering_mode, "ink_rendering_mode"));
    PELK_TRY(read(modes.svg_text_output_mode, "svg_text_output_mode"));
    PELK_TRY(read(modes.numeral_format, "numeral_format"));
    PELK_TRY(std::move(*m).deny_unknown());
    if (modes == DocxRenderModes{}) return fail("options.docx_render needs at least one mode", "options.docx_render");
    return std::optional<DocxRenderModes>(modes);
}

std::expected<void, UsageError> check_formula_values(const json& ops) {
    // Depth first, array items in order, object members in key order.
    std::vector<const json*> stack{&ops};
    while (!stack.empty()) {
        const json* v = stack.back();
        stack.pop_back();
        if (v->is_object()) {
            if (v->size() == 1) {
                auto it = v->find("formula");
                if (it != v->end() && it->is_string()) {
                    const auto& f = it->get_ref<const std::string&>();
                    if (f.find_first_not_of('=') == std::string::npos)
                        return fail("a formula value needs formula text after its optional leading '='",
                                    "options.ops[].value.formula");
                }
            }
            const auto& obj = v->get_ref<const json::object_t&>();
            for (auto it = obj.rbegin(); it != obj.rend(); ++it) stack.push_back(&it->second);
        } else if (v->is_array()) {
            const auto& arr = v->get_ref<const json::array_t&>();
            for (auto it = arr.rbegin(); it != arr.rend(); ++it) stack.push_back(&*it);
        }
    }
    return {};
}

std::expected<Options, UsageError> Options::parse(Verb verb, const json& value) {
    Options o;
    if (is_agent_verb(verb)) {
        PELK_TRY(validate_agent_options(value));
        static const json kNull;
        const json* ops = &kNull;
        if (value.is_object()) {
            if (auto it = value.find("ops"); it != value.end()) ops = &*it;
        }
        PELK_TRY(check_formula_values(*ops));
        o.agent = std::make_shared<const json>(value);
        return o;
    }
    if (!value.is_object()) return fail("options must be an object", "options");
    auto m = Members::open("options", value);
    if (!m) return std::unexpected(m.error());
    PELK_TRY_ASSIGN(o.output_stem, m->non_empty_string("output_stem"));
    if (o.output_stem && o.output_stem->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        return std::unexpected(m->error("output_stem", "must not contain directory separators"));
    PELK_TRY(verb_members(verb, *m, o));
    PELK_TRY(std::move(*m).deny_unknown());
    return o;
}

std::expected<Determinism, UsageError> read_determinism(const json& value) {
    auto m = Members::open("determinism", value);
    if (!m) return std::unexpected(m.error());
    Determinism d;
    if (const json* dirs = m->member("font_dirs")) {
        auto refuse = [&] { return std::unexpected(m->error("font_dirs", "must be an array of paths")); };
        if (!dirs->is_array()) return refuse();
        std::vector<std::string> list;
        list.reserve(dirs->size());
        for (const json& item : *dirs) {
            if (!item.is_string() || item.get_ref<const std::string&>().empty()) return refuse();
            list.push_back(item.get_ref<const std::string&>());
        }
        d.font_dirs = std::move(list);
    }
    PELK_TRY_ASSIGN(d.system_fonts, m->boolean("system_fonts"));
    PELK_TRY_ASSIGN(d.locale, m->non_empty_string("locale"));
    if (d.locale && !is_bcp47_tag(*d.locale)) return std::unexpected(m->error("locale", "must be a BCP 47 tag"));
    if (const json* clock = m->member("clock")) {
        auto c = Members::open("determinism.clock", *clock);
        if (!c) return std::unexpected(c.error());
        std::optional<std::string> instant, timezone;
        PELK_TRY_ASSIGN(instant, c->non_empty_string("instant"));
        PELK_TRY_ASSIGN(timezone, c->non_empty_string("timezone"));
        PELK_TRY(std::move(*c).deny_unknown());
        if (!instant || !exec::parse_utc_instant(*instant).valid)
            return fail("determinism.clock.instant must be a UTC timestamp ending in Z", "determinism.clock.instant");
        if (!timezone || !is_timezone(*timezone))
            return fail("determinism.clock.timezone must be UTC or an IANA zone", "determinism.clock.timezone");
        d.clock = Clock{std::move(*instant), std::move(*timezone)};
    }
    PELK_TRY_ASSIGN(d.random_seed, m->integer("random_seed", 0, (std::uint64_t{1} << 53) - 1));
    PELK_TRY(std::move(*m).deny_unknown());
    return d;
}

std::expected<Request, UsageError> Request::from_json(const json& document) {
    if (!document.is_object()) return fail("request must be an object", "");
    auto m = Members::open("", document);
    if (!m) return std::unexpected(m.error());
    Request r;
    if (!equals_text(m->member("contract_version"), "v1")) return fail("contract_version must be \"v1\"", "contract_version");
    if (!equals_text(m->member("document_kind"), "request"))
        return fail("document_kind must be \"request\"", "document_kind");
    if (const json* id = m->member("request_id")) {
        if (!id->is_string() || !is_request_id(id->get_ref<const std::string&>()))
            return fail("request_id is not a valid identifier", "request_id");
        r.request_id = id->get_ref<const std::string&>();
    }
    auto verb = named<Verb>(*m, "verb", "");
    if (!verb || !*verb)
        return fail("verb must be one of render, recalc, convert, edit, create-document, extract, rasterize, observe, "
                    "transact, diff",
                    "verb");
    r.verb = **verb;
    PELK_TRY_ASSIGN(r.inputs, read_inputs(r.verb, m->member("inputs")));
    std::optional<std::string> output_dir;
    PELK_TRY_ASSIGN(output_dir, m->non_empty_string("output_dir"));
    if (!output_dir) return fail("output_dir is required", "output_dir");
    r.output_dir = std::move(*output_dir);
    const json* options = m->member("options");
    if (!options) return fail("options is required", "options");
    PELK_TRY_ASSIGN(r.options, Options::parse(r.verb, *options));
    if (const json* det = m->member("determinism")) PELK_TRY_ASSIGN(r.determinism, read_determinism(*det));
    if (const json* limits = m->member("limits")) PELK_TRY_ASSIGN(r.limits, read_limits(*limits));
    if (const json* durability = m->member("durability")) {
        std::optional<Durability> d;
        if (durability->is_string()) d = base::wire::parse<Durability>(durability->get_ref<const std::string&>());
        if (!d) return fail("durability must be synced or none", "durability");
        r.durability = d;
    }
    PELK_TRY_ASSIGN(r.report_path, m->non_empty_string("report_path"));
    PELK_TRY_ASSIGN(r.receipt_path, m->non_empty_string("receipt_path"));
    PELK_TRY(std::move(*m).deny_unknown());
    PELK_TRY(check_cross_members(r));
    return r;
}

}  // namespace pelk::request
