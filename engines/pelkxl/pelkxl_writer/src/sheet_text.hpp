#pragma once
// Small appenders of the worksheet writers: decimal digits and A1 references
// written straight into the part buffer.
#include <cstdint>
#include <string>

namespace pelkxl_writer::sheet_text {

inline void append_uint(std::string& out, std::uint64_t v) {
    char buf[20];
    char* p = buf + sizeof buf;
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    out.append(p, std::size_t(buf + sizeof buf - p));
}

// Column letters then row digits; the column is at least 1.
inline void append_a1(std::string& out, std::uint32_t row, std::uint32_t column) {
    char buf[32];
    char* p = buf + sizeof buf;
    std::uint32_t r = row;
    do {
        *--p = char('0' + r % 10);
        r /= 10;
    } while (r != 0);
    std::uint64_t c = column;
    while (c > 0) {
        --c;
        *--p = char('A' + c % 26);
        c /= 26;
    }
    out.append(p, std::size_t(buf + sizeof buf - p));
}

}  // namespace pelkxl_writer::sheet_text
