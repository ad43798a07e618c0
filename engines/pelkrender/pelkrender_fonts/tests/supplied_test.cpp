#include "pelkrender_fonts/supplied.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/sha256.hpp"
#include "pelkrender_fonts/embedded.hpp"

namespace pelkrender_fonts::supplied {
namespace {

base::Bytes math_bytes() {
    auto b = embedded::embedded_font_file("STIXTwoMath-Regular.otf");
    return base::Bytes(b->begin(), b->end());
}

std::string digest(const base::Bytes& b) { return base::to_hex(base::sha256(base::ByteView(b))); }

manifest::MathManifestFace record(std::string file, std::string sha256) {
    manifest::MathManifestFace r;
    r.family = "STIX Two Math";
    r.file = std::move(file);
    r.sha256 = std::move(sha256);
    return r;
}

TEST(SuppliedTest, ShippedCatalogueAwaitsNothing) {
    EXPECT_TRUE(missing_math_faces().empty());
    for (std::string_view name : {"STIXTwoMath-Regular.otf", "Other.otf"}) {
        auto r = supply_math_face(name, math_bytes());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), std::string(name) + " is not a font this build waits for");
        EXPECT_TRUE(std::holds_alternative<NotAwaited>(r.error().kind));
    }
    EXPECT_TRUE(supplied_math_faces().empty());
}

TEST(SuppliedTest, DigestDecidesAndTheFirstFaceStays) {
    const base::Bytes font = math_bytes();
    SuppliedMathFaces slots({record("Math.otf", digest(font)), record("Other.otf", std::string(64, '0'))});
    ASSERT_EQ(slots.missing_math_faces().size(), 2u);

    base::Bytes wrong = font;
    wrong.back() ^= 1;
    auto refused = slots.supply_math_face("Math.otf", wrong);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(),
              "Math.otf has SHA-256 " + digest(wrong) + ", not the manifest's " + digest(font) + "; refused");
    EXPECT_EQ(slots.missing_math_faces().size(), 2u);
    EXPECT_FALSE(slots.supply_math_face("math.otf", font));  // names match exactly

    ASSERT_TRUE(slots.supply_math_face("Math.otf", font));
    auto faces = slots.supplied_faces();
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].family, "STIX Two Math");
    const std::uint8_t* kept = faces[0].bytes().data();
    ASSERT_TRUE(slots.supply_math_face("Math.otf", font));  // again: success, nothing changes
    EXPECT_EQ(slots.supplied_faces()[0].bytes().data(), kept);
    auto missing = slots.missing_math_faces();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].file, "Other.otf");
}

TEST(SuppliedTest, UnreadableBytesStayStoredAndKeepTheSlotMissing) {
    const base::Bytes junk = base::to_bytes("not a font at all");
    SuppliedMathFaces slots({record("Math.otf", digest(junk))});
    for (int i = 0; i < 2; ++i) {
        auto r = slots.supply_math_face("Math.otf", junk);
        ASSERT_FALSE(r);
        ASSERT_TRUE(std::holds_alternative<Unreadable>(r.error().kind));
        EXPECT_TRUE(r.error().to_string().starts_with("Math.otf is not a readable font: ")) << r.error().to_string();
    }
    EXPECT_EQ(slots.missing_math_faces().size(), 1u);
    EXPECT_TRUE(slots.supplied_faces().empty());
}

TEST(SuppliedTest, UpperCaseDigestIsNeverSatisfied) {
    const base::Bytes font = math_bytes();
    std::string upper = digest(font);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    SuppliedMathFaces slots({record("Math.otf", upper)});
    auto r = slots.supply_math_face("Math.otf", font);
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<DigestMismatch>(r.error().kind));
}

TEST(SuppliedTest, ConcurrentSuppliesLeaveOneFace) {
    const base::Bytes font = math_bytes();
    SuppliedMathFaces slots({record("Math.otf", digest(font))});
    std::vector<std::thread> threads;
    std::vector<int> ok(6, 0);
    for (std::size_t i = 0; i < ok.size(); ++i)
        threads.emplace_back([&, i] { ok[i] = slots.supply_math_face("Math.otf", font).has_value(); });
    for (auto& t : threads) t.join();
    for (int v : ok) EXPECT_EQ(v, 1);
    auto faces = slots.supplied_faces();
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_TRUE(slots.missing_math_faces().empty());
}

}  // namespace
}  // namespace pelkrender_fonts::supplied
