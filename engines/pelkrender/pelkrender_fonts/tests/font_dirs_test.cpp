#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "font_builder.hpp"
#include "pelkrender_fonts/set.hpp"

namespace pelkrender_fonts::set {
namespace {

namespace fs = std::filesystem;
using namespace fonts_test;

Tables named(std::u16string family, unsigned fs_selection = 0) {
    Tables t = basic();
    t["name"] = name({{3, 1, 0x409, 1, std::move(family)}});
    Os2 o;
    o.fs_selection = fs_selection;
    t["OS/2"] = os2(o);
    return t;
}

class FontDirs : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("fontdirs-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(root_ / "locked", fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }
    fs::path file(const std::string& rel, const Bytes& bytes = {}) {
        const fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::vector<std::string> relative(const std::vector<fs::path>& files) {
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(fs::relative(f, root_).string());
        return out;
    }
    fs::path root_;
};

TEST_F(FontDirs, SortedDepthFirstByExtension) {
    for (const char* name : {"b.TTF", "a.otf", "c.txt", ".ttf", "z/d.ttc", "font.ttf2", "font.tt", "e.OtC", "noext",
                             "y.ttc/inner.otf", "ab.ttf"})
        file(name);
    fs::create_directory_symlink(root_ / "z", root_ / "link");
    fs::create_symlink(root_ / "elsewhere.ttf", root_ / "dangling.ttf");
    std::vector<fs::path> files;
    FontLoadReport report;
    ASSERT_TRUE(collect_font_files(root_, files, report));
    EXPECT_EQ(relative(files), (std::vector<std::string>{"a.otf", "ab.ttf", "b.TTF", "dangling.ttf", "e.OtC",
                                                         "y.ttc/inner.otf", "z/d.ttc"}));
    EXPECT_TRUE(report.skipped.empty());
}

TEST_F(FontDirs, UnreadableDirectories) {
    std::vector<fs::path> files;
    FontLoadReport report;
    auto missing = collect_font_files(root_ / "absent", files, report);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
    EXPECT_TRUE(files.empty());
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    file("a.ttf");
    file("locked/b.ttf");
    file("m.ttf");
    fs::permissions(root_ / "locked", fs::perms::none);
    ASSERT_TRUE(collect_font_files(root_, files, report));
    EXPECT_EQ(relative(files), (std::vector<std::string>{"a.ttf", "m.ttf"}));
    ASSERT_EQ(report.skipped.size(), 1u);
    EXPECT_EQ(report.skipped[0].path, root_ / "locked");
    EXPECT_EQ(std::get<std::error_code>(report.skipped[0].reason), std::errc::permission_denied);
}

TEST_F(FontDirs, LoadsEveryFaceAndRecordsSkips) {
    FontSet set = FontSet::bundled();
    FontLoadReport report;
    set.load_font_file(file("one.ttf", sfnt(named(u"House Sans", 0x20))), report);
    // A collection whose third face is damaged.
    Tables damaged = named(u"Broken");
    damaged.erase("maxp");
    set.load_font_file(file("three.ttc", ttc({named(u"Coll A"), named(u"Coll B", 0x01), damaged})), report);
    // A collection claiming more faces than it holds.
    Bytes claims = ttc({named(u"Lone")});
    claims[11] = 2;
    set.load_font_file(file("claims.ttc", claims), report);
    set.load_font_file(file("text.ttf", Bytes{'h', 'e', 'l', 'l', 'o'}), report);
    set.load_font_file(root_ / "missing.ttf", report);
    fs::create_directory(root_ / "dir.ttf");
    set.load_font_file(root_ / "dir.ttf", report);
    fs::create_symlink(root_ / "loop2.ttf", root_ / "loop1.ttf");
    fs::create_symlink(root_ / "loop1.ttf", root_ / "loop2.ttf");
    set.load_font_file(root_ / "loop1.ttf", report);
    set.load_font_file(file("empty.ttf"), report);

    ASSERT_EQ(set.loaded_faces.size(), 4u);
    EXPECT_EQ(report.loaded, 4u);
    EXPECT_EQ(set.loaded_faces[0].family, "House Sans");
    EXPECT_EQ(set.loaded_faces[0].family_key, "house sans");
    EXPECT_EQ(set.loaded_faces[0].style, FontStyle::Bold);
    EXPECT_EQ(set.loaded_faces[1].family, "Coll A");
    EXPECT_EQ(set.loaded_faces[2].family, "Coll B");
    EXPECT_EQ(set.loaded_faces[2].index, 1u);
    EXPECT_EQ(set.loaded_faces[2].style, FontStyle::Italic);
    EXPECT_EQ(std::get<face::File>(set.loaded_faces[2].source).path, (root_ / "three.ttc").string());
    // The faces of a collection share one buffer.
    EXPECT_EQ(set.loaded_faces[1].bytes().data(), set.loaded_faces[2].bytes().data());

    struct Want {
        std::string name;
        std::optional<std::uint32_t> index;
        std::optional<std::errc> io;
    };
    const Want want[] = {
        {"three.ttc", 2, std::nullopt},
        {"claims.ttc", 1, std::nullopt},
        {"text.ttf", 0, std::nullopt},
        {"missing.ttf", std::nullopt, std::errc::no_such_file_or_directory},
        {"dir.ttf", std::nullopt, std::errc::is_a_directory},
        {"loop1.ttf", std::nullopt, std::errc::too_many_symbolic_link_levels},
        {"empty.ttf", 0, std::nullopt},
    };
    ASSERT_EQ(report.skipped.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const SkippedFontFile& s = report.skipped[i];
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(s.path, root_ / want[i].name);
        EXPECT_EQ(s.face_index, want[i].index);
        if (want[i].io)
            EXPECT_EQ(std::get<std::error_code>(s.reason), *want[i].io);
        else
            EXPECT_TRUE(std::holds_alternative<FontFaceError>(s.reason));
    }

    // A file whose size reads as 0 is still read to its end.
    FontLoadReport proc;
    set.load_font_file("/proc/self/status", proc);
    ASSERT_EQ(proc.skipped.size(), 1u);
    EXPECT_EQ(proc.skipped[0].face_index, 0u);
    EXPECT_EQ(std::get<FontFaceError>(proc.skipped[0].reason).kind, face::FontFaceErrorKind::Parse);

    // Loaded faces take part in resolution.
    auto r = set.resolve_with_generic("house sans", FontStyle::Bold, GenericFamily::SansSerif);
    EXPECT_EQ(r.face, &set.loaded_faces[0]);
    EXPECT_FALSE(r.substitution);
}

}  // namespace
}  // namespace pelkrender_fonts::set
