#include "pelkrender_fonts/builtin.hpp"

#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pelkrender_fonts/embedded.hpp"
#include "pelkrender_fonts/symbol_faces.hpp"

namespace pelkrender_fonts::builtin {
namespace {

std::string_view file_of(const FontFace& f) { return std::get<face::BuiltIn>(f.source).manifest_file; }

TEST(BuiltinTest, FaceListFollowsTheCatalogueAndDecompressesNothing) {
    const bool decoded[] = {embedded::is_decoded(0), embedded::is_decoded(1)};  // false in a fresh process
    std::vector<const std::vector<FontFace>*> seen(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &builtin_face_list(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);
    const auto& faces = *seen[0];
    const auto& m = manifest::font_manifest()->get();
    // faces (20), script faces without cjk (33), encoding faces, approximate faces (15), synthesized (4)
    ASSERT_EQ(m.encoding_faces.size(), 2u);
    ASSERT_EQ(faces.size(), 74u);
    // The encoding faces come with their extra slots.
    EXPECT_EQ(faces[53].family, "PelkRender Symbol");
    EXPECT_EQ(faces[54].family, "PelkRender Dingbats");
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(faces[53 + i].bytes().data(), symbol_faces::extended_encoding_faces()[i].bytes.data());
    }
    EXPECT_EQ(faces[0].family, "Carlito");
    EXPECT_EQ(faces[3].style, FontStyle::BoldItalic);
    EXPECT_EQ(faces[20].family, "Noto Sans Arabic ExtCond");
    EXPECT_EQ(faces[20].style, FontStyle::Regular);
    EXPECT_EQ(file_of(faces[20]), "NotoSansArabic-ExtraCondensed.ttf");
    EXPECT_EQ(faces[20 + 33 + m.encoding_faces.size()].family, "Sarabun");
    EXPECT_EQ(faces[faces.size() - 5].family, "Selawik Semibold");
    const char* synthesized[] = {"PelkRender Dingbats 2", "PelkRender Dingbats 3", "PelkRender Webdings",
                                 "PelkRender Marlett"};
    for (std::size_t i = 0; i < 4; ++i) {
        const FontFace& f = faces[faces.size() - 4 + i];
        EXPECT_EQ(f.family, synthesized[i]);
        EXPECT_EQ(f.style, FontStyle::Regular);
        EXPECT_EQ(file_of(f), "NotoSansSymbols2-Subset.ttf");  // the source's name, their own families
    }
    for (const auto& f : std::span(faces).first(faces.size() - 4)) {
        EXPECT_NE(f.family, "Noto Serif CJK JP");
        auto bytes = embedded::embedded_font_file(file_of(f));
        ASSERT_TRUE(bytes) << file_of(f);
        if (!symbol_faces::extension_slots(file_of(f)).empty()) continue;  // extended, checked above
        EXPECT_EQ(f.bytes().data(), bytes->data()) << "borrowed, not copied";
    }
    EXPECT_EQ(embedded::is_decoded(0), decoded[0]);
    EXPECT_EQ(embedded::is_decoded(1), decoded[1]);
}

TEST(BuiltinTest, MathFaces) {
    const auto& math = builtin_math_faces();
    ASSERT_EQ(math.size(), 1u);
    EXPECT_EQ(math[0].family, "STIX Two Math");
    EXPECT_EQ(file_of(math[0]), "STIXTwoMath-Regular.otf");
    EXPECT_GT(math[0].metrics().units_per_em(), 0);
    EXPECT_EQ(&builtin_math_faces(), &math);
}

TEST(BuiltinTest, CjkBoldDecodesOnlyBold) {
    const bool regular_decoded = embedded::is_decoded(0);  // false in a fresh process
    std::vector<const FontFace*> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &cjk_face(FontStyle::Bold); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_TRUE(embedded::is_decoded(1));
    EXPECT_EQ(embedded::is_decoded(0), regular_decoded);
    EXPECT_EQ(seen[0]->family, "Noto Serif CJK JP");
    EXPECT_EQ(seen[0]->style, FontStyle::Bold);
    EXPECT_EQ(file_of(*seen[0]), "NotoSerifCJKjp-Subset-Bold.otf.br");
    EXPECT_NE(seen[0]->metrics().glyph_index(0x6F22).value_or(0), 0u);
    EXPECT_EQ(&cjk_face(FontStyle::BoldItalic), seen[0]);
}

TEST(BuiltinTest, MissingFilesAreReported) {
    auto record = [](std::string family, std::string file) {
        manifest::ManifestFace r;
        r.family = std::move(family);
        r.file = std::move(file);
        return r;
    };
    manifest::FontManifest m;
    m.faces.push_back(record("Carlito", "Carlito-Regular.ttf"));
    m.approximate_faces.push_back(record("Gone", "Gone-Regular.ttf"));
    auto list = build_face_list(m);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), "manifest file Gone-Regular.ttf is not embedded");
    manifest::MathManifestFace math_record;
    math_record.file = "GoneMath.otf";
    m.math_faces.push_back(math_record);
    auto math = build_math_faces(m);
    ASSERT_FALSE(math);
    EXPECT_EQ(math.error(), "math manifest file must be embedded");
    // Script records of the cjk script are left out, their files unread.
    manifest::FontManifest cjk;
    manifest::ScriptManifestFace cjk_record;
    cjk_record.script = Script::Cjk;
    cjk_record.file = "not-there.otf.br";
    cjk.script_faces.push_back(cjk_record);
    auto none = build_face_list(cjk);
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace pelkrender_fonts::builtin
