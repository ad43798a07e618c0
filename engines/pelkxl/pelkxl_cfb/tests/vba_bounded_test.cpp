#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_cfb/ovba.hpp"
#include "pelkxl_cfb/vba/io.hpp"
#include "vba_fixture.hpp"

namespace io = pelkxl_cfb::vba::io;
namespace model = pelkxl_cfb::vba::model;
namespace cfb = base::cfb;
using namespace vba_fixture;

namespace {

constexpr const char* kChainError = "Invalid VBA directory chain or more than 8192 directory slots";

void set32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<Byte>(v >> (8 * i));
}

// 2 MiB of 512-byte sectors: 17 FAT sectors, then a directory chain of
// `chain` sectors (its last pointing back to its first when `loop`).
Bytes raw_directory(std::size_t chain, bool loop) {
    Bytes b(std::size_t{2} << 20, 0);
    b[30] = 9;
    constexpr std::uint32_t kFats = 17;
    set32(b, 44, kFats);
    set32(b, 48, kFats);
    set32(b, 68, 0xFFFFFFFE);
    for (std::uint32_t i = 0; i < 109; ++i) set32(b, 76 + 4 * i, i < kFats ? i : 0xFFFFFFFF);
    auto fat = [&](std::uint32_t n, std::uint32_t v) { set32(b, 512 * (1 + n / 128) + 4 * (n % 128), v); };
    for (std::uint32_t i = 0; i < kFats; ++i) fat(i, 0xFFFFFFFD);
    for (std::uint32_t k = 0; k < chain; ++k) {
        const std::uint32_t s = kFats + k;
        fat(s, k + 1 < chain ? s + 1 : (loop ? kFats : 0xFFFFFFFE));
    }
    return b;
}

std::string error_of(const std::expected<io::BoundedProject, pelkxl_cfb::vba::Error>& r) {
    return r ? std::string() : r.error().message;
}

// A project with more entries added through the compound-file layer.
Bytes project_with(const std::function<void(cfb::File&)>& change, const ProjectSpec& spec = {}) {
    auto file = cfb::File::open(project(spec));
    EXPECT_TRUE(file);
    change(*file);
    return file->take_bytes();
}

}  // namespace

TEST(VbaBounded, HeaderAndDirectoryChain) {
    Bytes good = project();
    ASSERT_TRUE(io::open_bounded_vba_project(good)) << io::open_bounded_vba_project(good).error().to_string();
    Bytes shift10 = good;
    shift10[30] = 10;
    Bytes many_fats = good;
    set32(many_fats, 44, static_cast<std::uint32_t>(good.size() / 512));
    Bytes many_difats = good;
    set32(many_difats, 72, static_cast<std::uint32_t>(good.size() / 512));
    struct Case {
        const char* what;
        Bytes bytes;
        bool chain_error;
    };
    const std::vector<Case> cases = {
        {"31 bytes", Bytes(good.begin(), good.begin() + 31), true},
        {"sector shift 10", shift10, true},
        {"FAT count beyond the input", many_fats, true},
        {"DIFAT count beyond the input", many_difats, true},
        {"2,049 directory sectors", raw_directory(2049, false), true},
        {"looping chain", raw_directory(4, true), true},
        {"2,048 directory sectors", raw_directory(2048, false), false},
    };
    for (const auto& c : cases) {
        auto r = io::open_bounded_vba_project(c.bytes);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().message == kChainError, c.chain_error) << c.what << ": " << r.error().message;
    }
}

TEST(VbaBounded, PathsInventoryAndMetadata) {
    auto nested = [](std::size_t depth) {
        return project_with([depth](cfb::File& f) {
            std::string path;
            for (std::size_t i = 0; i < depth; ++i) {
                path += "/S";
                ASSERT_TRUE(f.create_storage(path));
            }
        });
    };
    EXPECT_EQ(error_of(io::open_bounded_vba_project(nested(31))), "");
    EXPECT_EQ(error_of(io::open_bounded_vba_project(nested(32))),
              "VBA compound paths exceed 32 components or 1 MiB in total");

    // Metadata streams of 2 MiB pass and one byte more fails, measured before
    // anything is read (/VBA/dir: a container padded after its last chunk is
    // refused later, by decompression; here only its size matters).
    auto sized = [](std::string path, std::size_t size) {
        return project_with([&](cfb::File& f) {
            Bytes data(size, ' ');
            if (path == "/VBA/dir") data[0] = 0x7F;
            ASSERT_TRUE(f.write_stream(path, data));
        });
    };
    const std::string metadata = "VBA project metadata exceeds its size limit";
    for (const char* path : {"/PROJECT", "/PROJECTwm", "/VBA/dir"}) {
        const std::string at_limit = error_of(io::open_bounded_vba_project(sized(path, 2 << 20)));
        EXPECT_NE(at_limit, metadata) << path;
        EXPECT_EQ(error_of(io::open_bounded_vba_project(sized(path, (2 << 20) + 1))), metadata) << path;
    }
    EXPECT_EQ(error_of(io::open_bounded_vba_project(sized("/PROJECTwm", 2 << 20))), "");
    ProjectSpec no_wm;
    no_wm.project_wm = false;
    EXPECT_EQ(error_of(io::open_bounded_vba_project(project(no_wm))), "");
    auto no_project = io::open_bounded_vba_project(project_with([](cfb::File& f) { ASSERT_TRUE(f.remove_stream("/PROJECT")); }));
    ASSERT_FALSE(no_project);
    EXPECT_EQ(no_project.error().kind, pelkxl_cfb::vba::ErrorKind::Container);
    EXPECT_EQ(no_project.error().container_kind, cfb::ErrorKind::NotFound);
}

TEST(VbaBounded, InventoryLimits) {
    auto entry = [](std::string path, std::size_t depth, cfb::EntryType type, std::uint64_t size) {
        cfb::Entry e;
        e.path.text = std::move(path);
        e.path.names.assign(depth, u"S");
        e.type = type;
        e.size = size;
        return e;
    };
    auto root = entry("/", 0, cfb::EntryType::Root, 0);
    auto many = [&](std::size_t total) {
        std::vector<cfb::Entry> v{root};
        for (std::size_t i = 1; i < total; ++i) v.push_back(entry("/E", 1, cfb::EntryType::Stream, 0));
        return v;
    };
    const std::string paths = "VBA compound paths exceed 32 components or 1 MiB in total";
    const std::string inventory = "VBA compound-file inventory exceeds its size limit";
    const std::string long_path(std::size_t{1} << 19, 'p');
    struct Case {
        const char* what;
        std::vector<cfb::Entry> entries;
        std::size_t input_length;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"8,192 entries", many(8192), 1000, ""},
        {"8,193 entries", many(8193), 1000, inventory},
        {"31 levels below the root", {root, entry("/S", 31, cfb::EntryType::Storage, 0)}, 1000, ""},
        {"32 levels below the root", {root, entry("/S", 32, cfb::EntryType::Storage, 0)}, 1000, paths},
        {"paths of 1 MiB", {root, entry("/", 1, cfb::EntryType::Stream, 0), entry(long_path, 1, cfb::EntryType::Stream, 0), entry(long_path.substr(2), 1, cfb::EntryType::Stream, 0)}, 1000, ""},
        {"paths over 1 MiB", {root, entry(long_path, 1, cfb::EntryType::Stream, 0), entry(long_path, 1, cfb::EntryType::Stream, 0)}, 1000, paths},
        {"streams as large as the input", {root, entry("/A", 1, cfb::EntryType::Stream, 600), entry("/B", 1, cfb::EntryType::Stream, 400)}, 1000, ""},
        {"streams larger than the input", {root, entry("/A", 1, cfb::EntryType::Stream, 600), entry("/B", 1, cfb::EntryType::Stream, 401)}, 1000, inventory},
        {"sizes that would overflow", {root, entry("/A", 1, cfb::EntryType::Stream, ~std::uint64_t{0}), entry("/B", 1, cfb::EntryType::Stream, 2)}, 1000, inventory},
    };
    for (const auto& c : cases) {
        auto r = io::check_compound_inventory(c.entries, c.input_length);
        EXPECT_EQ(r ? std::string() : r.error().message, c.error) << c.what;
    }
}

TEST(VbaBounded, DirStreamOutputLimit) {
    // A dir stream of 2 MiB + 1 decompressed bytes.
    Bytes big = information();
    big.resize((2 << 20) + 1, 0);
    auto over = project_with([&](cfb::File& f) {
        ASSERT_TRUE(f.write_stream("/VBA/dir", pelkxl_cfb::ovba::compress_ovba_stream(big)));
    });
    EXPECT_EQ(error_of(io::open_bounded_vba_project(over)), "OVBA decompressed output exceeds 2097152 byte limit");
}

TEST(VbaBounded, SignatureStreams) {
    Bytes bytes = project_with([](cfb::File& f) {
        ASSERT_TRUE(f.create_stream("/VBA/_vba_project_signature", cfb::CreateMode::FailIfExists));
        ASSERT_TRUE(f.create_storage("/_VBA_PROJECT_SIGNATURE_V3"));
        ASSERT_TRUE(f.create_stream("/_VBA_PROJECT_SIGNATURE_AGILE", cfb::CreateMode::FailIfExists));
    });
    auto opened = io::open_bounded_vba_project(bytes);
    ASSERT_TRUE(opened);
    auto found = io::find_signature_streams(opened->file);
    ASSERT_TRUE(found);
    std::sort(found->begin(), found->end());
    EXPECT_EQ(*found, (std::vector<std::string>{"/VBA/_vba_project_signature", "/_VBA_PROJECT_SIGNATURE_AGILE"}));
}

TEST(VbaBounded, ModuleIdentities) {
    auto check = [](const std::vector<Bytes>& blocks, std::size_t count) {
        auto r = io::check_module_identities(dir_stream(blocks, static_cast<std::uint16_t>(count)), count);
        return r ? std::string() : r.error().message;
    };
    auto block = [](std::string name, std::string stream, std::string name_u, std::string stream_u) {
        Bytes b;
        rec(b, 0x0019, text(name));
        if (!name_u.empty()) rec(b, 0x0047, base::to_bytes(name_u));
        rec(b, 0x001A, text(stream));
        rec(b, 0x0032, base::to_bytes(stream_u));
        rec(b, 0x0031, u32(0));
        rec(b, 0x002B, {});
        return b;
    };
    const Bytes foo = module_block({"Foo", "Foo"});
    struct Case {
        const char* what;
        std::vector<Bytes> blocks;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"name and stream agree", {foo}, ""},
        {"two modules", {foo, module_block({"Bar", "Bar"})}, ""},
        {"stream named like another module", {module_block({"Foo", "A"}), module_block({"Bar", "FOO"})},
         "Ambiguous VBA module or stream name"},
        {"names in two cases", {foo, module_block({"FOO", "X"})}, "Ambiguous VBA module or stream name"},
        {"stream ..", {module_block({"Foo", ".."})}, "Ambiguous VBA module identity"},
        {"stream .", {module_block({"Foo", "."})}, "Ambiguous VBA module identity"},
        {"stream with slash", {module_block({"Foo", "a/b"})}, "Ambiguous VBA module identity"},
        {"stream with backslash", {module_block({"Foo", "a\\b"})}, "Ambiguous VBA module identity"},
        {"empty stream", {block("Foo", "", "", "")}, "Ambiguous VBA module identity"},
        {"empty name", {block("", "S", "", base::to_string(utf16("S")))}, "Ambiguous VBA module identity"},
        {"stream with NUL", {block("Foo", std::string("a\0b", 3), "", base::to_string(utf16(std::string("a\0b", 3))))},
         "Ambiguous VBA module identity"},
        {"unicode name differs", {block("Foo", "Foo", base::to_string(utf16("Bar")), base::to_string(utf16("Foo")))},
         "Ambiguous VBA module identity"},
        {"unicode stream differs in case only", {block("Foo", "Foo", "", base::to_string(utf16("FOO")))}, ""},
        {"unicode stream differs", {block("Foo", "Foo", "", base::to_string(utf16("Fox")))},
         "Ambiguous VBA module identity"},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.blocks, c.blocks.size()), c.error) << c.what;
    // Full upper case: the code-page name "Straße" (1252) and the Unicode "STRASSE".
    Bytes strasse;
    rec(strasse, 0x0019, Bytes{'S', 't', 'r', 'a', 0xDF, 'e'});
    rec(strasse, 0x0047, utf16("STRASSE"));
    rec(strasse, 0x001A, text("S1"));
    rec(strasse, 0x0032, utf16("S1"));
    rec(strasse, 0x0031, u32(0));
    rec(strasse, 0x002B, {});
    EXPECT_EQ(check({strasse}, 1), "");
    // Irregular modules are refused.
    Bytes twice = module_block({"Foo", "Foo"});
    twice.resize(twice.size() - 6);
    rec(twice, 0x0021, {});
    rec(twice, 0x002B, {});
    EXPECT_EQ(check({twice}, 1), "Ambiguous VBA module identity");

    EXPECT_EQ(check({foo}, 2048), "missing MODULENAME record");
    EXPECT_EQ(check({foo}, 2049), "VBA project contains too many modules");
}

TEST(VbaBounded, ModuleSourceLimits) {
    const std::string exact(1000, 'x');
    ProjectSpec spec;
    spec.modules = {{"A", "A", false, 0}, {"B", "B", false, 5}, {"C", "C", false, 0}};
    spec.sources = {exact, exact + "y", std::string(600, '\xE9')};  // é: two UTF-8 bytes each
    auto opened = io::open_bounded_vba_project(project(spec));
    ASSERT_TRUE(opened) << opened.error().to_string();
    auto records = io::check_module_identities(opened->dir, 3);
    ASSERT_TRUE(records) << records.error().to_string();
    auto read = [&](std::size_t i, std::size_t limit) {
        return io::read_bounded_module_source(opened->file, (*records)[i], opened->code_page, limit);
    };
    EXPECT_EQ(read(0, 1000).value(), exact);
    EXPECT_EQ(read(1, 1001).value(), exact + "y");  // after a 5-byte cache
    EXPECT_EQ(read(1, 1000).error().message, "OVBA decompressed output exceeds 1000 byte limit");
    EXPECT_EQ(read(2, 1000).error().message, "Decoded VBA source exceeds its size limit");
    EXPECT_EQ(read(2, 1200).value().size(), 1200u);

    model::VbaModuleRecord far = (*records)[0];
    far.text_offset = 100000;
    auto r = io::read_bounded_module_source(opened->file, far, opened->code_page, 1000);
    EXPECT_EQ(r.error().message, "VBA module source offset exceeds its stream length");
    model::VbaModuleRecord missing = (*records)[0];
    missing.stream_name = "Nope";
    EXPECT_EQ(io::read_bounded_module_source(opened->file, missing, opened->code_page, 1000).error().kind,
              pelkxl_cfb::vba::ErrorKind::Container);
}
