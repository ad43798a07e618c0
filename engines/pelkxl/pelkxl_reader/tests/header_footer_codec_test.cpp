#include <gtest/gtest.h>

#include <string>

#include "pelkxl_reader/xlsx/header_footer_codec.hpp"
#include "pelkxl_reader/xlsx/models.hpp"

namespace {

using namespace pelkxl_reader::xlsx::header_footer_codec;
using Kind = HeaderFooterToken::Kind;

std::string show(const std::optional<std::string>& s) { return s ? "[" + *s + "]" : "-"; }

std::string split(std::string_view text) {
    auto s = split_header_footer_sections(text);
    return show(s[0]) + " " + show(s[1]) + " " + show(s[2]);
}

TEST(HeaderFooterCodec, Sections) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "- - -"},
        {"Page &P", "- [Page &P] -"},
        {"&Lx&Ry", "[x] - [y]"},
        {"&L", "[] - -"},
        {"&Ca&Lb&Cc", "[b] [ac] -"},
        {"a&&L", "- [a&&L] -"},
        {"&\"Arial,&RBold\"x", "- [&\"Arial,&RBold\"x] -"},
        {"&K&Rx", "- [&K] [x]"},
        {"&KFF0000&Rx", "- [&KFF0000] [x]"},
        {"&kff0000&Rx", "- [&kff0000] [x]"},
        {"&K01+050z", "- [&K01+050z] -"},
        {"&K01*050z", "- [&K01*050z] -"},
        {"abc&", "- [abc&] -"},
        {"a&\"Arial&Rx", "- [a&\"Arial&Rx] -"},
        {"&L&\"Arial&Rx", "[&\"Arial&Rx] - -"},
        {"x&\xC3\xA9y", "- [x&\xC3\xA9y] -"},
        {"&l&c&r", "- [&l&c&r] -"},
        {"&12&Rx", "- [&12] [x]"},
        {"&L&B&Ibold&R&P of &N", "[&B&Ibold] - [&P of &N]"},
        {"&G&R&G", "- [&G] [&G]"},
        {"&La&Lb", "[ab] - -"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(split(text), want) << text;
}

TEST(HeaderFooterCodec, CodeAt) {
    struct Case {
        std::string text;
        std::size_t length;
        Kind kind;
    };
    const Case cases[] = {
        {"&", 1, Kind::Incomplete},
        {"&&", 2, Kind::Literal},
        {"&L", 2, Kind::Section},
        {"&P1", 2, Kind::Code},
        {"&J", 2, Kind::Literal},
        {"&12x", 3, Kind::Code},
        {"&\"Arial,Bold\"x", 13, Kind::Code},
        {"&\"Arial", 7, Kind::Incomplete},
        {"&K00FF00", 8, Kind::Code},
        {"&K00FF0", 2, Kind::Literal},
        {"&K12-345", 8, Kind::Code},
        {"&\xC3\xA9z", 3, Kind::Literal},
        {"&\xE2\x82\xAC", 4, Kind::Literal},
        {"&\xE2\x82", 3, Kind::Literal},
        {"&\xFF\x80", 3, Kind::Literal},
    };
    for (const Case& c : cases) {
        const auto [length, token] = code_at(c.text);
        EXPECT_EQ(length, c.length) << c.text;
        EXPECT_EQ(token.kind, c.kind) << c.text;
        EXPECT_LE(length, c.text.size());
    }
    EXPECT_EQ(code_at("&R").second.section, HeaderFooterSection::Right);
    EXPECT_EQ(code_at("&C").second.section, HeaderFooterSection::Center);
}

TEST(HeaderFooterItemInfo, FromText) {
    using pelkxl_reader::xlsx::models::HeaderFooterItemInfo;
    EXPECT_EQ(HeaderFooterItemInfo::from_text(""), HeaderFooterItemInfo{});
    EXPECT_EQ(HeaderFooterItemInfo::from_text("&Cmid"), (HeaderFooterItemInfo{{}, "mid", {}}));
    EXPECT_EQ(HeaderFooterItemInfo::from_text("&L&Rr"), (HeaderFooterItemInfo{{}, {}, "r"}));
}

}  // namespace
