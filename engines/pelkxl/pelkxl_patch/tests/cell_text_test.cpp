#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pelkxl_patch/sheet/cell_text.hpp"

namespace {

namespace ct = pelkxl_patch::sheet::cell_text;

std::string written(const std::optional<ct::CachedValue>& value, std::string_view name = "v") {
    ct::XmlWriter w;
    ct::write_cached_value(w, name, value);
    return std::move(w).take();
}

TEST(CellTextTest, NumberTexts) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {3, "3"},
        {12.5, "12.5"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {-0.0, "-0"},
        {-2.25, "-2.25"},
        {123, "123"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ct::value_text(ct::Number{c.value}), c.text) << c.value;
        EXPECT_EQ(written(ct::Number{c.value}), std::string("<v>") + c.text + "</v>");
    }
    EXPECT_EQ(std::string(ct::value_text(ct::Number{1e21})).size(), 22u);
}

TEST(CellTextTest, ValueElementsByVariant) {
    const struct {
        std::optional<ct::CachedValue> value;
        const char* xml;
        std::optional<std::string_view> t;
    } cases[] = {
        {std::nullopt, "", std::nullopt},
        {ct::Text{""}, "<v></v>", "str"},
        {ct::Text{"a\tb"}, "<v>a\tb</v>", "str"},
        {ct::Text{"a\nb\rc"}, "<v>a\nb&#13;c</v>", "str"},
        {ct::Text{" lead"}, "<v xml:space=\"preserve\"> lead</v>", "str"},
        {ct::Text{"trail\n"}, "<v xml:space=\"preserve\">trail\n</v>", "str"},
        {ct::Error{" #N/A"}, "<v> #N/A</v>", "e"},
        {ct::Text{"\x01x"}, "<v>_x0001_x</v>", "str"},
        {ct::Text{"\xEF\xBF\xBF"}, "<v>_xFFFF_</v>", "str"},
        {ct::Text{"\xEF\xBF\xBE"}, "<v>_xFFFE_</v>", "str"},
        {ct::Text{"\xED\xA0\x80"}, "<v>_xD800_</v>", "str"},
        {ct::Text{"\xF0\x9F\x98\x80"}, "<v>\xF0\x9F\x98\x80</v>", "str"},
        {ct::Text{"_x0041_ kept"}, "<v>_x0041_ kept</v>", "str"},
        {ct::Text{"a&b<c>d\"e'f"}, "<v>a&amp;b&lt;c&gt;d&quot;e&apos;f</v>", "str"},
        {ct::Boolean{true}, "<v>1</v>", "b"},
        {ct::Boolean{false}, "<v>0</v>", "b"},
        {ct::Error{"#DIV/0!"}, "<v>#DIV/0!</v>", "e"},
        {ct::Error{"#N/A&<\""}, "<v>#N/A&amp;&lt;&quot;</v>", "e"},
        {ct::Error{"\x01"}, "<v>\x01</v>", "e"},
        {ct::Number{std::numeric_limits<double>::quiet_NaN()}, "", std::nullopt},
        {ct::Number{std::numeric_limits<double>::infinity()}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.value), c.xml);
        EXPECT_EQ(ct::type_attribute(c.value), c.t);
    }
    EXPECT_EQ(written(ct::Number{1}, "x:v"), "<x:v>1</x:v>");
}

TEST(CellTextTest, ReplacementBorrowsWhenNothingChanges) {
    const std::string text = "plain text";
    const auto same = ct::replace_unwritable(text);
    EXPECT_TRUE(same.is_borrowed());
    EXPECT_EQ(same.view().data(), text.data());
    EXPECT_FALSE(ct::replace_unwritable(std::string("a\x1F", 2)).is_borrowed());
    EXPECT_EQ(ct::replace_unwritable(std::string("a\0b", 3)).view(), "a_x0000_b");
}

TEST(CellTextTest, TagSerialisation) {
    ct::XmlWriter w;
    w.start("x:c", {{"r", "B2", true}, {"s", "a\"b", true}, {"t", "str", false}, {"ref", "a\tb\nc\rd<", false}});
    w.text("1 & 2");
    w.end("x:c");
    w.empty("f", {{"t", "array", true}});
    EXPECT_EQ(w.bytes(),
              "<x:c r=\"B2\" s=\"a&quot;b\" t=\"str\" ref=\"a&#9;b&#10;c&#13;d&lt;\">1 &amp; 2</x:c><f t=\"array\"/>");
}

}  // namespace
