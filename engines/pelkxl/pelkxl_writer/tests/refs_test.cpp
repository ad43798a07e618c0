#include "pelkxl_writer/refs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace refs = pelkxl_writer::refs;

TEST(Refs, ColumnLetters) {
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
    for (const auto& [n, want] : cases) EXPECT_EQ(refs::col_to_letters(n).value(), want) << n;
    EXPECT_EQ(refs::col_to_letters(0).error().message, "column out of range: 0 (expected 1..=16384)");
    EXPECT_EQ(refs::col_to_letters(16385).error().message, "column out of range: 16385 (expected 1..=16384)");
}

TEST(Refs, FormatA1AndRange) {
    EXPECT_EQ(refs::format_a1(1, 1).value(), "A1");
    EXPECT_EQ(refs::format_a1(1048576, 16384).value(), "XFD1048576");
    EXPECT_EQ(refs::format_a1(7, 28).value(), "AB7");
    // The row is tested before the column.
    EXPECT_EQ(refs::format_a1(0, 0).error().message, "row out of range: 0 (expected 1..=1048576)");
    EXPECT_EQ(refs::format_a1(1048577, 1).error().message, "row out of range: 1048577 (expected 1..=1048576)");
    EXPECT_EQ(refs::format_a1(1, 16385).error().message, "column out of range: 16385 (expected 1..=16384)");
    EXPECT_EQ(refs::format_range(3, 2, 3, 2).value(), "B3");
    EXPECT_EQ(refs::format_range(2, 2, 9, 4).value(), "B2:D9");
    EXPECT_EQ(refs::format_range(5, 2, 1, 1).value(), "B5:A1");
    EXPECT_EQ(refs::format_range(1, 1, 2, 0).error().message, "column out of range: 0 (expected 1..=16384)");
    EXPECT_EQ(refs::format_range(0, 1, 2, 2).error().message, "row out of range: 0 (expected 1..=1048576)");
}

TEST(Refs, ParseA1) {
    using P = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    const std::vector<std::pair<std::string, P>> cases = {
        {"A1", P{{1, 1}}},
        {"a1", P{{1, 1}}},
        {"xfd1048576", P{{1048576, 16384}}},
        {"AB7", P{{7, 28}}},
        {"A01", P{{1, 1}}},
        {"XFE1", std::nullopt},
        {"A1048577", std::nullopt},
        {"A0", std::nullopt},
        {"$A$1", std::nullopt},
        {"A$1", std::nullopt},
        {"1A", std::nullopt},
        {"A", std::nullopt},
        {"1", std::nullopt},
        {"A1B", std::nullopt},
        {"Sheet1!A1", std::nullopt},
        {" A1", std::nullopt},
        {"A1 ", std::nullopt},
        {"A+1", std::nullopt},
        {"R1C1", std::nullopt},
        {"A99999999999", std::nullopt},
        {"ZZZZZZZZZZZZ1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(refs::parse_a1(text), want) << text;
}

TEST(Refs, ParseRange) {
    using R = std::optional<refs::CellRange>;
    const std::vector<std::pair<std::string, R>> cases = {
        {"A1", R{{1, 1, 1, 1}}},
        {"A1:B2", R{{1, 1, 2, 2}}},
        {"B2:A1", R{{1, 1, 2, 2}}},
        {"B5:A1", R{{1, 1, 5, 2}}},
        {"A5:B1", R{{1, 1, 5, 2}}},
        {"A1:B2:C3", std::nullopt},
        {"A1:", std::nullopt},
        {":A1", std::nullopt},
        {":", std::nullopt},
        {"A1::B2", std::nullopt},
        {"A1:$B$2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(refs::parse_range(text), want) << text;
}

TEST(Refs, QuoteSheetName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Sheet1", "Sheet1"},       {"My Sheet", "'My Sheet'"}, {"2024", "'2024'"},
        {"O'Brien", "'O''Brien'"},  {"Q1-Q2", "'Q1-Q2'"},       {"A&B", "A&B"},
        {"Übersicht", "Übersicht"}, {"", ""},                   {"a,b", "'a,b'"},
        {"Hi!", "'Hi!'"},           {"Why?", "'Why?'"},         {"x_(y).z", "x_(y).z"},
        {"''", "''''''"},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(refs::quote_sheet_name_if_needed(name), want) << name;
}

TEST(Refs, A1RefDisplay) {
    const std::vector<std::pair<refs::A1Ref, std::string>> cases = {
        {{1048576, 16384}, "XFD1048576"}, {{7, 28}, "AB7"}, {{5, 0}, "5"}, {{0, 1}, "A0"}, {{3, 18278}, "ZZZ3"},
    };
    for (const auto& [ref, want] : cases) {
        EXPECT_EQ(ref.to_string(), want);
        std::string sink = "<";
        ref.write_to(sink);
        EXPECT_EQ(sink, "<" + want);
    }
}
