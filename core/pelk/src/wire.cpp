#include "pelk/wire.hpp"

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/debug_text.hpp"
#include "base/numtext.hpp"
#include "pelkrender_agent/digest.hpp"

namespace pelk::wire {
namespace {

struct Frame {
    std::string header;
    std::string_view payload;
};

std::string frame_header(std::string_view kind, std::size_t length, std::string_view name) {
    std::string h;
    h.reserve(kind.size() + name.size() + 24);
    h.append(kind).push_back(' ');
    h += base::numtext::integer(static_cast<std::uint64_t>(length));
    h.push_back(' ');
    h.append(name).push_back('\n');
    return h;
}

// Holds a stream's lock for the whole write.
class StreamLock {
public:
    explicit StreamLock(std::FILE* f) : f_(f) { ::flockfile(f_); }
    ~StreamLock() { ::funlockfile(f_); }
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;

private:
    std::FILE* f_;
};

bool put(std::FILE* out, std::string_view bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

}  // namespace

bool is_frame_name(std::string_view name) { return name.find_first_of("\r\n") == std::string_view::npos; }

void write_stream(std::FILE* out, std::FILE* err, const nlohmann::json& receipt, std::span<const Payload> outputs,
                  const std::optional<Payload>& report) {
    for (const Payload& p : outputs) {
        if (!is_frame_name(p.name)) {
            std::fprintf(err, "pelk: cannot write the wire stream: output name %s holds a line break\n",
                         base::debug_quoted(p.name).c_str());
            return;
        }
    }
    if (report && !is_frame_name(report->name)) {
        std::fprintf(err, "pelk: cannot write the wire stream: report name %s holds a line break\n",
                     base::debug_quoted(report->name).c_str());
        return;
    }
    const std::string receipt_text = pelkrender_agent::digest::canonical_json(receipt);
    std::vector<Frame> frames;
    frames.reserve(outputs.size() + 2);
    frames.push_back({frame_header("receipt", receipt_text.size(), "-"), receipt_text});
    for (const Payload& p : outputs) frames.push_back({frame_header("output", p.bytes.size(), p.name), base::as_text(p.bytes)});
    if (report) frames.push_back({frame_header("report", report->bytes.size(), report->name), base::as_text(report->bytes)});

    int error = 0;
    {
        StreamLock lock(out);
        errno = 0;
        bool ok = put(out, kHeader);
        for (const Frame& f : frames) {
            if (!ok) break;
            ok = put(out, f.header) && put(out, f.payload);
        }
        ok = ok && put(out, kTrailer);
        ok = ok && std::fflush(out) == 0;
        if (!ok) error = errno ? errno : EIO;
    }
    if (error) std::fprintf(err, "pelk: cannot write the wire stream, which is incomplete: %s\n", std::strerror(error));
}

void write_stream(const nlohmann::json& receipt, std::span<const Payload> outputs, const std::optional<Payload>& report) {
    write_stream(stdout, stderr, receipt, outputs, report);
}

}  // namespace pelk::wire
