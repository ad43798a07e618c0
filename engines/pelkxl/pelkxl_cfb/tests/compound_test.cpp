#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cfb.hpp"
#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_cfb/vba/io.hpp"

namespace cfb = base::cfb;
namespace compound = pelkxl_cfb::compound;
using base::Byte;
using base::Bytes;
using base::ByteView;

namespace {

Bytes pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<Byte>((i * 37 + seed * 11) & 0xFF);
    return b;
}

struct Spec {
    std::string path;
    bool storage = false;
    Bytes data;
};

Bytes make(int version, const std::vector<Spec>& specs) {
    auto file = cfb::File::create(version, [] { return cfb::FileTime{1}; });
    EXPECT_TRUE(file);
    for (const auto& s : specs) {
        if (s.storage) {
            EXPECT_TRUE(file->create_storage(s.path)) << s.path;
        } else {
            EXPECT_TRUE(compound::create_compound_stream(*file, s.path, s.data)) << s.path;
        }
    }
    return file->take_bytes();
}

std::vector<std::string> paths(const std::vector<compound::CfbStream>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.path);
    return out;
}

}  // namespace

TEST(Compound, ListStreamsSortsPathsByteForByte) {
    Bytes bytes = make(3, {{"/b", false, pattern(5, 1)},
                           {"/VBA", true, {}},
                           {"/VBA/dir", false, pattern(9, 2)},
                           {"/VBA/Sheet1", false, {}},
                           {"/A", false, pattern(5000, 3)}});
    auto list = compound::list_streams(bytes);
    ASSERT_TRUE(list);
    EXPECT_EQ(paths(*list), (std::vector<std::string>{"/A", "/VBA/Sheet1", "/VBA/dir", "/b"}));
    EXPECT_EQ((*list)[0].size, 5000u);
    EXPECT_EQ((*list)[1].size, 0u);
    EXPECT_EQ((*list)[2].size, 9u);

    auto empty = compound::list_streams(make(4, {}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(Compound, WorkbookStreamFallsBackToBook) {
    struct Case {
        std::vector<Spec> specs;
        bool ok;
        Bytes want;
        std::string error;
    } cases[] = {
        {{{"/Workbook", false, pattern(10, 1)}, {"/Book", false, pattern(10, 2)}}, true, pattern(10, 1), ""},
        {{{"/Book", false, pattern(6000, 2)}}, true, pattern(6000, 2), ""},
        {{{"/workbook", false, pattern(4, 3)}}, true, pattern(4, 3), ""},  // names compare without case
        {{{"/Workbook", true, {}}, {"/Book", false, pattern(3, 4)}}, true, pattern(3, 4), ""},
        {{{"/Other", false, pattern(4, 3)}}, false, {}, "No such stream: /Book"},
        {{{"/Book", true, {}}}, false, {}, "Not a stream: /Book"},
    };
    for (const auto& c : cases) {
        Bytes bytes = make(3, c.specs);
        auto got = compound::read_workbook_stream(bytes);
        ASSERT_EQ(got.has_value(), c.ok) << c.error;
        if (c.ok)
            EXPECT_EQ(*got, c.want);
        else
            EXPECT_EQ(got.error().message, c.error);
    }
}

TEST(Compound, BytesThatAreNotACompoundFileFailEveryRead) {
    const std::vector<Bytes> inputs = {{}, base::to_bytes("PK\x03\x04 not a compound file"), Bytes(4096, 0xD0)};
    for (const auto& bytes : inputs) {
        auto a = compound::read_stream(bytes, "/Workbook");
        auto b = compound::list_streams(bytes);
        auto c = compound::read_workbook_stream(bytes);
        ASSERT_FALSE(a);
        ASSERT_FALSE(b);
        ASSERT_FALSE(c);
        EXPECT_EQ(a.error().kind, cfb::ErrorKind::Invalid);
        EXPECT_EQ(c.error().message.rfind("Invalid CFB file: ", 0), 0u);
    }
}

TEST(Compound, ReadStreamErrors) {
    Bytes bytes = make(3, {{"/VBA", true, {}}, {"/VBA/dir", false, pattern(3, 1)}});
    EXPECT_EQ(compound::read_stream(bytes, "/VBA").error().message, "Not a stream: /VBA");
    EXPECT_EQ(compound::read_stream(bytes, "/VBA/nope").error().message, "No such stream: /VBA/nope");
    EXPECT_EQ(compound::read_stream(bytes, "/VBA/nope").error().kind, cfb::ErrorKind::NotFound);
    EXPECT_EQ(*compound::read_stream(bytes, "/VBA/dir"), pattern(3, 1));
}

TEST(Compound, WriteCompoundStreamReplacesWholeContent) {
    struct Case {
        std::size_t before, after;
    } cases[] = {{3000, 7}, {3000, 0}, {7, 3000}, {100, 10000}, {10000, 100}, {0, 5}, {4096, 4095}};
    for (int version : {3, 4}) {
        for (const auto& c : cases) {
            Bytes bytes = make(version, {{"/s", false, pattern(c.before, 1)}, {"/other", false, pattern(500, 2)}});
            auto file = cfb::File::open(std::move(bytes));
            ASSERT_TRUE(file);
            ASSERT_TRUE(compound::write_compound_stream(*file, "/s", pattern(c.after, 3)));
            EXPECT_EQ(*compound::read_compound_stream(*file, "/s"), pattern(c.after, 3));
            Bytes out = file->take_bytes();
            auto list = compound::list_streams(out);
            ASSERT_TRUE(list);
            EXPECT_EQ((*list)[1].size, c.after);
            EXPECT_EQ(*compound::read_stream(out, "/s"), pattern(c.after, 3));
            EXPECT_EQ(*compound::read_stream(out, "/other"), pattern(500, 2));
        }
    }
    // A missing stream is created.
    auto file = cfb::File::create(3);
    ASSERT_TRUE(compound::write_compound_stream(*file, "/new", pattern(20, 1)));
    EXPECT_EQ(*compound::read_compound_stream(*file, "/new"), pattern(20, 1));
}

TEST(Compound, CreateCompoundStreamRefusesAnExistingPath) {
    auto file = cfb::File::create(3);
    ASSERT_TRUE(compound::create_compound_stream(*file, "/s", pattern(3000, 1)));
    auto again = compound::create_compound_stream(*file, "/S", pattern(7, 2));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, cfb::ErrorKind::Exists);
    EXPECT_EQ(*compound::read_compound_stream(*file, "/s"), pattern(3000, 1));
}

namespace {

cfb::Clsid clsid(Byte seed) {
    cfb::Clsid c{};
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<Byte>(seed + i);
    return c;
}

}  // namespace

TEST(Rebuild, KeepsContentAndPropertiesAndCreatesStoragesFirst) {
    for (int version : {3, 4}) {
        auto file = cfb::File::create(version);
        ASSERT_TRUE(file);
        // Streams first, storages later: the rebuild must reorder.
        ASSERT_TRUE(compound::create_compound_stream(*file, "/PROJECT", pattern(300, 1)));
        ASSERT_TRUE(compound::create_compound_stream(*file, "/drop1", pattern(9000, 2)));
        ASSERT_TRUE(file->create_storage("/VBA"));
        ASSERT_TRUE(compound::create_compound_stream(*file, "/VBA/dir", pattern(5000, 3)));
        ASSERT_TRUE(compound::create_compound_stream(*file, "/VBA/drop2", pattern(100, 4)));
        ASSERT_TRUE(file->create_storage("/VBA/Designer"));
        ASSERT_TRUE(compound::create_compound_stream(*file, "/VBA/Designer/\x03VBFrame", pattern(70, 5)));
        ASSERT_TRUE(file->set_clsid("/", clsid(1)));
        ASSERT_TRUE(file->set_clsid("/VBA", clsid(2)));
        ASSERT_TRUE(file->set_clsid("/VBA/Designer", clsid(3)));
        ASSERT_TRUE(file->set_state_bits("/VBA", 0x11));
        ASSERT_TRUE(file->set_state_bits("/PROJECT", 0x22));
        ASSERT_TRUE(file->set_created("/VBA", 1000));
        ASSERT_TRUE(file->set_modified("/VBA", 2000));
        ASSERT_TRUE(file->set_modified("/", 3000));
        ASSERT_TRUE(file->set_created("/VBA/Designer", 4000));
        ASSERT_TRUE(file->remove_stream("/drop1"));
        ASSERT_TRUE(file->remove_stream("/VBA/drop2"));
        Bytes edited = file->take_bytes();
        auto before = cfb::Reader::open(ByteView(edited));
        ASSERT_TRUE(before);
        auto before_entries = *before->walk();

        auto rebuilt = pelkxl_cfb::vba::io::rebuild_compound_file(edited);
        ASSERT_TRUE(rebuilt) << rebuilt.error().message;
        auto after = cfb::Reader::open(ByteView(*rebuilt), cfb::Validation::Strict);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->major_version(), version);
        auto after_entries = *after->walk();
        ASSERT_EQ(after_entries.size(), before_entries.size());
        std::uint32_t last_storage = 0, first_stream = UINT32_MAX;
        for (const auto& b : before_entries) {
            auto a = after->entry(b.path.text);
            ASSERT_TRUE(a) << b.path.text;
            EXPECT_EQ(a->type, b.type);
            EXPECT_EQ(a->clsid, b.clsid) << b.path.text;
            EXPECT_EQ(a->state_bits, b.state_bits) << b.path.text;
            EXPECT_EQ(a->created, b.created) << b.path.text;
            EXPECT_EQ(a->modified, b.modified) << b.path.text;
            if (b.type == cfb::EntryType::Stream) {
                EXPECT_EQ(*after->read_stream(b.path.text), *before->read_stream(b.path.text));
                first_stream = std::min(first_stream, a->id);
            } else {
                last_storage = std::max(last_storage, a->id);
            }
        }
        EXPECT_LT(last_storage, first_stream);  // storages took the first slots

        // No larger than a fresh file with the same content.
        auto fresh = cfb::File::create(version);
        ASSERT_TRUE(fresh->create_storage("/VBA"));
        ASSERT_TRUE(fresh->create_storage("/VBA/Designer"));
        for (const auto& b : before_entries)
            if (b.type == cfb::EntryType::Stream) {
                ASSERT_TRUE(compound::create_compound_stream(*fresh, b.path.text, *before->read_stream(b.path.text)));
            }
        EXPECT_LE(rebuilt->size(), fresh->take_bytes().size());
        EXPECT_LT(rebuilt->size(), edited.size());
    }
}

TEST(Rebuild, RefusesBadInputAndTwoEntriesAtOnePath) {
    auto bad = pelkxl_cfb::vba::io::rebuild_compound_file(base::to_bytes("no"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, cfb::ErrorKind::Invalid);

    // Rename one stream so that two siblings share a name in another case.
    Bytes bytes = make(3, {{"/ab", false, pattern(5, 1)}, {"/cd", false, pattern(6, 2)}});
    auto r = cfb::Reader::open(ByteView(bytes));
    std::uint32_t id = r->entry("/cd")->id;
    std::size_t at = 1024 + 128 * id;  // sector 1 is the directory in a new file
    bytes[at] = 'A';
    bytes[at + 2] = 'B';
    auto twice = pelkxl_cfb::vba::io::rebuild_compound_file(bytes);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().kind, cfb::ErrorKind::Exists);
}
