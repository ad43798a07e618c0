#pragma once
// Putting output files into place: written into a staging directory beside
// their destination, optionally forced to stable storage, then moved onto
// their names; never half-written under a name, never over an input.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "pelk/exec.hpp"
#include "pelk/receipt.hpp"
#include "pelk/request.hpp"

namespace pelk {

// An operating-system error, or one of the fixed texts below.
struct IoError {
    int errnum = 0;
    std::string text;

    static IoError from_errno(int errnum);
    static IoError nul_in_path();       // "file name contained an unexpected NUL byte"
    static IoError no_unused_name();    // "no unused temporary name"
    static IoError short_write();       // "failed to write whole buffer"
    static IoError too_many_temps();    // "too many temporary files exist"
    const std::string& to_string() const { return text; }
};

// A file open for writing; closed when it goes.
class TempFile {
public:
    TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    TempFile(TempFile&& o) noexcept : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)) {}
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile() { close(); }
    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_; }
    void close();

private:
    std::filesystem::path path_;
    int fd_;
};

// The target with its file name replaced by ".pelk-tmp-" and 32 random hex digits.
std::expected<std::filesystem::path, IoError> temp_sibling_name(const std::filesystem::path& target);

namespace session {
inline std::expected<std::filesystem::path, IoError> temp_sibling_name(const std::filesystem::path& target) {
    return pelk::temp_sibling_name(target);
}
// A new file (mode 0600 before the creation mask) under a random name beside the target.
std::expected<TempFile, IoError> create_temp_sibling(const std::filesystem::path& target);
}  // namespace session

}  // namespace pelk

namespace pelk::exec::output {

// A new file beside the target named ".pelk-tmp-{pid}-{ns}-{counter}" (hex), with
// the target's permission bits when it is a regular file, else 0666 (before the mask).
std::expected<TempFile, IoError> create_temp_beside(const std::filesystem::path& target);
// All bytes; the destination's permission bits when it is a regular file; a full flush when asked.
std::expected<void, IoError> write_staged(TempFile& file, const std::filesystem::path& destination,
                                          base::ByteView bytes, bool flush);

struct PublicationPath {
    enum class Kind : std::uint8_t { File, StagingDirectory };
    Kind kind;
    std::filesystem::path path;
    friend bool operator==(const PublicationPath&, const PublicationPath&) = default;
};

// Milliseconds a running rollback has reached (0 while none runs).
struct ProgressMark {
    std::atomic<std::uint64_t> ms{0};
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    void touch();  // elapsed milliseconds, at least 1
};

// What a publication has put in place so far, shared with the deadline watchdog.
struct Publication {
    std::mutex mutex;
    std::vector<PublicationPath> entries;  // in the order they came into being
    ProgressMark progress;
};

struct OutputItem {
    std::filesystem::path path;
    base::Bytes bytes;
};

struct CallContext {
    bool to_sink = false;  // the outputs go to a caller's sink: nothing is written here
    std::filesystem::path output_dir;
    std::span<const OutputItem> outputs;
    std::span<const input::LoadedInput> inputs;
    const request::Request* request = nullptr;
    Publication* publication = nullptr;
};

// The destinations published, in output order; every failure has status 5.
std::expected<std::vector<std::filesystem::path>, Failure> write_outputs(report::PhaseList& phases,
                                                                         const CallContext& context);

// Removes what the entries name, last first; the caller holds the publication's lock.
void roll_back_publication(std::span<const PublicationPath> entries, ProgressMark& progress);
// Empties and removes one flat directory: small ones on this thread, large ones with helpers.
void rollback_flat_directory(const std::filesystem::path& directory, ProgressMark& progress);

// Full flushes made by this process (files and directories), for the record.
std::uint64_t full_flush_count();

}  // namespace pelk::exec::output
