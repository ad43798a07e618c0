#include <gtest/gtest.h>

#include <numeric>
#include <utility>
#include <vector>

#include "base/zip.hpp"
#include "pelkxl_reader/package_admission.hpp"
#include "pelkxl_reader/workbook_bytes.hpp"

namespace {

using namespace pelkxl_reader::workbook_bytes;

// Keeps its bytes and records every release report.
class Recorder final : public WorkbookBytes {
public:
    explicit Recorder(std::size_t n) : bytes_(n) { std::iota(bytes_.begin(), bytes_.end(), 0); }
    base::ByteView bytes() const override { return bytes_; }
    std::string debug_text() const override { return "Recorder"; }
    void release_range(std::uint64_t start, std::uint64_t end) const override { reports.emplace_back(start, end); }
    mutable std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;

private:
    base::Bytes bytes_;
};

TEST(ZipSource, ReadAndSeek) {
    ZipSource s(base::share(base::Bytes(10, 7)));
    std::array<base::Byte, 4> buf{};
    EXPECT_EQ(s.read(buf), 4u);
    EXPECT_EQ(s.seek(SeekFrom::end(-1)), 9u);
    EXPECT_EQ(s.read(buf), 1u);
    EXPECT_EQ(s.position(), 10u);
    EXPECT_EQ(s.seek(SeekFrom::start(50)), 50u);
    EXPECT_EQ(s.read(buf), 0u);
    EXPECT_EQ(s.position(), 50u);
    ASSERT_EQ(s.seek(SeekFrom::start(0)), 0u);
    EXPECT_EQ(s.seek(SeekFrom::current(-1)).error().to_string(), "invalid seek to a negative or overflowing position");
    EXPECT_EQ(s.position(), 0u);
    EXPECT_EQ(s.seek(SeekFrom::end(-11)).error().kind, pelkxl_reader::IoError::Kind::InvalidInput);
    ASSERT_EQ(s.seek(SeekFrom::start(UINT64_MAX)), UINT64_MAX);
    EXPECT_FALSE(s.seek(SeekFrom::current(1)));
    EXPECT_EQ(s.seek(SeekFrom::current(0)), UINT64_MAX);
}

TEST(ZipSource, ReleaseWindows) {
    auto object = std::make_shared<Recorder>(10u << 20);
    ZipSource s(object);
    base::Bytes piece(1 << 20);
    for (int i = 0; i < 7; ++i) ASSERT_EQ(s.read(piece), piece.size());
    EXPECT_TRUE(object->reports.empty());
    ASSERT_EQ(s.read(piece), piece.size());
    ASSERT_EQ(object->reports.size(), 1u);
    EXPECT_EQ(object->reports[0], (std::pair<std::uint64_t, std::uint64_t>(0, 8388608)));
    ASSERT_EQ(s.read(piece), piece.size());
    EXPECT_EQ(object->reports.size(), 1u);
    // The window [8 MiB, 9 MiB) stretches over an earlier span and the gap.
    ASSERT_TRUE(s.seek(SeekFrom::start(1000)));
    base::Bytes big(7u << 20);
    ASSERT_EQ(s.read(big), big.size());
    ASSERT_EQ(object->reports.size(), 2u);
    EXPECT_EQ(object->reports[1], (std::pair<std::uint64_t, std::uint64_t>(1000, 9437184)));
    // Reads through the archive source interface are counted too, and copy the right bytes.
    std::array<base::Byte, 3> three{};
    ASSERT_TRUE(s.read_at(258, three));
    EXPECT_EQ(three, (std::array<base::Byte, 3>{2, 3, 4}));
    EXPECT_FALSE(s.contiguous());
    EXPECT_FALSE(s.read_at((10u << 20) - 2, three));
}

TEST(ZipSource, SharedBytesHolder) {
    SharedWorkbookBytes holder(base::share(base::Bytes(4096)));
    EXPECT_EQ(holder.debug_text(), "SharedBytes(4096)");
    EXPECT_EQ(holder.bytes().size(), 4096u);
    holder.release_range(0, 10);
    EXPECT_EQ(holder.bytes().size(), 4096u);
    ZipSource cursor(base::share(base::Bytes(3)));
    EXPECT_TRUE(cursor.contiguous());
}

TEST(ZipSource, FixedReadsAtOffsets) {
    ZipSource s(base::share(base::Bytes(100, 1)));
    EXPECT_TRUE(read_signature_and_length(s, 94));
    EXPECT_EQ(read_signature_and_length(s, 95).error().to_string(), "invalid_zip_directory");
    EXPECT_EQ(read_signature_and_length(s, UINT64_MAX).error().kind, pelkxl_reader::IoError::Kind::InvalidData);
    EXPECT_TRUE(pelkxl_reader::package_admission::read_zip64_end_record(s, 44));
    EXPECT_EQ(pelkxl_reader::package_admission::read_zip64_end_record(s, 45).error().to_string(),
              "invalid_zip_directory");
}

TEST(ZipSource, ArchiveOverABookSource) {
    base::zip::Writer w;
    ASSERT_TRUE(w.add({.name = "a.xml"}, base::as_bytes("<a/>")));
    ASSERT_TRUE(w.finish());
    const base::SharedBytes bytes = base::share(w.take_bytes());
    for (const BookSource& source :
         {BookSource::from_bytes(bytes), BookSource::from_shared(std::make_shared<SharedWorkbookBytes>(bytes))}) {
        auto archive = base::zip::Archive::open(ZipSource::over(source));
        ASSERT_TRUE(archive);
        EXPECT_EQ(base::to_string(*archive->read(0)), "<a/>");
        EXPECT_EQ(source.view().size(), bytes->size());
    }
}

}  // namespace
