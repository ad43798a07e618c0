#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "model_test_support.hpp"
#include "pelkxl_writer/emit/sheet_data.hpp"
#include "pelkxl_writer/model/shared_strings.hpp"
#include "pelkxl_writer/model/streaming.hpp"

using namespace model_test;
using pelkxl_writer::model::shared_strings::SstBuilder;
namespace st = pelkxl_writer::model::streaming;

TEST(SharedStrings, InternCountsEveryReference) {
    SstBuilder t;
    EXPECT_FALSE(t.index_of("a"));
    EXPECT_EQ(t.reference_count, 0u);
    const std::vector<std::pair<std::string, std::uint32_t>> steps = {
        {"a", 0}, {"b", 1}, {"a", 0}, {"", 2}, {"A", 3}, {"", 2}, {std::string("x\0y", 3), 4}, {"x", 5}};
    for (const auto& [s, i] : steps) EXPECT_EQ(t.intern(s), i) << s;
    EXPECT_EQ(t.size(), 6u);
    EXPECT_EQ(t.reference_count, 8u);
    EXPECT_EQ(t.unique_bytes(), 1u + 1 + 0 + 1 + 3 + 1);
    EXPECT_EQ(t.index_of("A"), 3u);
    EXPECT_FALSE(t.index_of("c"));
    EXPECT_EQ(t.reference_count, 8u);
}

TEST(SharedStrings, ReferenceCountWrapsAndCopiesKeepTheirOwnIndex) {
    SstBuilder t;
    t.reference_count = 0xFFFFFFFFu;
    t.intern("a");
    EXPECT_EQ(t.reference_count, 0u);
    for (int i = 0; i < 100; ++i) t.intern("s" + std::to_string(i));
    SstBuilder copy = t;
    t = SstBuilder();  // the copy must not view the original's strings
    EXPECT_EQ(copy.index_of("s42"), 43u);
    EXPECT_EQ(copy.intern("s99"), 100u);
    SstBuilder moved = std::move(copy);
    EXPECT_EQ(moved.index_of("s0"), 1u);
}

TEST(SharedStrings, PreinterningSkipsDateTextAndPhoneticCells) {
    ws::Worksheet s("S");
    s.set_cell(1, 1, text("a"));
    s.set_cell(1, 2, text("2024-01-01", cl::kFlagDateText));
    s.set_cell(1, 3, text("ruby"));
    s.phonetics[{1, 3}] = {};
    s.set_cell(2, 1, num(1));
    s.dense_rows = {{.cells = {text("b"), text("a")}, .row = 1, .first_column = 4, .content_marker = 1}};
    SstBuilder t;
    pelkxl_writer::emit::sheet_data::preintern_strings(s, t);
    EXPECT_EQ(std::vector<std::string>(t.strings().begin(), t.strings().end()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(t.reference_count, 3u);
}

namespace {

std::string body_of(const st::StreamingSheet& s) {
    std::string out;
    auto r = s.read_body([&](std::string_view piece) { out += piece; });
    EXPECT_TRUE(r) << r.error();
    return out;
}

std::size_t open_fds() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

}  // namespace

TEST(StreamingSheet, MemoryAndSpillBodiesHoldTheRows) {
    for (auto mode : {st::SpillMode::Memory, st::SpillMode::TempFile}) {
        SCOPED_TRACE(int(mode));
        const std::size_t fds = open_fds();
        {
            st::StreamingSheet s(mode);
            EXPECT_FALSE(s.finalized());
            EXPECT_FALSE(s.read_body([](std::string_view) {}));
            std::string want;
            const std::string big(5000, 'x');
            for (std::uint32_t r = 1; r <= 600; ++r) {  // about 3 MB: the spill file is written in pieces
                const std::string row = "<row r=\"" + std::to_string(r) + "\"><c><v>" + big + "</v></c></row>";
                s.append_row(r, r % 7, row);
                want += row;
            }
            ASSERT_TRUE(s.finalize());
            EXPECT_EQ(s.last_row(), 600u);
            EXPECT_EQ(s.last_column(), 6u);
            EXPECT_EQ(body_of(s), want);
            EXPECT_EQ(body_of(s), want);  // read again from the start
            if (mode == st::SpillMode::TempFile) {
                const int fd = std::get<st::StreamingSheet::TempFile>(s.body()).fd;
                struct stat info {};
                ASSERT_EQ(::fstat(fd, &info), 0);
                EXPECT_EQ(info.st_nlink, 0u);  // no name to reopen
                EXPECT_EQ(info.st_mode & 0777, 0600u);
            }
            st::StreamingSheet moved = std::move(s);
            EXPECT_EQ(body_of(moved), want);
            EXPECT_FALSE(s.finalized());
        }
        EXPECT_EQ(open_fds(), fds);  // the spill file is closed with its sheet
    }
}

TEST(StreamingSheet, ProducerMistakesBecomeTheFirstError) {
    st::StreamingSheet s;
    s.append_row(2, 1, "<row r=\"2\"/>");
    s.append_row(2, 1, "<row r=\"2\"/>");
    s.append_row(1, 1, "<row r=\"1\"/>");
    auto r = s.finalize();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "streamed row 2 does not follow row 2");
    EXPECT_EQ(s.last_row(), 2u);

    st::StreamingSheet z;
    z.append_row(0, 0, "<row/>");
    EXPECT_EQ(z.finalize().error(), "streamed row 0 does not follow row 0");

    st::StreamingSheet empty(st::SpillMode::TempFile);
    ASSERT_TRUE(empty.finalize());
    EXPECT_EQ(empty.last_row(), 0u);
    EXPECT_EQ(body_of(empty), "");
    EXPECT_EQ(empty.finalize().error(), "streaming sheet already finalized");
}

TEST(StreamingSheet, UnwritableSpillDirectoryIsAnError) {
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", "/nonexistent/pelkxl", 1);
    st::StreamingSheet s(st::SpillMode::TempFile);
    s.append_row(1, 1, "<row r=\"1\"/>");
    auto r = s.finalize();
    if (old) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("cannot create the sheet spill file")) << r.error();
}
