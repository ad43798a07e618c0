#include "pelkxl_writer/model/streaming.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>

namespace pelkxl_writer::model::streaming {

namespace {

std::string errno_text(const char* what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

const char* temp_dir() {
    const char* d = std::getenv("TMPDIR");
    return d && *d ? d : "/tmp";
}

// An unnamed file only this process can reach: O_TMPFILE where the file
// system has it, else mkstemp (mode 0600) unlinked at once.
int open_spill_file() {
#ifdef O_TMPFILE
    int fd = ::open(temp_dir(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string path = fmt::format("{}/pelkxl-sheet-XXXXXX", temp_dir());
    const mode_t old = ::umask(0077);
    int fd2 = ::mkstemp(path.data());
    ::umask(old);
    if (fd2 < 0) return -1;
    ::unlink(path.c_str());
    ::fcntl(fd2, F_SETFD, FD_CLOEXEC);
    return fd2;
}

bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

}  // namespace

StreamingSheet::StreamingSheet(StreamingSheet&& o) noexcept
    : mode_(o.mode_), body_(std::move(o.body_)), last_row_(o.last_row_), last_column_(o.last_column_),
      buffer_(std::move(o.buffer_)), fd_(o.fd_), spilled_(o.spilled_), error_(std::move(o.error_)) {
    o.fd_ = -1;
    o.body_ = Pending{};
}

StreamingSheet& StreamingSheet::operator=(StreamingSheet&& o) noexcept {
    if (this == &o) return *this;
    if (fd_ >= 0) ::close(fd_);
    if (auto* f = std::get_if<TempFile>(&body_); f && f->fd >= 0) ::close(f->fd);
    mode_ = o.mode_;
    body_ = std::move(o.body_);
    last_row_ = o.last_row_;
    last_column_ = o.last_column_;
    buffer_ = std::move(o.buffer_);
    fd_ = o.fd_;
    spilled_ = o.spilled_;
    error_ = std::move(o.error_);
    o.fd_ = -1;
    o.body_ = Pending{};
    return *this;
}

StreamingSheet::~StreamingSheet() {
    if (fd_ >= 0) ::close(fd_);
    if (auto* f = std::get_if<TempFile>(&body_); f && f->fd >= 0) ::close(f->fd);
}

void StreamingSheet::fail(std::string message) {
    if (!error_) error_ = std::move(message);
}

bool StreamingSheet::flush() {
    if (buffer_.empty()) return true;
    if (fd_ < 0) {
        fd_ = open_spill_file();
        if (fd_ < 0) {
            fail(errno_text("cannot create the sheet spill file"));
            return false;
        }
    }
    if (!write_all(fd_, buffer_.data(), buffer_.size())) {
        fail(errno_text("cannot write the sheet spill file"));
        return false;
    }
    spilled_ += buffer_.size();
    buffer_.clear();
    return true;
}

void StreamingSheet::append_row(std::uint32_t row, std::uint32_t last_column, std::string_view row_xml) {
    if (error_) return;
    if (finalized()) return fail("streaming sheet already finalized");
    if (row == 0 || row <= last_row_) return fail(fmt::format("streamed row {} does not follow row {}", row, last_row_));
    last_row_ = row;
    if (last_column > last_column_) last_column_ = last_column;
    buffer_.append(row_xml);
    if (mode_ == SpillMode::TempFile && buffer_.size() >= kFlushBytes) flush();
}

std::expected<void, std::string> StreamingSheet::finalize() {
    if (finalized() && !error_) return std::unexpected(std::string("streaming sheet already finalized"));
    if (error_) return std::unexpected(*error_);
    if (mode_ == SpillMode::Memory) {
        body_ = Memory{std::move(buffer_)};
        buffer_.clear();
        return {};
    }
    if (!flush()) return std::unexpected(*error_);
    if (fd_ < 0) {  // no rows: an empty spill file
        fd_ = open_spill_file();
        if (fd_ < 0) {
            fail(errno_text("cannot create the sheet spill file"));
            return std::unexpected(*error_);
        }
    }
    body_ = TempFile{fd_, spilled_};
    fd_ = -1;
    return {};
}

std::expected<void, std::string> StreamingSheet::read_body(const std::function<void(std::string_view)>& sink) const {
    if (const auto* m = std::get_if<Memory>(&body_)) {
        sink(m->bytes);
        return {};
    }
    const auto* f = std::get_if<TempFile>(&body_);
    if (!f) return std::unexpected(std::string("streaming sheet not finalized"));
    char buf[8192];
    std::uint64_t off = 0;
    while (off < f->size) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(sizeof buf, f->size - off));
        const ssize_t n = ::pread(f->fd, buf, want, off_t(off));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_text("cannot read the sheet spill file"));
        }
        if (n == 0) return std::unexpected(std::string("sheet spill file ended early"));
        sink(std::string_view(buf, std::size_t(n)));
        off += std::uint64_t(n);
    }
    return {};
}

}  // namespace pelkxl_writer::model::streaming
