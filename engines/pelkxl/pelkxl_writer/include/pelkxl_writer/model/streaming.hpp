#pragma once
// A sheet written row by row before emission: the producer appends each row's
// serialised XML, then finalises the body in memory or in a spill file. The
// spill file is created unnamed (O_TMPFILE, or mkstemp with mode 0600 and an
// immediate unlink) and is only ever read back through its descriptor.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pelkxl_writer::model::streaming {

enum class SpillMode : std::uint8_t { Memory, TempFile };

class StreamingSheet {
public:
    struct Pending {};
    struct TempFile {
        int fd = -1;
        std::uint64_t size = 0;
    };
    struct Memory {
        std::string bytes;
    };
    using Body = std::variant<Pending, TempFile, Memory>;

    // Rows buffered up to this many bytes before they go to the spill file.
    static constexpr std::size_t kFlushBytes = 1u << 20;

    explicit StreamingSheet(SpillMode mode = SpillMode::Memory) : mode_(mode) {}
    StreamingSheet(StreamingSheet&& other) noexcept;
    StreamingSheet& operator=(StreamingSheet&& other) noexcept;
    StreamingSheet(const StreamingSheet&) = delete;
    StreamingSheet& operator=(const StreamingSheet&) = delete;
    ~StreamingSheet();

    // Appends one serialised `row` element for `row`, whose last written
    // column is `last_column` (0 for a row without cells). Rows must ascend;
    // a row not above the last one, a call after finalising or a failed
    // spill write is kept as the first error and reported by `finalize`.
    void append_row(std::uint32_t row, std::uint32_t last_column, std::string_view row_xml);

    // Moves the body from Pending to Memory or TempFile (by the mode given at
    // construction); returns the first error met while writing.
    std::expected<void, std::string> finalize();

    // Hands the finalised body to `sink` in pieces (from the start of the
    // spill file in 8,192-byte chunks, or the memory bytes at once).
    std::expected<void, std::string> read_body(const std::function<void(std::string_view)>& sink) const;

    const Body& body() const { return body_; }
    bool finalized() const { return !std::holds_alternative<Pending>(body_); }
    std::uint32_t last_row() const { return last_row_; }
    std::uint32_t last_column() const { return last_column_; }
    const std::optional<std::string>& first_error() const { return error_; }

private:
    void fail(std::string message);
    bool flush();

    SpillMode mode_;
    Body body_{};
    std::uint32_t last_row_ = 0;
    std::uint32_t last_column_ = 0;
    std::string buffer_;
    int fd_ = -1;  // open spill file while pending
    std::uint64_t spilled_ = 0;
    std::optional<std::string> error_;
};

}  // namespace pelkxl_writer::model::streaming
