// Runs an edit sequence, taken from the input, on a compound file (the rest of
// the input when it opens, else a new file), keeps a model of every stream's
// content, and checks the flushed file against it after a strict reopen and
// after a rebuild.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "base/ascii.hpp"
#include "base/cfb.hpp"
#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_cfb/vba/io.hpp"

namespace {

namespace cfb = base::cfb;

const char* const kStreams[] = {"/a", "/A", "/Book", "/S/x", "/s/X", "/S/T/deep", "/T", "/\x05Info"};
const char* const kStorages[] = {"/S", "/S/T", "/T"};

std::string key(const std::string& path) { return base::ascii::to_upper(path); }

struct Input {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    std::size_t ops = in.byte() % 24;
    std::size_t script = std::min<std::size_t>(size - in.n + ops * 4, size);
    base::ByteView rest(data + script, size - script);

    std::map<std::string, base::Bytes> model;  // upper-case path -> content
    std::map<std::string, bool> storages;
    std::expected<cfb::File, cfb::Error> file = cfb::File::open(base::Bytes(rest.begin(), rest.end()),
                                                                {cfb::Validation::Strict, [] { return cfb::FileTime{5}; }});
    bool known = true;
    bool lenient = false;
    std::set<std::string> seen;
    if (file) {
        auto walked = file->walk();
        if (!walked) return 0;
        for (const auto& e : *walked) {
            // Names that compare equal beyond ASCII, or that a path cannot
            // carry, make the model inexact.
            for (const auto& name : e.path.names) {
                if (name.empty()) known = false;
                for (char16_t c : name)
                    if (c >= 0x80 || c == u'/' || c == u'\\' || c == u':' || c == u'!') known = false;
            }
            if (e.type != cfb::EntryType::Root && !seen.insert(key(e.path.text)).second) known = false;
            if (e.type == cfb::EntryType::Storage) storages[key(e.path.text)] = true;
            if (e.type != cfb::EntryType::Stream) continue;
            auto content = file->read_stream(e.path.text);
            if (!content || e.path.replaced) known = false;
            if (content) model[key(e.path.text)] = *content;
        }
    } else if (auto loose = cfb::File::open(base::Bytes(rest.begin(), rest.end())); loose && rest.size() % 3 == 0) {
        // A file that opens only leniently is edited too; nothing is known
        // about its content and it need not reopen strictly.
        file = std::move(loose);
        known = false;
        lenient = true;
    } else {
        file = cfb::File::create(rest.size() % 2 ? 4 : 3, [] { return cfb::FileTime{5}; });
        if (!file) __builtin_trap();
    }

    for (std::size_t i = 0; i < ops; ++i) {
        std::uint8_t op = in.byte();
        std::string path = kStreams[in.byte() % std::size(kStreams)];
        std::size_t len = (static_cast<std::size_t>(in.byte()) << 7) + in.byte() % 128;  // up to ~32 KB
        base::Bytes content(len, static_cast<base::Byte>(op ^ i));
        switch (op % 6) {
            case 0: {
                auto ok = pelkxl_cfb::compound::write_compound_stream(*file, path, content);
                if (ok) model[key(path)] = content;
                break;
            }
            case 1: {
                auto ok = pelkxl_cfb::compound::create_compound_stream(*file, path, content);
                if (ok) {
                    if (model.count(key(path))) __builtin_trap();  // created over an existing stream
                    model[key(path)] = content;
                }
                break;
            }
            case 2:
                if (file->remove_stream(path)) model.erase(key(path));
                break;
            case 3: {
                std::string storage = kStorages[in.byte() % std::size(kStorages)];
                if (file->create_storage(storage)) storages[key(storage)] = true;
                break;
            }
            case 4:
                if (file->truncate_stream(path)) model[key(path)].clear();
                break;
            case 5:
                (void)file->set_state_bits(path, static_cast<std::uint32_t>(len));
                (void)file->set_modified(path, len);
                break;
        }
    }

    base::Bytes out = file->take_bytes();
    auto check = [&](const base::Bytes& bytes) {
        auto reopened = cfb::Reader::open(base::ByteView(bytes), lenient ? cfb::Validation::Lenient : cfb::Validation::Strict);
        if (!reopened) {
            if (lenient) return;
            __builtin_trap();
        }
        if (!known) return;
        auto list = pelkxl_cfb::compound::list_streams(bytes);
        if (!list || list->size() != model.size()) __builtin_trap();
        for (const auto& s : *list) {
            auto content = reopened->read_stream(s.path);
            auto it = model.find(key(s.path));
            if (!content || it == model.end() || *content != it->second) __builtin_trap();
        }
    };
    check(out);
    auto rebuilt = pelkxl_cfb::vba::io::rebuild_compound_file(out);
    if (known && !rebuilt) __builtin_trap();
    if (rebuilt) check(*rebuilt);
    return 0;
}
