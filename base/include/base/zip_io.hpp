#pragma once
// Where archives are read from (random-access sources) and written to (sinks).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/bytes.hpp"
#include "base/zip_error.hpp"

namespace base::zip {

// Random-access reads over a fixed number of bytes. Reads are const and may
// run on several threads at once.
class Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const = 0;
    // Fills `out` with the bytes at `offset`; a range past the end is an error.
    virtual std::expected<void, Error> read_at(std::uint64_t offset, std::span<Byte> out) const = 0;
    // The whole content as one view when it is held in memory.
    virtual std::optional<ByteView> contiguous() const { return std::nullopt; }
};

// Bytes in memory: either borrowed (the caller keeps them alive) or shared.
class MemorySource final : public Source {
public:
    explicit MemorySource(ByteView bytes) : view_(bytes) {}
    explicit MemorySource(SharedBytes bytes) : keep_(std::move(bytes)), view_(keep_ ? ByteView(*keep_) : ByteView()) {}
    std::uint64_t size() const override { return view_.size(); }
    std::expected<void, Error> read_at(std::uint64_t offset, std::span<Byte> out) const override;
    std::optional<ByteView> contiguous() const override { return view_; }

private:
    SharedBytes keep_;
    ByteView view_;
};

// A file opened read-only; reads use pread, so they share no cursor.
class FileSource final : public Source {
public:
    // "specified file not found in archive" is not used here: a missing file
    // is an I/O error naming the path.
    static std::expected<std::shared_ptr<FileSource>, Error> open(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    std::uint64_t size() const override { return size_; }
    std::expected<void, Error> read_at(std::uint64_t offset, std::span<Byte> out) const override;

private:
    FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Sequential output.
class Sink {
public:
    virtual ~Sink() = default;
    virtual std::expected<void, Error> write(ByteView bytes) = 0;
};

// Appends to a byte buffer it owns.
class BufferSink final : public Sink {
public:
    std::expected<void, Error> write(ByteView bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return {};
    }
    Bytes& bytes() { return bytes_; }
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

// Writes a file through a temporary file beside it; commit() renames it into
// place, and a sink dropped without commit() removes the temporary file, so a
// failed write never leaves a half-written file under the final name.
class FileSink final : public Sink {
public:
    static std::expected<std::unique_ptr<FileSink>, Error> create(const std::string& path);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    std::expected<void, Error> write(ByteView bytes) override;
    // Flushes to disk and moves the file to its final name.
    std::expected<void, Error> commit();

private:
    FileSink(int fd, std::string path, std::string temp) : fd_(fd), path_(std::move(path)), temp_(std::move(temp)) {}
    int fd_ = -1;
    std::string path_;
    std::string temp_;
};

}  // namespace base::zip
