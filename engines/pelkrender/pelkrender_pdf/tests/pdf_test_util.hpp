#pragma once
// Helpers of the PDF writer tests: inflating streams and finding objects.
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace pdf_test {

inline std::string inflate(std::string_view data) {
    std::string out;
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    char buf[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = ::inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    }
    inflateEnd(&z);
    return out;
}

// The text of object `n` ("n 0 obj\n" up to "\nendobj"), or nothing.
inline std::optional<std::string> object_text(std::string_view file, std::uint64_t n) {
    const std::string head = std::to_string(n) + " 0 obj\n";
    std::size_t at = 0;
    while (true) {
        at = file.find(head, at);
        if (at == std::string_view::npos) return std::nullopt;
        if (at == 0 || file[at - 1] == '\n') break;
        at += head.size();
    }
    const std::size_t body = at + head.size();
    const std::size_t end = file.find("\nendobj", body);
    return std::string(file.substr(body, end - body));
}

// The decompressed data of a stream object body.
inline std::string stream_data(std::string_view body) {
    const std::size_t start = body.find("stream\n") + 7;
    const std::size_t end = body.rfind("\nendstream");
    return inflate(body.substr(start, end - start));
}

inline std::string text(const base::Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace pdf_test
