// The request as JSON text in and out: the bounded document reader, the
// serialised form and the request identity.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json_text.hpp"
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

// The serialised form is written once, member by member in key-byte order,
// into either of two sinks: a JSON value, or canonical text directly (the
// identity needs only the text).
class ValueSink {
public:
    void begin_object() { open(json::object()); }
    void begin_array() { open(json::array()); }
    void end() {
        Frame done = std::move(stack_.back());
        stack_.pop_back();
        key_ = done.key;
        put(std::move(done.value));
    }
    void key(std::string_view k) { key_ = k; }
    void text(std::string_view v) { put(json(std::string(v))); }
    void boolean(bool v) { put(json(v)); }
    void unsigned_number(std::uint64_t v) { put(json(v)); }
    void signed_number(std::int64_t v) { put(json(v)); }
    void float_number(double v) { put(json(v)); }
    void value(const json& v) { put(json(v)); }
    json take() { return std::move(root_); }

private:
    struct Frame {
        json value;
        std::string_view key;  // the member it becomes in its parent
    };
    void open(json v) { stack_.push_back(Frame{std::move(v), key_}); }
    void put(json v) {
        if (stack_.empty()) {
            root_ = std::move(v);
        } else if (json& top = stack_.back().value; top.is_object()) {
            top.emplace(std::string(key_), std::move(v));
        } else {
            top.push_back(std::move(v));
        }
    }
    std::vector<Frame> stack_;
    std::string_view key_;
    json root_;
};

class TextSink {
public:
    explicit TextSink(std::string& out) : out_(out) {}
    void begin_object() { open('{'); }
    void begin_array() { open('['); }
    void end() {
        out_.push_back(closers_.back());
        closers_.pop_back();
        first_.pop_back();
    }
    void key(std::string_view k) {
        comma();
        base::append_json_string(out_, k);
        out_.push_back(':');
        after_key_ = true;
    }
    void text(std::string_view v) {
        comma();
        base::append_json_string(out_, v);
    }
    void boolean(bool v) {
        comma();
        out_ += v ? "true" : "false";
    }
    void unsigned_number(std::uint64_t v) {
        comma();
        out_ += base::numtext::integer(v);
    }
    void signed_number(std::int64_t v) {
        comma();
        out_ += base::numtext::integer(v);
    }
    void float_number(double v) {
        comma();
        out_ += base::numtext::json_float(v);
    }
    void value(const json& v) {
        comma();
        pelkrender_agent::digest::write_canonical_json(out_, v);
    }

private:
    // A separator before every member of an object and every item of an array but the first.
    void comma() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (first_.empty()) return;
        if (!first_.back()) out_.push_back(',');
        first_.back() = false;
    }
    void open(char c) {
        comma();
        out_.push_back(c);
        closers_.push_back(c == '{' ? '}' : ']');
        first_.push_back(true);
    }
    std::string& out_;
    std::vector<char> closers_;
    std::vector<bool> first_;
    bool after_key_ = false;
};

template <typename Sink>
struct Emitter {
    Sink& s;

    template <typename E>
    void member(std::string_view k, const std::optional<E>& v) {
        if (!v) return;
        s.key(k);
        scalar(*v);
    }
    template <typename E>
    void scalar(const E& v) {
        if constexpr (std::is_enum_v<E>)
            s.text(base::wire::name(v));
        else if constexpr (std::is_same_v<E, bool>)
            s.boolean(v);
        else if constexpr (std::is_same_v<E, double>)
            s.float_number(v);
        else if constexpr (std::is_signed_v<E>)
            s.signed_number(v);
        else if constexpr (std::is_unsigned_v<E>)
            s.unsigned_number(v);
        else
            s.text(v);
    }
    void strings(std::string_view k, const std::vector<std::string>& list) {
        s.key(k);
        s.begin_array();
        for (const auto& item : list) s.text(item);
        s.end();
    }

    // Members of every object below in key-byte order.
    void edit(const Edit& edit) {
        s.begin_object();
        const std::string_view op = base::wire::name(edit.op);
        if (const auto* t = std::get_if<ReplaceText>(&edit.op)) {
            member("embedded", t->embedded);
            member("embedded_unsupported", t->embedded_unsupported);
            s.key("find"), s.text(t->find);
            member("match_case", t->match_case);
            member("occurrence", t->occurrence);
            s.key("op"), s.text(op);
            s.key("replace"), s.text(t->replace);
            member("revisions", t->revisions);
            member("scope", t->scope);
            member("whole_word", t->whole_word);
        } else if (const auto* b = std::get_if<ReplaceBookmarkContent>(&edit.op)) {
            if (b->fragment) {
                s.key("fragment");
                s.begin_object();
                s.key("path"), s.text(b->fragment->path);
                member("sha256", b->fragment->sha256);
                s.end();
            }
            s.key("name"), s.text(b->name);
            s.key("op"), s.text(op);
            member("text", b->text);
        } else if (const auto* r = std::get_if<RemoveBookmarkContent>(&edit.op)) {
            s.key("name"), s.text(r->name);
            s.key("op"), s.text(op);
            member("remove_bookmark", r->remove_bookmark);
        }
        s.end();
    }

    void docx_render(const DocxRenderModes& m) {
        s.begin_object();
        member("dml_3d_effects_rendering_mode", m.dml_3d_effects_rendering_mode);
        member("dml_effects_rendering_mode", m.dml_effects_rendering_mode);
        member("dml_rendering_mode", m.dml_rendering_mode);
        member("emf_plus_dual_rendering_mode", m.emf_plus_dual_rendering_mode);
        member("ink_rendering_mode", m.ink_rendering_mode);
        member("metafile_rendering_mode", m.metafile_rendering_mode);
        member("numeral_format", m.numeral_format);
        member("svg_text_output_mode", m.svg_text_output_mode);
        s.end();
    }

    void engine_options(const Options& o) {
        s.begin_object();
        member("alpha", o.alpha);
        member("annotations", o.annotations);
        if (o.clip) {
            s.key("clip");
            s.begin_object();
            s.key("height"), s.unsigned_number(o.clip->height);
            s.key("width"), s.unsigned_number(o.clip->width);
            s.key("x"), s.unsigned_number(o.clip->x);
            s.key("y"), s.unsigned_number(o.clip->y);
            s.end();
        }
        member("colorspace", o.colorspace);
        member("comments", o.comments);
        if (o.docx_render) {
            s.key("docx_render");
            docx_render(*o.docx_render);
        }
        member("dpi", o.dpi);
        member("editing_language", o.editing_language);
        if (o.edits) {
            s.key("edits");
            s.begin_array();
            for (const Edit& e : *o.edits) edit(e);
            s.end();
        }
        if (o.iterative) {
            s.key("iterative");
            s.begin_object();
            s.key("enabled"), s.boolean(o.iterative->enabled);
            member("max_change", o.iterative->max_change);
            member("max_iterations", o.iterative->max_iterations);
            s.end();
        }
        member("multi", o.multi);
        member("output_stem", o.output_stem);
        if (o.pages) {
            s.key("pages");
            s.begin_object();
            member("first", o.pages->first);
            member("last", o.pages->last);
            s.end();
        }
        member("range", o.range);
        member("repair", o.repair);
        member("scale_to", o.scale_to);
        member("scale_to_x", o.scale_to_x);
        member("scale_to_y", o.scale_to_y);
        member("sheet", o.sheet);
        if (o.sheets) strings("sheets", *o.sheets);
        member("single_file", o.single_file);
        member("stdout", o.to_stdout);
        member("to", o.to);
        if (o.what) {
            s.key("what");
            s.begin_array();
            for (ExtractKind k : *o.what) s.text(base::wire::name(k));
            s.end();
        }
        s.end();
    }

    void options(const Request& r) {
        if (!is_agent_verb(r.verb)) return engine_options(r.options);
        if (r.options.agent) return s.value(*r.options.agent);
        s.begin_object();
        s.end();
    }

    void request(const Request& r) {
        s.begin_object();
        s.key("contract_version"), s.text("v1");
        if (!r.determinism.empty()) {
            const Determinism& d = r.determinism;
            s.key("determinism");
            s.begin_object();
            if (d.clock) {
                s.key("clock");
                s.begin_object();
                s.key("instant"), s.text(d.clock->instant);
                s.key("timezone"), s.text(d.clock->timezone);
                s.end();
            }
            if (d.font_dirs) strings("font_dirs", *d.font_dirs);
            member("locale", d.locale);
            member("random_seed", d.random_seed);
            member("system_fonts", d.system_fonts);
            s.end();
        }
        s.key("document_kind"), s.text("request");
        member("durability", r.durability);
        s.key("inputs");
        s.begin_array();
        for (const Input& in : r.inputs) {
            s.begin_object();
            if (in.format) s.key("format"), s.text(pelkrender_contract::request::name(*in.format));
            s.key("path"), s.text(in.path);
            member("sha256", in.sha256);
            s.end();
        }
        s.end();
        if (r.limits.timeout_ms || r.limits.max_pages) {
            s.key("limits");
            s.begin_object();
            member("max_pages", r.limits.max_pages);
            member("timeout_ms", r.limits.timeout_ms);
            s.end();
        }
        s.key("options");
        options(r);
        s.key("output_dir"), s.text(r.output_dir);
        member("receipt_path", r.receipt_path);
        member("report_path", r.report_path);
        member("request_id", r.request_id);
        s.key("verb"), s.text(base::wire::name(r.verb));
        s.end();
    }
};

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
    ValueSink sink;
    Emitter<ValueSink>{sink}.options(request);
    return sink.take();
}

json docx_render_json(const DocxRenderModes& modes) {
    ValueSink sink;
    Emitter<ValueSink>{sink}.docx_render(modes);
    return sink.take();
}

json request_json(const Request& request) {
    ValueSink sink;
    Emitter<ValueSink>{sink}.request(request);
    return sink.take();
}

std::string request_canonical_text(const Request& request) {
    std::string out;
    TextSink sink(out);
    Emitter<TextSink>{sink}.request(request);
    return out;
}

std::string request_identity(const Request& request) {
    return "sha256:" + pelkrender_agent::digest::sha256_hex(request_canonical_text(request));
}

}  // namespace pelk::request
