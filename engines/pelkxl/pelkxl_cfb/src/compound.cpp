#include "pelkxl_cfb/compound.hpp"

#include <algorithm>

namespace pelkxl_cfb::compound {

namespace cfb = base::cfb;

std::expected<base::Bytes, Error> read_stream(base::ByteView bytes, std::string_view path) {
    auto reader = cfb::Reader::open(bytes);
    if (!reader) return std::unexpected(std::move(reader.error()));
    return reader->read_stream(path);
}

std::expected<std::vector<CfbStream>, Error> list_streams(base::ByteView bytes) {
    auto reader = cfb::Reader::open(bytes);
    if (!reader) return std::unexpected(std::move(reader.error()));
    auto entries = reader->walk();
    if (!entries) return std::unexpected(std::move(entries.error()));
    std::vector<CfbStream> out;
    for (auto& e : *entries)
        if (e.type == cfb::EntryType::Stream) out.push_back({std::move(e.path.text), e.size});
    std::stable_sort(out.begin(), out.end(), [](const CfbStream& a, const CfbStream& b) { return a.path < b.path; });
    return out;
}

std::expected<base::Bytes, Error> read_workbook_stream(base::ByteView bytes) {
    if (auto workbook = read_stream(bytes, "/Workbook")) return workbook;
    return read_stream(bytes, "/Book");
}

std::expected<base::Bytes, Error> read_compound_stream(const cfb::File& file, std::string_view path) {
    return file.read_stream(path);
}

std::expected<void, Error> write_compound_stream(cfb::File& file, std::string_view path, base::ByteView data) {
    if (!file.exists(path))
        if (auto created = file.create_stream(path, cfb::CreateMode::Replace); !created) return created;
    return file.write_stream(path, data);
}

std::expected<void, Error> create_compound_stream(cfb::File& file, std::string_view path, base::ByteView data) {
    if (auto created = file.create_stream(path, cfb::CreateMode::FailIfExists); !created) return created;
    return file.write_stream(path, data);
}

}  // namespace pelkxl_cfb::compound
