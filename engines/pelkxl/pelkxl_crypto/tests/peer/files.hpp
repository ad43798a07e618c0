#pragma once
// Whole-file reads and writes of the peer tests.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/bytes.hpp"

namespace peer_files {

inline base::Bytes read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return base::Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& p, const base::Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace peer_files
