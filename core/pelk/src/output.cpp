// Output staging and publication.
#include "pelk/output.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fmt/format.h>
#include <random>

#include "base/utf8.hpp"
#include "pelkrender_reactor/random.hpp"

namespace fs = std::filesystem;

namespace pelk {

IoError IoError::from_errno(int e) { return IoError{e, std::strerror(e)}; }
IoError IoError::nul_in_path() { return IoError{EINVAL, "file name contained an unexpected NUL byte"}; }
IoError IoError::no_unused_name() { return IoError{EEXIST, "no unused temporary name"}; }
IoError IoError::short_write() { return IoError{EIO, "failed to write whole buffer"}; }
IoError IoError::too_many_temps() { return IoError{EEXIST, "too many temporary files exist"}; }

void TempFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

std::atomic<std::uint64_t> g_full_flushes{0};

bool has_nul(const fs::path& p) { return p.native().find('\0') != std::string::npos; }

// The target's directory joined with a new file name.
fs::path beside(const fs::path& target, const std::string& name) {
    return target.has_parent_path() ? target.parent_path() / name : fs::path(name);
}

// A full flush of an open file or directory (fsync: Linux has no F_FULLFSYNC).
std::expected<void, IoError> full_flush(int fd) {
    g_full_flushes.fetch_add(1, std::memory_order_relaxed);
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
    }
    return {};
}

std::expected<void, IoError> flush_directory(const fs::path& dir) {
    if (has_nul(dir)) return std::unexpected(IoError::nul_in_path());
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    auto r = full_flush(fd);
    ::close(fd);
    return r;
}

std::expected<TempFile, IoError> create_exclusive(const fs::path& path, mode_t mode) {
    if (has_nul(path)) return std::unexpected(IoError::nul_in_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    return TempFile(path, fd);
}

std::string text_of(const fs::path& p) { return base::utf8::lossy(p.native()); }

}  // namespace

std::expected<fs::path, IoError> temp_sibling_name(const fs::path& target) {
    auto bytes = pelkrender_reactor::random::random_bytes(16);
    if (!bytes) return std::unexpected(IoError{bytes.error().errnum, bytes.error().message});
    std::string name = ".pelk-tmp-";
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::uint8_t b : *bytes) {
        name.push_back(kHex[b >> 4]);
        name.push_back(kHex[b & 15]);
    }
    return beside(target, name);
}

namespace session {
std::expected<TempFile, IoError> create_temp_sibling(const fs::path& target) {
    for (int attempt = 1;; ++attempt) {
        auto name = temp_sibling_name(target);
        if (!name) return std::unexpected(name.error());
        auto file = create_exclusive(*name, 0600);
        if (file || file.error().errnum != EEXIST || attempt == 17) return file;
    }
}
}  // namespace session

}  // namespace pelk

namespace pelk::exec::output {

void ProgressMark::touch() {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    this->ms.store(ms < 1 ? 1 : static_cast<std::uint64_t>(ms), std::memory_order_relaxed);
}

std::uint64_t full_flush_count() { return g_full_flushes.load(std::memory_order_relaxed); }

std::expected<TempFile, IoError> create_temp_beside(const fs::path& target) {
    static std::atomic<std::uint64_t> counter{0};
    if (has_nul(target)) return std::unexpected(IoError::nul_in_path());
    mode_t mode = 0666;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 0777;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        const std::string name = fmt::format(".pelk-tmp-{:x}-{:x}-{:x}", static_cast<unsigned long>(::getpid()),
                                             static_cast<unsigned long long>(ns < 0 ? 0 : ns),
                                             counter.fetch_add(1, std::memory_order_relaxed));
        auto file = create_exclusive(beside(target, name), mode);
        if (file || file.error().errnum != EEXIST) return file;
    }
    return std::unexpected(IoError::no_unused_name());
}

std::expected<void, IoError> write_staged(TempFile& file, const fs::path& destination, base::ByteView bytes,
                                          bool flush) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (n == 0) return std::unexpected(IoError::short_write());
        done += static_cast<std::size_t>(n);
    }
    struct stat st {};
    if (!has_nul(destination) && ::lstat(destination.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        while (::fchmod(file.fd(), st.st_mode & 07777) != 0 && errno == EINTR) {
        }
    }
    if (flush) return full_flush(file.fd());
    return {};
}

// ---- Rollback -------------------------------------------------------------------

namespace {

constexpr std::size_t kInlineRemovals = 32;
constexpr std::size_t kHelpers = 32;
constexpr std::size_t kSlots = 64;
constexpr std::size_t kSlotBytes = 1024;

// A bounded channel of fixed-size name buffers.
class NameChannel {
public:
    void send(const char* name) {
        std::unique_lock lock(mutex_);
        not_full_.wait(lock, [&] { return count_ < kSlots; });
        std::strcpy(slots_[(head_ + count_) % kSlots].data(), name);
        ++count_;
        not_empty_.notify_one();
    }
    // False once the channel is closed and drained.
    bool receive(std::array<char, kSlotBytes>& out) {
        std::unique_lock lock(mutex_);
        not_empty_.wait(lock, [&] { return count_ > 0 || closed_; });
        if (count_ == 0) return false;
        out = slots_[head_];
        head_ = (head_ + 1) % kSlots;
        --count_;
        not_full_.notify_one();
        return true;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        not_empty_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable not_full_, not_empty_;
    std::array<std::array<char, kSlotBytes>, kSlots> slots_{};
    std::size_t head_ = 0, count_ = 0;
    bool closed_ = false;
};

struct HelperContext {
    NameChannel* channel;
    int dirfd;
    ProgressMark* progress;
};

void* helper_main(void* arg) {
    auto* ctx = static_cast<HelperContext*>(arg);
    std::array<char, kSlotBytes> name{};
    while (ctx->channel->receive(name)) {
        if (::unlinkat(ctx->dirfd, name.data(), 0) == 0) ctx->progress->touch();
    }
    return nullptr;
}

bool is_dot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

}  // namespace

void rollback_flat_directory(const fs::path& directory, ProgressMark& progress) {
    if (has_nul(directory)) return;
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    const int list_fd = ::dup(fd);
    DIR* dir = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
    if (!dir) {
        if (list_fd >= 0) ::close(list_fd);
        ::close(fd);
        return;
    }
    auto remove_here = [&](const char* name) {
        if (::unlinkat(fd, name, 0) == 0) progress.touch();
    };
    std::size_t inline_count = 0;
    dirent* e = nullptr;
    while (inline_count < kInlineRemovals && (e = ::readdir(dir)) != nullptr) {
        if (is_dot(e->d_name)) continue;
        remove_here(e->d_name);
        ++inline_count;
    }
    if (inline_count == kInlineRemovals) {
        // A large directory: helpers take names from a bounded channel.
        NameChannel channel;
        HelperContext ctx{&channel, fd, &progress};
        std::vector<pthread_t> helpers;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 64 * 1024);
        for (std::size_t i = 0; i < kHelpers; ++i) {
            pthread_t t;
            if (pthread_create(&t, &attr, helper_main, &ctx) != 0) break;
            helpers.push_back(t);
        }
        pthread_attr_destroy(&attr);
        while ((e = ::readdir(dir)) != nullptr) {
            if (is_dot(e->d_name)) continue;
            if (helpers.empty() || std::strlen(e->d_name) + 1 > kSlotBytes)
                remove_here(e->d_name);
            else
                channel.send(e->d_name);
        }
        channel.close();
        for (pthread_t t : helpers) pthread_join(t, nullptr);
    }
    ::closedir(dir);
    ::close(fd);
    if (::rmdir(directory.c_str()) == 0) progress.touch();
}

void roll_back_publication(std::span<const PublicationPath> entries, ProgressMark& progress) {
    progress.touch();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->kind == PublicationPath::Kind::File) {
            if (!has_nul(it->path) && ::unlink(it->path.c_str()) == 0) progress.touch();
        } else {
            rollback_flat_directory(it->path, progress);
        }
    }
    progress.ms.store(0, std::memory_order_relaxed);
}

// ---- Publication ----------------------------------------------------------------

namespace {

constexpr std::uint8_t kWriteStatus = 5;

Failure failure(std::string message, std::string_view code, std::optional<fs::path> path) {
    Failure f = Failure::make(std::move(message), code, kWriteStatus);
    if (path) f.path = text_of(*path);
    return f;
}

struct Staging {
    fs::path destination_dir;  // as the outputs name it
    fs::path staging_dir;
};

std::expected<fs::path, IoError> make_staging_dir(const fs::path& destination_dir) {
    static thread_local std::mt19937_64 rng(std::random_device{}());
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const fs::path base = destination_dir.is_absolute() ? destination_dir : fs::current_path() / destination_dir;
    if (has_nul(base)) return std::unexpected(IoError::nul_in_path());
    for (int attempt = 1; attempt <= 65536; ++attempt) {
        if (attempt == 4) rng.seed(std::random_device{}());
        std::string name = ".pelk-tmp-";
        for (int i = 0; i < 6; ++i) name.push_back(kChars[rng() % (sizeof kChars - 1)]);
        fs::path dir = base / name;
        if (::mkdir(dir.c_str(), 0700) == 0) return dir;
        if (errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
    }
    return std::unexpected(IoError::too_many_temps());
}

// Removes the staging directories of a call, whatever they still hold.
struct StagingCleanup {
    std::vector<Staging>& stagings;
    ~StagingCleanup() {
        for (const Staging& s : stagings) {
            std::error_code ec;
            fs::remove_all(s.staging_dir, ec);
        }
    }
};

struct PhaseScope {
    report::PhaseList& list;
    std::size_t index;
    PhaseScope(report::PhaseList& l, std::string_view name) : list(l), index(report::begin_phase(l, name)) {}
    ~PhaseScope() { report::end_phase(list, index); }
};

void remove_quietly(const fs::path& p) {
    if (!has_nul(p)) ::unlink(p.c_str());
}

}  // namespace

std::expected<std::vector<fs::path>, Failure> write_outputs(report::PhaseList& phases, const CallContext& ctx) {
    PhaseScope phase(phases, "write-outputs");
    std::vector<fs::path> published;
    if (ctx.to_sink) return published;
    const request::Request& request = *ctx.request;
    Publication& publication = *ctx.publication;
    const bool flush = request.durability != request::Durability::None;

    // An output must never resolve to an input.
    for (const OutputItem& out : ctx.outputs) {
        std::error_code ec;
        const fs::path resolved_out = fs::canonical(out.path, ec);
        if (ec) continue;
        for (const input::LoadedInput& in : ctx.inputs) {
            std::error_code ec_in;
            const fs::path resolved_in = fs::canonical(in.path, ec_in);
            if (!ec_in && resolved_in == resolved_out)
                return std::unexpected(failure("output would overwrite the input", "output-would-overwrite-input", out.path));
        }
    }

    {
        std::error_code ec;
        if (has_nul(ctx.output_dir))
            return std::unexpected(failure("output directory is not writable: " + IoError::nul_in_path().text,
                                           "output-dir", ctx.output_dir));
        fs::create_directories(ctx.output_dir, ec);
        if (ec) return std::unexpected(failure("output directory is not writable: " + ec.message(), "output-dir", ctx.output_dir));
    }

    std::vector<Staging> stagings;
    StagingCleanup cleanup{stagings};
    struct Staged {
        fs::path temp;
        const OutputItem* output;
    };
    std::vector<Staged> staged;
    auto remove_staged = [&staged] {
        for (const Staged& s : staged) remove_quietly(s.temp);
    };

    for (const OutputItem& out : ctx.outputs) {
        fs::path dest_dir = out.path.parent_path();
        if (dest_dir.empty()) dest_dir = ".";
        auto found = std::find_if(stagings.begin(), stagings.end(),
                                  [&](const Staging& s) { return s.destination_dir.compare(dest_dir) == 0; });
        if (found == stagings.end()) {
            std::lock_guard lock(publication.mutex);
            auto dir = make_staging_dir(dest_dir);
            if (!dir) return std::unexpected(failure("cannot stage outputs: " + dir.error().text, "write-failed", std::nullopt));
            publication.entries.push_back({PublicationPath::Kind::StagingDirectory, *dir});
            stagings.push_back({dest_dir, *dir});
            found = stagings.end() - 1;
        }
        auto file = [&] {
            std::lock_guard lock(publication.mutex);
            return create_temp_beside(found->staging_dir / out.path.filename());
        }();
        std::optional<IoError> error;
        if (!file) {
            error = file.error();
        } else if (auto w = write_staged(*file, out.path, out.bytes, flush); !w) {
            error = w.error();
            file->close();
            remove_quietly(file->path());
        }
        if (error) {
            remove_staged();
            return std::unexpected(failure("cannot write output: " + error->text, "write-failed", out.path));
        }
        file->close();
        staged.push_back({file->path(), &out});
    }

    if (flush) {
        for (const Staging& s : stagings) {
            if (auto r = flush_directory(s.staging_dir); !r)
                return std::unexpected(failure("cannot sync output batch: " + r.error().text, "write-failed", s.staging_dir));
        }
    }

    auto remove_published = [&published] {
        for (const fs::path& p : published) remove_quietly(p);
    };
    for (const Staged& s : staged) {
        std::lock_guard lock(publication.mutex);
        const fs::path& dest = s.output->path;
        int rc;
        if (has_nul(dest)) {
            rc = -1;
            errno = EINVAL;
        } else if (request.verb == request::Verb::CreateDocument) {
            rc = ::link(s.temp.c_str(), dest.c_str());
            if (rc == 0) remove_quietly(s.temp);
        } else {
            rc = ::rename(s.temp.c_str(), dest.c_str());
        }
        if (rc != 0) {
            const IoError e = has_nul(dest) ? IoError::nul_in_path() : IoError::from_errno(errno);
            remove_staged();
            remove_published();
            return std::unexpected(failure("cannot write output: " + e.text, "write-failed", dest));
        }
        publication.entries.push_back({PublicationPath::Kind::File, dest});
        published.push_back(dest);
    }

    if (flush) {
        std::vector<fs::path> flushed;
        for (const Staging& s : stagings) {
            std::error_code ec;
            fs::path dir = fs::canonical(s.destination_dir, ec);
            if (ec) {
                remove_published();
                return std::unexpected(failure("cannot resolve output directory: " + ec.message(), "write-failed", std::nullopt));
            }
            while (true) {
                if (std::find(flushed.begin(), flushed.end(), dir) != flushed.end()) break;
                flushed.push_back(dir);
                if (auto r = flush_directory(dir); !r) {
                    remove_published();
                    return std::unexpected(failure("cannot sync output directory: " + r.error().text, "write-failed", dir));
                }
                if (!dir.has_parent_path() || dir.parent_path() == dir) break;
                dir = dir.parent_path();
            }
        }
    }
    return published;
}

}  // namespace pelk::exec::output
