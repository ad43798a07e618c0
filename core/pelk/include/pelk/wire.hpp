#pragma once
// The wire stream: a request's receipt, output documents and optional report
// framed on standard output ("PELKWIRE/1").
//
//   PELKWIRE/1\n
//   receipt {length} -\n{receipt JSON}
//   output {length} {name}\n{bytes}       (one per output, in order)
//   report {length} {name}\n{bytes}       (when there is a report)
//   end\n
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/bytes.hpp"

namespace pelk::wire {

inline constexpr std::string_view kHeader = "PELKWIRE/1\n";
inline constexpr std::string_view kTrailer = "end\n";

// A named payload; both borrowed from the caller.
struct Payload {
    std::string_view name;
    base::ByteView bytes;
};

// A name may be written in a frame header only when it holds no line feed and
// no carriage return (either would end the header line early).
bool is_frame_name(std::string_view name);

// Writes the whole stream to standard output under its lock. A write failure
// leaves the stream without its trailer and is reported on standard error as
// "pelk: cannot write the wire stream, which is incomplete: {}". A name that
// cannot be framed is reported there too, and then nothing is written.
void write_stream(const nlohmann::json& receipt, std::span<const Payload> outputs,
                  const std::optional<Payload>& report);
// The same on given streams.
void write_stream(std::FILE* out, std::FILE* err, const nlohmann::json& receipt, std::span<const Payload> outputs,
                  const std::optional<Payload>& report);

}  // namespace pelk::wire
