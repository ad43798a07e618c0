// Writes rich-text runs built from arbitrary bytes and reads the markup back
// with pugixml: it must be well-formed and give back every text (after
// decoding its _xHHHH_ escapes) and attribute.
// Input: per run two flag bytes, then NUL-terminated texts and raw numbers as
// the flags ask for.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "pelkxl_core/rich_text.hpp"
#include "pelkxl_rels/xstring.hpp"

namespace rich_text = pelkxl_core::rich_text;
using pelkxl_reader::xlsx::models::RichTextRun;
using pelkxl_reader::xlsx::models::RunFontInfo;

namespace {

class Cursor {
public:
    Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string text() {
        std::string out;
        while (at_ < size_ && data_[at_] != 0) out.push_back(static_cast<char>(data_[at_++]));
        if (at_ < size_) ++at_;
        return out;
    }
    template <class T>
    T raw() {
        unsigned char buf[sizeof(T)] = {};
        for (auto& b : buf) b = byte();
        T v;
        std::memcpy(&v, buf, sizeof v);
        return v;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::optional<bool> flag(unsigned bits, int shift) {
    const unsigned v = (bits >> shift) & 3u;
    if (v == 0) return std::nullopt;
    return v == 1;
}

RichTextRun make_run(Cursor& in) {
    const unsigned a = in.byte();
    const unsigned b = in.byte();
    const unsigned c = in.byte();
    RichTextRun run;
    run.text = in.text();
    if ((a & 1) == 0) return run;
    RunFontInfo f;
    if (a & 2) f.font_name = in.text();
    if (a & 4) f.size = in.raw<double>();
    if (a & 8) f.underline = in.text();
    if (a & 16) f.color = in.text();
    if (a & 32) f.color_tint = in.raw<double>();
    if (a & 64) f.vert_align = in.text();
    if (a & 128) f.scheme = in.text();
    if (c & 1) f.family = in.raw<std::int32_t>();
    if (c & 2) f.charset = in.raw<std::int32_t>();
    f.bold = flag(b, 0);
    f.italic = flag(b, 2);
    f.strikethrough = flag(b, 4);
    f.outline = flag(b, 6);
    f.shadow = flag(c, 2);
    f.condense = flag(c, 4);
    f.extend = flag(c, 6);
    f.color_auto = (a & 16) ? std::nullopt : flag(c >> 1, 0);
    run.font = std::move(f);
    return run;
}

void check_number(double v) {
    const std::string s = rich_text::number_text(v);
    if (std::isnan(v)) {
        if (s != "NaN") std::abort();
        return;
    }
    if (std::isinf(v)) return;
    if (s.find_first_of("eE") != std::string::npos) std::abort();
    if (std::strtod(s.c_str(), nullptr) != v) std::abort();
}

void expect_attr(const pugi::xml_node& node, const char* name, const std::string& want) {
    if (!node || want != node.attribute(name).value()) std::abort();
}

bool edge_ascii_space(std::string_view s) {
    auto sp = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
    return !s.empty() && (sp(s.front()) || sp(s.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Cursor in(data, size);
    std::vector<RichTextRun> runs;
    while (!in.done() && runs.size() < 64) runs.push_back(make_run(in));

    const std::string markup = "<si>" + rich_text::emit_runs(runs) + "</si>";
    pugi::xml_document doc;
    const auto parsed = doc.load_buffer(markup.data(), markup.size(), pugi::parse_escapes | pugi::parse_ws_pcdata,
                                        pugi::encoding_utf8);
    if (!parsed) std::abort();

    pugi::xml_node r = doc.child("si").first_child();
    for (const auto& run : runs) {
        if (!r || std::strcmp(r.name(), "r") != 0) std::abort();
        const pugi::xml_node t = r.child("t");
        if (!t || run.text != pelkxl_rels::xstring::decode(t.text().get()).view()) std::abort();
        if (edge_ascii_space(pelkxl_rels::xstring::encode_attribute(run.text).view()) && std::strcmp(t.attribute("xml:space").value(), "preserve") != 0) {
            std::abort();
        }
        if (run.font) {
            const auto& f = *run.font;
            const pugi::xml_node pr = r.child("rPr");
            if (!pr) std::abort();
            if (f.font_name) expect_attr(pr.child("rFont"), "val", *f.font_name);
            if (f.vert_align) expect_attr(pr.child("vertAlign"), "val", *f.vert_align);
            if (f.scheme) expect_attr(pr.child("scheme"), "val", *f.scheme);
            if (f.underline && *f.underline != "single") expect_attr(pr.child("u"), "val", *f.underline);
            if (f.color) {
                const pugi::xml_node col = pr.child("color");
                const std::string& cv = *f.color;
                if (cv.starts_with("theme:")) expect_attr(col, "theme", cv.substr(6));
                else if (cv.starts_with("indexed:")) expect_attr(col, "indexed", cv.substr(8));
                else expect_attr(col, "rgb", cv);
            }
            if (f.size) check_number(*f.size);
            if (f.color_tint) check_number(*f.color_tint);
        } else if (r.child("rPr")) {
            std::abort();
        }
        r = r.next_sibling();
    }
    if (r) std::abort();

    for (const auto& run : runs) (void)rich_text::escape_attr(run.text);
    return 0;
}
