#include "pelkxl_writer/xml_escape.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/xml_pull.hpp"
#include "pelkxl_rels/xstring.hpp"

namespace esc = pelkxl_writer::xml_escape;

namespace {

struct Case {
    std::string in;
    std::string text;         // spreadsheet element content
    std::string attr;         // spreadsheet attribute value
    std::string markup_text;  // other markup, forbidden characters dropped
    std::string markup_attr;
};

std::string ch(int c) { return std::string(1, static_cast<char>(c)); }

std::string fmt_code(int c) {
    static const char* hex = "0123456789ABCDEF";
    if (c == '\n') return "_x000a_";
    if (c == '\r') return "_x000d_";
    return std::string("_x00") + hex[c >> 4] + hex[c & 15] + "_";
}

}  // namespace

TEST(XmlEscape, BothEscapersInBothForms) {
    const std::vector<Case> cases = {
        {"plain", "plain", "plain", "plain", "plain"},
        {"", "", "", "", ""},
        {"a<b>&\"'", "a&lt;b&gt;&amp;\"'", "a&lt;b&gt;&amp;&quot;&apos;", "a&lt;b&gt;&amp;\"'",
         "a&lt;b&gt;&amp;&quot;&apos;"},
        {"a<b & c>d", "a&lt;b &amp; c&gt;d", "a&lt;b &amp; c&gt;d", "a&lt;b &amp; c&gt;d", "a&lt;b &amp; c&gt;d"},
        {"x\r\ny\tz", "x&#13;\ny\tz", "x&#13;&#10;y&#9;z", "x&#13;\ny\tz", "x&#13;&#10;y&#9;z"},
        {"a\x01" "b", "a_x0001_b", "a_x0001_b", "ab", "ab"},
        {ch(0), "_x0000_", "_x0000_", "", ""},
        {"\x1f<", "_x001F_&lt;", "_x001F_&lt;", "&lt;", "&lt;"},
        {"\x0b\t\x0c", "_x000B_\t_x000C_", "_x000B_&#9;_x000C_", "\t", "&#9;"},
        {"p\xEF\xBF\xBEq\xEF\xBF\xBF", "p_xFFFE_q_xFFFF_", "p_xFFFE_q_xFFFF_", "pq", "pq"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"_x0041_", "_x005F_x0041_", "_x005F_x0041_", "_x0041_", "_x0041_"},
        {"a_b _x41_ _X0041_", "a_b _x41_ _X0041_", "a_b _x41_ _X0041_", "a_b _x41_ _X0041_", "a_b _x41_ _X0041_"},
        {"_x004g_", "_x004g_", "_x004g_", "_x004g_", "_x004g_"},
        // An escape written for a control character closes the shape of an
        // underscore before it, which is then escaped too.
        {"_x0609\x08", "_x005F_x0609_x0008_", "_x005F_x0609_x0008_", "_x0609", "_x0609"},
        {"a&_x0609\x08\tb", "a&amp;_x005F_x0609_x0008_\tb", "a&amp;_x005F_x0609_x0008_&#9;b", "a&amp;_x0609\tb",
         "a&amp;_x0609&#9;b"},
        {"\r_x00aF_&", "&#13;_x005F_x00aF_&amp;", "&#13;_x005F_x00aF_&amp;", "&#13;_x00aF_&amp;", "&#13;_x00aF_&amp;"},
        {"\x02\n_x0001_\x7f", "_x0002_\n_x005F_x0001_\x7f", "_x0002_&#10;_x005F_x0001_\x7f", "\n_x0001_\x7f",
         "&#10;_x0001_\x7f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(esc::text(c.in), c.text) << c.in;
        EXPECT_EQ(esc::attr(c.in), c.attr) << c.in;
        EXPECT_EQ(esc::markup_text(c.in), c.markup_text) << c.in;
        EXPECT_EQ(esc::markup_attr(c.in), c.markup_attr) << c.in;
        std::string buf = "<t>";
        esc::push_escaped_text(buf, c.in);
        EXPECT_EQ(buf, "<t>" + c.text);
        buf = "<t>";
        esc::push_markup_text(buf, c.in);
        EXPECT_EQ(buf, "<t>" + c.markup_text);
    }
}

// Every C0 control: tab, line feed and carriage return keep their XML forms
// (references in attribute values), the others become escapes in the
// spreadsheet forms and vanish elsewhere; the spreadsheet forms read back to
// the input through entity and escape decoding.
TEST(XmlEscape, EveryControlCharacter) {
    for (int c = 0; c < 0x20; ++c) {
        const std::string in = "a" + ch(c) + "b";
        const bool kept = c == '\t' || c == '\n' || c == '\r';
        const std::string code = fmt_code(c);
        EXPECT_EQ(esc::has_forbidden(in), !kept) << c;
        if (kept) {
            // Attribute values keep them as references, which survive
            // attribute-value normalisation.
            const std::string reference = "a&#" + std::to_string(c) + ";b";
            EXPECT_EQ(esc::attr(in), reference) << c;
            EXPECT_EQ(esc::text(in), c == '\r' ? "a&#13;b" : in) << c;
            EXPECT_EQ(esc::markup_attr(in), reference) << c;
        } else {
            EXPECT_EQ(esc::attr(in), "a" + code + "b") << c;
            EXPECT_EQ(esc::text(in), "a" + code + "b") << c;
            EXPECT_EQ(esc::markup_attr(in), "ab") << c;
            EXPECT_EQ(esc::markup_text(in), "ab") << c;
        }
        for (const std::string& out : {esc::attr(in), esc::text(in)}) {
            const auto unescaped = base::xml_pull::unescape(out);
            ASSERT_TRUE(unescaped.has_value()) << c;
            EXPECT_EQ(pelkxl_rels::xstring::decode(*unescaped).view(), in) << c;
        }
    }
}

TEST(XmlEscape, NoncharactersAreForbidden) {
    EXPECT_TRUE(esc::has_forbidden("\xEF\xBF\xBE"));
    EXPECT_TRUE(esc::has_forbidden("x\xEF\xBF\xBF"));
    EXPECT_FALSE(esc::has_forbidden("\xEF\xBF\xBD\xEF\xBE\xBF"));  // U+FFFD, U+FFBF
    EXPECT_FALSE(esc::has_forbidden("\xEF\xBF"));
}

// Long texts: replacements at block and chunk edges are found and the clean
// stretches between them copied whole.
TEST(XmlEscape, LongTexts) {
    for (std::size_t at : {0u, 15u, 16u, 17u, 65535u, 65536u, 65537u, 131071u}) {
        const std::string a(at, 'a'), b(70000, 'b');
        const std::string in = a + "<" + b + "\x01" + b + "_x0041_" + a;
        EXPECT_EQ(esc::text(in), a + "&lt;" + b + "_x0001_" + b + "_x005F_x0041_" + a) << at;
        EXPECT_EQ(esc::markup_text(in), a + "&lt;" + b + b + "_x0041_" + a) << at;
        EXPECT_EQ(esc::attr(in), a + "&lt;" + b + "_x0001_" + b + "_x005F_x0041_" + a) << at;
        EXPECT_EQ(esc::text(a + b), a + b);
    }
}
