#include "pelkrender_fonts/manifest.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace pelkrender_fonts::manifest {
namespace {

// One record of each kind, compact, so that columns are easy to count.
const std::string kFace =
    R"({"family":"Carlito","style":"regular","file":"Carlito-Regular.ttf","upstream_url":"u","version":"1.104",)"
    R"("license":"OFL-1.1","license_file":"l","sha256":"a","metric_target":"Calibri"})";
const std::string kScript =
    R"({"family":"Noto Sans Thai","style":"bold","script":"thai","file":"t.ttf","upstream_url":"u",)"
    R"("version":"2.002","license":"OFL-1.1","license_file":"l","sha256":"b"})";
const std::string kEncoding =
    R"({"family":"PelkRender Symbol","style":"regular","office_family":"Symbol","file":"s.ttf","upstream_url":"u",)"
    R"("upstream_archive_sha256":"c","upstream_archive_member":"m","derived_from_sha256":"d","version":"2.008",)"
    R"("license":"OFL-1.1","license_file":"l","sha256":"e","codes":["U+F020","U+F021"],"modification":"x"})";
const std::string kMath =
    R"({"family":"STIX Two Math","style":"regular","file":"m.otf","upstream_url":"u","version":"2.13 b171",)"
    R"("license":"OFL-1.1","license_file":"l","sha256":"f"})";

std::string doc(const std::string& members) { return R"({"schema":"pelkrender-fonts.manifest.v1",)" + members + "}"; }

std::string error_of(const std::string& text) {
    auto m = read_manifest(text);
    if (m) return "read";
    return m.error().to_string();
}

TEST(ManifestTest, ReadsEveryKindInDocumentOrder) {
    std::string face2 = kFace;
    face2.replace(face2.find("regular"), 7, "bold");
    auto m = read_manifest(doc(R"("faces":[)" + kFace + "," + face2 + R"(],"approximate_faces":[)" + kFace +
                               R"(],"script_faces":[)" + kScript + R"(],"encoding_faces":[)" + kEncoding +
                               R"(],"math_faces":[)" + kMath + "]") +
                           "\n");
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->schema, "pelkrender-fonts.manifest.v1");
    ASSERT_EQ(m->faces.size(), 2u);
    EXPECT_EQ(m->faces[0].style, FontStyle::Regular);
    EXPECT_EQ(m->faces[1].style, FontStyle::Bold);
    EXPECT_EQ(m->faces[0].metric_target, "Calibri");
    EXPECT_FALSE(m->faces[0].upstream_archive_sha256);
    ASSERT_EQ(m->approximate_faces.size(), 1u);
    ASSERT_EQ(m->script_faces.size(), 1u);
    EXPECT_EQ(m->script_faces[0].script, Script::Thai);
    EXPECT_EQ(m->script_faces[0].style, FontStyle::Bold);
    EXPECT_FALSE(m->script_faces[0].compression);
    ASSERT_EQ(m->encoding_faces.size(), 1u);
    EXPECT_EQ(m->encoding_faces[0].codes, (std::vector<std::string>{"U+F020", "U+F021"}));
    EXPECT_EQ(m->encoding_faces[0].upstream_archive_member, "m");
    ASSERT_EQ(m->math_faces.size(), 1u);
    EXPECT_EQ(m->math_faces[0].version, "2.13 b171");
    EXPECT_TRUE(m->awaited_math_faces.empty());
}

TEST(ManifestTest, OptionalListsAndFieldsMayBeLeftOut) {
    auto m = read_manifest(doc(R"("faces":[])"));
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_TRUE(m->faces.empty());
    EXPECT_TRUE(m->approximate_faces.empty() && m->script_faces.empty() && m->encoding_faces.empty() &&
                m->math_faces.empty());

    // Null equals leaving an optional field out; another schema text reads as it stands.
    std::string with_null = kFace;
    with_null.insert(1, R"("upstream_archive_sha256":null,"upstream_archive_member":"m",)");
    auto n = read_manifest(R"({"schema":"other","faces":[)" + with_null + "]}");
    ASSERT_TRUE(n) << n.error().to_string();
    EXPECT_EQ(n->schema, "other");
    EXPECT_FALSE(n->faces[0].upstream_archive_sha256);
    EXPECT_EQ(n->faces[0].upstream_archive_member, "m");
}

TEST(ManifestTest, PositionalAndEnumerationForms) {
    std::string positional =
        R"(["Carlito",{"bold":null},"C.ttf","u",null,"m","1.104","OFL-1.1","l","a","Calibri"])";
    std::string script = R"({"family":"N","style":"regular","script":{"cjk":null},"file":"c.otf.br","upstream_url":"u",)"
                         R"("version":"2","license":"OFL-1.1","license_file":"l","sha256":"b","compression":"brotli"})";
    auto m = read_manifest(doc(R"("faces":[)" + positional + R"(],"script_faces":[)" + script + "]"));
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->faces[0].family, "Carlito");
    EXPECT_EQ(m->faces[0].style, FontStyle::Bold);
    EXPECT_FALSE(m->faces[0].upstream_archive_sha256);
    EXPECT_EQ(m->faces[0].upstream_archive_member, "m");
    EXPECT_EQ(m->faces[0].metric_target, "Calibri");
    EXPECT_EQ(m->script_faces[0].script, Script::Cjk);
    EXPECT_EQ(m->script_faces[0].compression, "brotli");
}

TEST(ManifestTest, StringsAreKeptAsWritten) {
    std::string face = kFace;
    face.replace(face.find("\"Carlito\""), 9, R"("  Car\u00e9lito\n")");
    auto m = read_manifest(doc(R"("faces":[)" + face + "," + face + "]"));
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->faces[0].family, "  Car\xc3\xa9lito\n");
    EXPECT_EQ(m->faces.size(), 2u);  // duplicate records stay
}

struct ErrorCase {
    const char* what;
    std::string text;
    std::string error;
};

std::string with(std::string record, const std::string& from, const std::string& to) {
    record.replace(record.find(from), from.size(), to);
    return record;
}

TEST(ManifestTest, ReadingRulesAndTheirTexts) {
    const std::string top = "`schema`, `faces`, `approximate_faces`, `script_faces`, `encoding_faces`, `math_faces`";
    const std::string styles = "one of `regular`, `bold`, `italic`, `bold_italic`";
    const std::string face_keys =
        "one of `family`, `style`, `file`, `upstream_url`, `upstream_archive_sha256`, `upstream_archive_member`, "
        "`version`, `license`, `license_file`, `sha256`, `metric_target`";
    const std::string scripts =
        "one of `arabic`, `hebrew`, `devanagari`, `thai`, `bengali`, `gurmukhi`, `gujarati`, `oriya`, `tamil`, "
        "`telugu`, `kannada`, `malayalam`, `sinhala`, `armenian`, `georgian`, `symbols`, `emoji`, `cjk`";
    // The prefix {"schema":"pelkrender-fonts.manifest.v1","faces":[ is 50 bytes long.
    const std::vector<ErrorCase> cases = {
        {"unknown top-level key", R"({"schema":"s","faces":[],"fonts":[]})",
         "unknown field `fonts`, expected one of " + top + " at line 1 column 32"},
        {"unknown record key", doc(R"("faces":[)" + with(kFace, R"("family")", R"("notes":1,"family")") + "]"),
         "unknown field `notes`, expected " + face_keys + " at line 1 column 58"},
        {"duplicate key", doc(R"("faces":[)" + with(kFace, R"("upstream_url")", R"("file":"x","upstream_url")") + "]"),
         "duplicate field `file` at line 1 column 123"},
        {"duplicate top-level key", R"({"schema":"s","schema":"t","faces":[]})",
         "duplicate field `schema` at line 1 column 22"},
        {"missing required key", doc(R"("faces":[],"script_faces":[)" + with(kScript, R"("script":"thai",)", "") + "]"),
         "missing field `script` at line 1 column 214"},
        {"missing faces", R"({"schema":"s"})", "missing field `faces` at line 1 column 14"},
        {"missing schema", R"({"faces":[]})", "missing field `schema` at line 1 column 12"},
        {"style case", doc(R"("faces":[)" + with(kFace, "regular", "Bold") + "]"),
         "unknown variant `Bold`, expected " + styles + " at line 1 column 84"},
        {"script name", doc(R"("script_faces":[)" + with(kScript, "thai", "latin") + "]"),
         "unknown variant `latin`, expected " + scripts + " at line 1 column 115"},
        {"enumeration form unknown name", doc(R"("faces":[)" + with(kFace, R"("regular")", R"({"Regular":null})") + "]"),
         "unknown variant `Regular`, expected " + styles + " at line 1 column 88"},
        {"enumeration form with a value", doc(R"("faces":[)" + with(kFace, R"("regular")", R"({"bold":1})") + "]"),
         "invalid type: integer `1`, expected unit at line 1 column 87"},
        {"style neither string nor object", doc(R"("faces":[)" + with(kFace, R"("regular")", "7") + "]"),
         "expected value at line 1 column 79"},
        {"null required string", doc(R"("faces":[)" + with(kFace, R"("Carlito")", "null") + "]"),
         "invalid type: null, expected a string at line 1 column 64"},
        {"number as string", doc(R"("faces":[)" + with(kFace, R"("1.104")", "1.5") + "]"),
         "invalid type: floating point `1.5`, expected a string at line 1 column 149"},
        {"null archive digest of an encoding face",
         doc(R"("encoding_faces":[)" + with(kEncoding, R"("upstream_archive_sha256":"c")", R"("upstream_archive_sha256":null)") + "]"),
         "invalid type: null, expected a string at line 1 column 196"},
        {"codes not a list", doc(R"("encoding_faces":[)" + with(kEncoding, R"(["U+F020","U+F021"])", R"("U+F020")") + "]"),
         "invalid type: string \"U+F020\", expected a sequence at line 1 column 338"},
        {"null top-level list", doc(R"("faces":[],"math_faces":null)"),
         "invalid type: null, expected a sequence at line 1 column 69"},
        {"record of the wrong type", doc(R"("faces":["Carlito"])"),
         "invalid type: string \"Carlito\", expected struct ManifestFace at line 1 column 59"},
        {"math record of the wrong type", doc(R"("faces":[],"math_faces":[true])"),
         "invalid type: boolean `true`, expected struct MathManifestFace at line 1 column 70"},
        {"top level not an object", "[1]", "invalid type: sequence, expected struct FontManifest at line 1 column 1"},
        {"positional too short", doc(R"("faces":[["C","regular","f"]])"),
         "invalid length 3, expected struct ManifestFace with 11 elements at line 1 column 69"},
        {"positional script face too short", doc(R"("faces":[],"script_faces":[[]])"),
         "invalid length 0, expected struct ScriptManifestFace with 15 elements at line 1 column 70"},
        {"positional encoding face too short", doc(R"("faces":[],"encoding_faces":[["a"]])"),
         "invalid length 1, expected struct EncodingManifestFace with 14 elements at line 1 column 75"},
        {"positional math face too short", doc(R"("faces":[],"math_faces":[[]])"),
         "invalid length 0, expected struct MathManifestFace with 10 elements at line 1 column 68"},
        {"positional too long",
         doc(R"("faces":[["C","regular","f","u",null,null,"v","l","lf","s","t","extra"]])"),
         "trailing characters at line 1 column 105"},
        {"second value after the object", doc(R"("faces":[])") + " {}",
         "trailing characters at line 1 column 54"},
        {"trailing characters on a later line", doc(R"("faces":[])") + "\n\n  x",
         "trailing characters at line 3 column 3"},
        {"error on a later line", "{\n  \"schema\": \"s\",\n  \"faces\": [],\n  \"extra\": 1\n}",
         "unknown field `extra`, expected one of " + top + " at line 4 column 9"},
    };
    for (const auto& c : cases) {
        auto e = read_manifest(c.text);
        std::string around;
        if (!e) {
            std::size_t line = 1, i = 0;
            while (line < e.error().line && i < c.text.size()) line += c.text[i++] == '\n';
            i += e.error().column - 1;
            around = c.text.substr(i > 3 ? i - 3 : 0, 7);
        }
        EXPECT_EQ(error_of(c.text), c.error) << c.what << " AT[" << around << "]";
    }
}

TEST(ManifestTest, SemanticErrorBeforeALaterSyntaxErrorWins) {
    EXPECT_EQ(error_of(R"({"schema":"s","bad":1,"faces":[}])"),
              "unknown field `bad`, expected one of `schema`, `faces`, `approximate_faces`, `script_faces`, "
              "`encoding_faces`, `math_faces` at line 1 column 19");
    // A syntax error is reported with the reader's own wording and its position.
    auto e = read_manifest(R"({"schema":"s","faces":[}])");
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().line, 1u);
    EXPECT_EQ(e.error().column, 24u);
    EXPECT_NE(e.error().message.find("syntax error"), std::string::npos) << e.error().message;
    EXPECT_FALSE(read_manifest(""));
    EXPECT_FALSE(read_manifest(R"({"schema":"s\x01","faces":[]})"));
}

TEST(ManifestTest, TrailingWhitespaceIsFine) {
    EXPECT_TRUE(read_manifest(doc(R"("faces":[])") + " \t\r\n"));
}

// ---- the catalogue ----

TEST(CatalogueTest, LoadsOnceUnderConcurrentFirstUse) {
    std::atomic<int> loads{0};
    Catalogue c([&]() -> std::expected<FontManifest, ManifestError> {
        ++loads;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        FontManifest m;
        m.schema = "s";
        return m;
    });
    std::vector<const FontManifest*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            auto m = c.get();
            seen[i] = m ? &m->get() : nullptr;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(loads.load(), 1);
    for (auto* p : seen) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p, seen[0]);
    }
}

TEST(CatalogueTest, AFailedLoadFailsForGood) {
    int loads = 0;
    Catalogue c([&]() -> std::expected<FontManifest, ManifestError> {
        ++loads;
        auto m = read_manifest("{}");
        return std::unexpected(ManifestError::invalid(m.error().to_string()));
    });
    for (int i = 0; i < 3; ++i) {
        auto m = c.get();
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error().to_string(),
                  "embedded fonts/manifest.json is invalid: missing field `schema` at line 1 column 2");
    }
    EXPECT_EQ(loads, 1);
}

TEST(CatalogueTest, EmbeddedManifestLoads) {
    auto m = font_manifest();
    ASSERT_TRUE(m) << m.error().to_string();
    const FontManifest& fm = m->get();
    EXPECT_EQ(fm.schema, "pelkrender-fonts.manifest.v1");
    EXPECT_EQ(fm.faces.size(), 20u);
    EXPECT_EQ(fm.approximate_faces.size(), 15u);
    EXPECT_EQ(fm.script_faces.size(), 35u);
    ASSERT_EQ(fm.encoding_faces.size(), 2u);
    EXPECT_EQ(fm.math_faces.size(), 1u);
    EXPECT_EQ(fm.encoding_faces[0].family, "PelkRender Symbol");
    EXPECT_EQ(fm.encoding_faces[0].codes.size(), 180u);
    EXPECT_EQ(fm.encoding_faces[1].file, "PelkRenderDingbats-Regular.ttf");
    EXPECT_EQ(fm.encoding_faces[1].codes.size(), 222u);
    EXPECT_TRUE(fm.awaited_math_faces.empty());
    EXPECT_EQ(&font_manifest()->get(), &fm);
    // Document order: regular, bold, italic, bold_italic per family.
    EXPECT_EQ(fm.faces[0].file, "Carlito-Regular.ttf");
    EXPECT_EQ(fm.faces[3].style, FontStyle::BoldItalic);
    EXPECT_EQ(fm.faces[19].file, "LiberationMono-BoldItalic.ttf");
    EXPECT_EQ(fm.script_faces[26].script, Script::Cjk);
    EXPECT_EQ(fm.script_faces[26].compression, "brotli");
    EXPECT_EQ(fm.math_faces[0].family, "STIX Two Math");
}

}  // namespace
}  // namespace pelkrender_fonts::manifest
