// The request as JSON text in and out: the bounded document reader, the
// serialised form and the request identity.
#include <nlohmann/json.hpp>
#include <string>

#include "base/numtext.hpp"
#include "pelk/request.hpp"
#include "pelkrender_agent/digest.hpp"

namespace pelk::request {
namespace {

using json = nlohmann::json;

// The library's DOM builder, stopped at kMaxJsonDepth open containers.
class BoundedSax {
public:
    explicit BoundedSax(json& root) : dom_(root, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) { return dom_.number_float(v, s); }
    bool string(json::string_t& v) { return dom_.string(v); }
    bool binary(json::binary_t& v) { return dom_.binary(v); }
    bool key(json::string_t& v) { return dom_.key(v); }
    bool start_object(std::size_t n) { return open() && dom_.start_object(n); }
    bool end_object() { return --depth_, dom_.end_object(); }
    bool start_array(std::size_t n) { return open() && dom_.start_array(n); }
    bool end_array() { return --depth_, dom_.end_array(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        // "[json.exception.parse_error.101] parse error at ...": keep the sentence.
        if (auto close = error_.find("] "); close != std::string::npos && error_.starts_with("[json.exception"))
            error_.erase(0, close + 2);
        position_ = position;
        return false;
    }

    const std::string& error() const { return error_; }
    bool too_deep() const { return too_deep_; }
    std::size_t position() const { return position_; }

private:
    bool open() {
        if (++depth_ > kMaxJsonDepth) {
            too_deep_ = true;
            return false;
        }
        return true;
    }
    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::size_t depth_ = 0;
    bool too_deep_ = false;
    std::string error_;
    std::size_t position_ = 0;
};

template <typename E>
json wire(E e) {
    return json(std::string(base::wire::name(e)));
}

template <typename E>
void put(json& obj, const char* name, const std::optional<E>& value) {
    if (!value) return;
    if constexpr (std::is_enum_v<E>)
        obj[name] = wire(*value);
    else
        obj[name] = *value;
}

json edit_json(const Edit& edit) {
    json e = json::object();
    e["op"] = std::string(base::wire::name(edit.op));
    if (const auto* t = std::get_if<ReplaceText>(&edit.op)) {
        e["find"] = t->find;
        e["replace"] = t->replace;
        put(e, "scope", t->scope);
        put(e, "occurrence", t->occurrence);
        put(e, "revisions", t->revisions);
        put(e, "embedded", t->embedded);
        put(e, "embedded_unsupported", t->embedded_unsupported);
        put(e, "whole_word", t->whole_word);
        put(e, "match_case", t->match_case);
    } else if (const auto* b = std::get_if<ReplaceBookmarkContent>(&edit.op)) {
        e["name"] = b->name;
        put(e, "text", b->text);
        if (b->fragment) {
            json f = json::object();
            f["path"] = b->fragment->path;
            put(f, "sha256", b->fragment->sha256);
            e["fragment"] = std::move(f);
        }
    } else if (const auto* r = std::get_if<RemoveBookmarkContent>(&edit.op)) {
        e["name"] = r->name;
        put(e, "remove_bookmark", r->remove_bookmark);
    }
    return e;
}

json engine_options_json(const Options& o) {
    json j = json::object();
    put(j, "output_stem", o.output_stem);
    put(j, "to", o.to);
    put(j, "comments", o.comments);
    if (o.docx_render) {
        const DocxRenderModes& m = *o.docx_render;
        json d = json::object();
        put(d, "dml_rendering_mode", m.dml_rendering_mode);
        put(d, "dml_effects_rendering_mode", m.dml_effects_rendering_mode);
        put(d, "dml_3d_effects_rendering_mode", m.dml_3d_effects_rendering_mode);
        put(d, "metafile_rendering_mode", m.metafile_rendering_mode);
        put(d, "emf_plus_dual_rendering_mode", m.emf_plus_dual_rendering_mode);
        put(d, "ink_rendering_mode", m.ink_rendering_mode);
        put(d, "svg_text_output_mode", m.svg_text_output_mode);
        put(d, "numeral_format", m.numeral_format);
        j["docx_render"] = std::move(d);
    }
    put(j, "sheets", o.sheets);
    put(j, "range", o.range);
    put(j, "repair", o.repair);
    if (o.pages) {
        json p = json::object();
        put(p, "first", o.pages->first);
        put(p, "last", o.pages->last);
        j["pages"] = std::move(p);
    }
    put(j, "dpi", o.dpi);
    put(j, "scale_to", o.scale_to);
    put(j, "scale_to_x", o.scale_to_x);
    put(j, "scale_to_y", o.scale_to_y);
    if (o.iterative) {
        json it = json::object();
        it["enabled"] = o.iterative->enabled;
        put(it, "max_iterations", o.iterative->max_iterations);
        put(it, "max_change", o.iterative->max_change);
        j["iterative"] = std::move(it);
    }
    put(j, "editing_language", o.editing_language);
    put(j, "sheet", o.sheet);
    if (o.edits) {
        json list = json::array();
        for (const Edit& e : *o.edits) list.push_back(edit_json(e));
        j["edits"] = std::move(list);
    }
    if (o.what) {
        json list = json::array();
        for (ExtractKind k : *o.what) list.push_back(wire(k));
        j["what"] = std::move(list);
    }
    put(j, "multi", o.multi);
    put(j, "single_file", o.single_file);
    put(j, "stdout", o.to_stdout);
    put(j, "alpha", o.alpha);
    put(j, "annotations", o.annotations);
    put(j, "colorspace", o.colorspace);
    if (o.clip) j["clip"] = {{"x", o.clip->x}, {"y", o.clip->y}, {"width", o.clip->width}, {"height", o.clip->height}};
    return j;
}

}  // namespace

std::expected<json, UsageError> parse_document(std::string_view bytes) {
    json root;
    BoundedSax sax(root);
    bool ok = false;
    try {
        ok = json::sax_parse(bytes.begin(), bytes.end(), &sax, json::input_format_t::json, true, false);
    } catch (const std::exception& e) {
        return std::unexpected(UsageError::sentence(std::string("request is not valid JSON: ") + e.what(), ""));
    }
    if (sax.too_deep())
        return std::unexpected(UsageError::sentence(
            "request is not valid JSON: nesting deeper than " + base::numtext::integer(kMaxJsonDepth) + " levels", ""));
    if (!ok) return std::unexpected(UsageError::sentence("request is not valid JSON: " + sax.error(), ""));
    return root;
}

std::expected<Request, UsageError> read_request(std::string_view bytes) {
    auto document = parse_document(bytes);
    if (!document) return std::unexpected(std::move(document).error());
    return Request::from_json(*document);
}

json options_json(const Request& request) {
    if (is_agent_verb(request.verb)) return request.options.agent ? *request.options.agent : json::object();
    return engine_options_json(request.options);
}

json request_json(const Request& r) {
    json j = json::object();
    j["contract_version"] = "v1";
    j["document_kind"] = "request";
    put(j, "request_id", r.request_id);
    j["verb"] = wire(r.verb);
    json inputs = json::array();
    for (const Input& in : r.inputs) {
        json e = json::object();
        e["path"] = in.path;
        if (in.format) e["format"] = std::string(pelkrender_contract::request::name(*in.format));
        put(e, "sha256", in.sha256);
        inputs.push_back(std::move(e));
    }
    j["inputs"] = std::move(inputs);
    j["output_dir"] = r.output_dir;
    j["options"] = options_json(r);
    if (!r.determinism.empty()) {
        const Determinism& d = r.determinism;
        json det = json::object();
        put(det, "font_dirs", d.font_dirs);
        put(det, "system_fonts", d.system_fonts);
        put(det, "locale", d.locale);
        if (d.clock) det["clock"] = {{"instant", d.clock->instant}, {"timezone", d.clock->timezone}};
        put(det, "random_seed", d.random_seed);
        j["determinism"] = std::move(det);
    }
    if (r.limits.timeout_ms || r.limits.max_pages) {
        json limits = json::object();
        put(limits, "timeout_ms", r.limits.timeout_ms);
        put(limits, "max_pages", r.limits.max_pages);
        j["limits"] = std::move(limits);
    }
    put(j, "durability", r.durability);
    put(j, "report_path", r.report_path);
    put(j, "receipt_path", r.receipt_path);
    return j;
}

std::string request_identity(const Request& request) {
    return pelkrender_agent::digest::identity(request_json(request));
}

}  // namespace pelk::request
