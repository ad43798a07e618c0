#include <algorithm>
// Errors, names and paths of compound files, and the read-only view.
#include <chrono>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "base/ascii.hpp"
#include "base/cfb.hpp"
#include "base/utf8.hpp"
#include "cfb_image.hpp"

namespace base::cfb {

Error Error::not_found(std::string_view path) { return {ErrorKind::NotFound, fmt::format("No such stream: {}", path)}; }
Error Error::not_a_stream(std::string_view path) {
    return {ErrorKind::NotAStream, fmt::format("Not a stream: {}", path)};
}
Error Error::exists(std::string_view path) { return {ErrorKind::Exists, fmt::format("Already exists: {}", path)}; }
Error Error::invalid(std::string_view detail) { return {ErrorKind::Invalid, fmt::format("Invalid CFB file: {}", detail)}; }
Error Error::invalid_path(std::string_view detail) {
    return {ErrorKind::Invalid, fmt::format("Invalid CFB path: {}", detail)};
}

FileTime system_now() {
    // 1601-01-01 to 1970-01-01 in 100-ns ticks.
    constexpr std::uint64_t kEpochDelta = 116444736000000000ULL;
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
    return kEpochDelta + static_cast<std::uint64_t>(ticks < 0 ? 0 : ticks);
}

namespace {

char16_t upper(char16_t c) {
    if (c < 0x80) return static_cast<char16_t>(ascii::to_upper(static_cast<char>(c)));
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    UChar32 u = u_toupper(static_cast<UChar32>(c));
    return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

}  // namespace

int compare_names(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = upper(a[i]);
        char16_t y = upper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::expected<Path, Error> parse_path(std::string_view text) {
    if (!utf8::valid(text)) return std::unexpected(Error::invalid_path("not UTF-8"));
    Path path;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t slash = text.find('/', pos);
        if (slash == std::string_view::npos) slash = text.size();
        std::string_view step = text.substr(pos, slash - pos);
        pos = slash + 1;
        if (step.empty()) continue;
        std::u16string name;
        std::size_t i = 0;
        while (i < step.size()) {
            char32_t c = *utf8::next(step, i);
            if (c >= 0x10000) {
                c -= 0x10000;
                name.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
                name.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
            } else {
                name.push_back(static_cast<char16_t>(c));
            }
        }
        if (name.size() > detail::kMaxNameUnits)
            return std::unexpected(Error::invalid_path(fmt::format("name longer than 31 UTF-16 units: {}", step)));
        path.text += '/';
        path.text += step;
        path.names.push_back(std::move(name));
    }
    if (path.text.empty()) path.text = "/";
    return path;
}

namespace detail {

void append_utf8(std::string& out, std::u16string_view name, bool& replaced) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
            replaced = true;
        }
        utf8::append(out, c);
    }
}

std::uint32_t Image::find_child(std::uint32_t storage, std::u16string_view name) const {
    const auto& kids = children[storage];
    if (storage < children_sorted.size() && children_sorted[storage]) {
        auto it = std::lower_bound(kids.begin(), kids.end(), name, [&](std::uint32_t c, std::u16string_view n) {
            return compare_names(dir[c].name, n) < 0;
        });
        return it != kids.end() && compare_names(dir[*it].name, name) == 0 ? *it : kNoStream;
    }
    for (std::uint32_t c : kids)
        if (compare_names(dir[c].name, name) == 0) return c;
    return kNoStream;
}

std::expected<std::uint32_t, Error> Image::resolve(const Path& path) const {
    std::uint32_t id = 0;
    for (const auto& name : path.names) {
        if (!is_storage(id)) return std::unexpected(Error::not_found(path.text));
        id = find_child(id, name);
        if (id == kNoStream) return std::unexpected(Error::not_found(path.text));
    }
    return id;
}

std::expected<Located, Error> Image::locate(std::string_view text) const {
    auto path = parse_path(text);
    if (!path) return std::unexpected(std::move(path.error()));
    auto id = resolve(*path);
    if (!id) return std::unexpected(std::move(id.error()));
    return Located{std::move(*path), *id};
}

std::expected<Located, Error> Image::locate_stream(std::string_view text) const {
    auto at = locate(text);
    if (at && dir[at->id].type != kTypeStream) return std::unexpected(Error::not_a_stream(at->path.text));
    return at;
}

Path Image::path_of(std::uint32_t id) const {
    std::vector<std::uint32_t> up;
    for (std::uint32_t at = id; at != 0 && at < parent.size() && up.size() <= dir.size(); at = parent[at]) up.push_back(at);
    Path path;
    for (auto it = up.rbegin(); it != up.rend(); ++it) {
        path.names.push_back(dir[*it].name);
        path.text += '/';
        append_utf8(path.text, dir[*it].name, path.replaced);
    }
    if (path.text.empty()) path.text = "/";
    return path;
}

Entry Image::entry_of(std::uint32_t id) const {
    const DirEntry& d = dir[id];
    Entry e;
    e.id = id;
    e.path = path_of(id);
    e.type = d.type == kTypeRoot ? EntryType::Root : d.type == kTypeStorage ? EntryType::Storage : EntryType::Stream;
    e.size = d.size;
    e.clsid = d.clsid;
    e.state_bits = d.state_bits;
    e.created = d.created;
    e.modified = d.modified;
    return e;
}

std::expected<std::vector<Entry>, Error> Image::walk(std::size_t input_length) const {
    // Paths repeat their parents' names: bound the names all paths hold together,
    // so a deep chain of storages cannot make the listing quadratic in memory.
    const std::uint64_t budget = input_length / 16 + 4096;
    std::uint64_t spent = 0;
    std::vector<Entry> out;
    out.push_back(entry_of(0));
    struct Frame {
        std::uint32_t storage;
        std::size_t next;
        Path path;
    };
    std::vector<Frame> stack;
    stack.push_back({0, 0, out.back().path});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= children[top.storage].size()) {
            stack.pop_back();
            continue;
        }
        std::uint32_t id = children[top.storage][top.next++];
        const DirEntry& d = dir[id];
        Entry e;
        e.id = id;
        e.path.names = top.path.names;
        e.path.names.push_back(d.name);
        e.path.replaced = top.path.replaced;
        e.path.text = top.path.text == "/" ? std::string() : top.path.text;
        e.path.text += '/';
        append_utf8(e.path.text, d.name, e.path.replaced);
        spent += e.path.names.size();
        if (spent > budget) return std::unexpected(Error::invalid("storages nest too deeply to list"));
        e.type = d.type == kTypeStorage ? EntryType::Storage : EntryType::Stream;
        e.size = d.size;
        e.clsid = d.clsid;
        e.state_bits = d.state_bits;
        e.created = d.created;
        e.modified = d.modified;
        out.push_back(std::move(e));
        if (d.type == kTypeStorage) stack.push_back({id, 0, out.back().path});
    }
    return out;
}

}  // namespace detail

Reader::Reader(ByteView bytes, std::unique_ptr<detail::Image> image) : bytes_(bytes), image_(std::move(image)) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

std::expected<Reader, Error> Reader::open(ByteView bytes, Validation validation) {
    auto image = detail::parse(bytes, validation);
    if (!image) return std::unexpected(std::move(image.error()));
    return Reader(bytes, std::move(*image));
}

int Reader::major_version() const { return image_->major_version; }

std::expected<std::vector<Entry>, Error> Reader::walk() const { return image_->walk(bytes_.size()); }

bool Reader::exists(std::string_view path) const { return entry(path).has_value(); }

std::expected<Entry, Error> Reader::entry(std::string_view text) const {
    auto at = image_->locate(text);
    if (!at) return std::unexpected(std::move(at.error()));
    return image_->entry_of(at->id);
}

std::expected<std::uint32_t, Error> Reader::open_stream(std::string_view text) const {
    auto at = image_->locate_stream(text);
    if (!at) return std::unexpected(std::move(at.error()));
    return at->id;
}

std::expected<std::size_t, Error> Reader::read_at(std::uint32_t id, std::uint64_t offset, std::span<Byte> out) const {
    return detail::read_at(bytes_, *image_, id, offset, out);
}

std::expected<Bytes, Error> Reader::read(std::uint32_t id) const { return detail::read_whole(bytes_, *image_, id); }

std::expected<Bytes, Error> Reader::read_stream(std::string_view path) const {
    auto id = open_stream(path);
    if (!id) return std::unexpected(std::move(id.error()));
    return read(*id);
}

}  // namespace base::cfb
