#include <gtest/gtest.h>

#include <thread>

#include "base/ascii.hpp"
#include "base/sha256.hpp"
#include "base/static_text.hpp"
#include "base/thread_name.hpp"
#include "base/utf8.hpp"

namespace u8 = base::utf8;

TEST(Utf8, Validation) {
    EXPECT_TRUE(u8::valid(std::string_view("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80")));
    const char* bad[] = {"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\xFF"};
    for (const char* b : bad) EXPECT_FALSE(u8::valid(std::string_view(b))) << b;
    EXPECT_EQ(u8::first_invalid("ab\xC3"), 2u);
}

TEST(Utf8, LossyReplacesMaximalSubparts) {
    // Each maximal ill-formed subpart becomes one U+FFFD.
    EXPECT_EQ(u8::lossy(std::string_view("a\xF0\x9F\x98" "b")), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(u8::lossy(std::string_view("\xC0\xAF")), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(u8::lossy(std::string_view("\xED\xA0\x80")), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(u8::lossy(std::string_view("ok \xC3\xA9")), "ok \xC3\xA9");
    // The example of the Unicode standard: a truncated four-byte and three-byte
    // sequence, a truncated two-byte one, lone continuation bytes.
    EXPECT_EQ(u8::lossy(std::string_view("a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d")),
              "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD" "d");
    EXPECT_EQ(u8::lossy(std::string_view("z\xE2\x82")), "z\xEF\xBF\xBD");  // cut off at the end
}

TEST(Utf8, CountsAndOffsets) {
    std::string_view s = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
    EXPECT_EQ(u8::scalar_count(s), 4u);
    EXPECT_EQ(u8::utf16_len(s), 5u);
    EXPECT_EQ(u8::utf16_offset(s, 3), 2u);
    EXPECT_EQ(u8::utf16_offset(s, 7), 4u);
    EXPECT_EQ(*u8::byte_offset_of_utf16(s, 4), 7u);
    EXPECT_FALSE(u8::byte_offset_of_utf16(s, 3).has_value());  // inside the surrogate pair
    EXPECT_FALSE(u8::byte_offset_of_utf16(s, 6).has_value());
    EXPECT_TRUE(u8::is_boundary(s, 1));
    EXPECT_FALSE(u8::is_boundary(s, 2));
    std::string out;
    u8::append(out, 0x1F600);
    u8::append(out, 0xD800);
    EXPECT_EQ(out, "\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST(Utf8, Cp437) {
    const base::Byte b[] = {0x41, 0x81, 0xE1};
    EXPECT_EQ(u8::from_cp437(base::ByteView(b, 3)), "A\xC3\xBC\xC3\x9F");
}

TEST(Utf8, WhiteSpace) {
    // Every White_Space character, by scalar value and by its UTF-8 form.
    const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2005,
                               0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : spaces) {
        EXPECT_TRUE(u8::is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
        std::string enc = "x";
        u8::append(enc, c);
        enc += "y";
        EXPECT_EQ(u8::white_space_at(enc, 1), enc.size() - 2) << std::hex << static_cast<std::uint32_t>(c);
    }
    // Neighbours that are not white space: U+200B ZERO WIDTH SPACE, U+FEFF, U+180E, NUL.
    const char32_t others[] = {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0xA1, 0x180E, 0x200B, 0x2027,
                               0x202A, 0x2060, 0x3001, 0xFEFF, 0x1F600};
    for (char32_t c : others) {
        EXPECT_FALSE(u8::is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
        std::string enc;
        u8::append(enc, c);
        EXPECT_EQ(u8::white_space_at(enc, 0), 0u) << std::hex << static_cast<std::uint32_t>(c);
    }
    // Ill-formed or cut-off bytes are not white space.
    for (std::string_view bad : {"\xC2", "\xE2\x80", "\x80", "\xC0\xA0", "\xE0\x80\xA0", "\xA0"}) {
        EXPECT_EQ(u8::white_space_at(bad, 0), 0u) << bad.size();
    }
}

TEST(Utf8, TrimWhiteSpace) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""}, {" \t\n", ""}, {"  a b  ", "a b"}, {"\xC2\xA0x\xE3\x80\x80", "x"},
        {"x\xE2\x80\x8B", "x\xE2\x80\x8B"},  // zero width space stays
        {"\xA0x\xA0", "\xA0x\xA0"},              // stray continuation bytes stay
        {"x\xC2", "x\xC2"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(u8::trim_white_space(in), want) << in;
}

TEST(Ascii, CaseOnlyChangesAsciiLetters) {
    namespace ascii = base::ascii;
    EXPECT_EQ(ascii::to_lower("MiXeD 09 @[`{ \xC3\x89"), "mixed 09 @[`{ \xC3\x89");
    EXPECT_EQ(ascii::to_upper("MiXeD 09 @[`{ \xC3\xA9"), "MIXED 09 @[`{ \xC3\xA9");
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {"General", "general", true}, {"GENERAL", "general", true}, {"", "", true},
        {"general", "genera", false}, {"@", "`", false},            {"[", "{", false},
        // Non-ASCII bytes compare exactly: \xC3\x89 (É) is not \xC3\xA9 (é).
        {"\xC3\x89", "\xC3\xA9", false}, {"\xC3\x89", "\xC3\x89", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ascii::equals_ignore_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(ascii::equals_ignore_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
    EXPECT_TRUE(ascii::starts_with_ignore_case("_XLFN.SUM", "_xlfn."));
    EXPECT_FALSE(ascii::starts_with_ignore_case("_xlf", "_xlfn."));
    EXPECT_FALSE(ascii::starts_with_ignore_case("_xlpn.", "_xlfn."));
    // Class boundaries: the neighbours of each range, and bytes of UTF-8 sequences.
    for (char c : std::string_view("@[`{/:\x80\xC3\xFF")) {
        EXPECT_FALSE(ascii::is_alpha(c) || ascii::is_digit(c) || ascii::is_alnum(c)) << int(c);
    }
    for (char c : std::string_view("AZaz")) EXPECT_TRUE(ascii::is_alpha(c) && ascii::is_alnum(c)) << c;
    for (char c : std::string_view("09")) EXPECT_TRUE(ascii::is_digit(c) && !ascii::is_alpha(c)) << c;
}

TEST(Sha256, KnownVectors) {
    EXPECT_EQ(base::to_hex(base::sha256(std::string_view(""))),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(base::to_hex(base::sha256(std::string_view("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    base::Sha256 h;
    h.update(std::string_view("abcdbcdecdefdefgefghfghighijhi"));
    h.update(std::string_view("jkijkljklmklmnlmnomnopnopq"));
    EXPECT_EQ(base::to_hex(h.finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    std::string million(1000000, 'a');
    EXPECT_EQ(base::to_hex(base::sha256(million)),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(StaticText, HoldsLiterals) {
    constexpr base::StaticText t = "invalid-input";
    static_assert(t.size() == 13);
    EXPECT_EQ(t, std::string_view("invalid-input"));
}

TEST(ThreadName, TruncatesForTheOsAndKeepsTheFullName) {
    EXPECT_EQ(base::os_thread_name("pelk-native-reactor"), "pelk-native-rea");
    EXPECT_EQ(base::os_thread_name("pelk-deadline"), "pelk-deadline");
    // A cut never splits a character: 14 ASCII bytes then a two-byte letter.
    EXPECT_EQ(base::os_thread_name("abcdefghijklmn\xC3\xA9"), "abcdefghijklmn");
    std::string full, os;
    std::thread t([&] {
        base::set_current_thread_name("pelk-native-reactor");
        full = base::current_thread_name();
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        os = buf;
    });
    t.join();
    EXPECT_EQ(full, "pelk-native-reactor");
    EXPECT_EQ(os, "pelk-native-rea");
}

#include "base/debug_text.hpp"

TEST(DebugQuoted, EscapesForMessages) {
    struct Case {
        std::string_view in;
        const char* out;
    } cases[] = {
        {"Q1", R"("Q1")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {std::string_view("n\nr\rt\tz\0", 8), R"("n\nr\rt\tz\0")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"\xC2\x85", R"("\u{85}")"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
        {"bad\xFF\xC3", R"("bad\xff\xc3")"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::debug_quoted(c.in), c.out);
}
