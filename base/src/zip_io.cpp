#include "base/zip_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace base::zip {

std::expected<void, Error> MemorySource::read_at(std::uint64_t offset, std::span<Byte> out) const {
    if (offset > view_.size() || view_.size() - offset < out.size())
        return std::unexpected(Error::invalid("read past the end of the archive"));
    if (!out.empty()) std::memcpy(out.data(), view_.data() + offset, out.size());
    return {};
}

std::expected<std::shared_ptr<FileSource>, Error> FileSource::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(Error::io("cannot open " + path, errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return std::unexpected(Error::io("cannot stat " + path, e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(Error::io("not a regular file: " + path, EINVAL));
    }
    return std::shared_ptr<FileSource>(new FileSource(fd, static_cast<std::uint64_t>(st.st_size)));
}

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<void, Error> FileSource::read_at(std::uint64_t offset, std::span<Byte> out) const {
    if (offset > size_ || size_ - offset < out.size())
        return std::unexpected(Error::invalid("read past the end of the archive"));
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::io("read failed", errno));
        }
        if (n == 0) return std::unexpected(Error::io("file shrank while reading", EIO));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<std::unique_ptr<FileSink>, Error> FileSink::create(const std::string& path) {
    std::string temp = path + ".partXXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return std::unexpected(Error::io("cannot create a file beside " + path, errno));
    ::fchmod(fd, 0644);
    return std::unique_ptr<FileSink>(new FileSink(fd, path, std::string(name.data())));
}

FileSink::~FileSink() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temp_.c_str());
    }
}

std::expected<void, Error> FileSink::write(ByteView bytes) {
    if (fd_ < 0) return std::unexpected(Error::io("write after commit", EBADF));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::io("cannot write " + temp_, errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, Error> FileSink::commit() {
    if (fd_ < 0) return std::unexpected(Error::io("commit twice", EBADF));
    if (::fsync(fd_) != 0) return std::unexpected(Error::io("cannot flush " + temp_, errno));
    if (::close(fd_) != 0) {
        int e = errno;
        fd_ = -1;
        ::unlink(temp_.c_str());
        return std::unexpected(Error::io("cannot close " + temp_, e));
    }
    fd_ = -1;
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        int e = errno;
        ::unlink(temp_.c_str());
        return std::unexpected(Error::io("cannot rename to " + path_, e));
    }
    return {};
}

}  // namespace base::zip
