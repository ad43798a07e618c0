#include <gtest/gtest.h>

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

cfb::File file_with(const std::vector<std::pair<std::string, Bytes>>& streams) {
    auto file = cfb::File::create(3, [] { return cfb::FileTime{1}; });
    EXPECT_TRUE(file);
    for (const auto& [path, data] : streams) {
        if (path.starts_with("/VBA/") && !file->exists("/VBA")) {
            EXPECT_TRUE(file->create_storage("/VBA"));
        }
        EXPECT_TRUE(pelkxl_cfb::compound::create_compound_stream(*file, path, data)) << path;
    }
    return std::move(*file);
}

std::string read_text(const cfb::File& file, std::string_view path) {
    auto b = file.read_stream(path);
    EXPECT_TRUE(b) << path;
    return b ? base::to_string(*b) : std::string();
}

}  // namespace

TEST(VbaProjectText, DeclareModule) {
    const std::string crlf =
        "ID=\"{1}\"\r\nDocument=Sheet1/&H00000000\r\nName=\"VBAProject\"\r\n\r\n[Workspace]\r\nSheet1=0, 0, 0, 0, C\r\n";
    std::string lf = crlf;
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    struct Case {
        const char* what;
        std::string before;
        std::string after;  // empty: fails with `error`
        std::string error;
    };
    const std::vector<Case> cases = {
        {"crlf", crlf,
         "ID=\"{1}\"\r\nDocument=Sheet1/&H00000000\r\nModule=Module1\r\nName=\"VBAProject\"\r\n\r\n[Workspace]\r\n"
         "Sheet1=0, 0, 0, 0, C\r\nModule1=0, 0, 0, 0, C\r\n",
         ""},
        {"lf", lf,
         "ID=\"{1}\"\nDocument=Sheet1/&H00000000\nModule=Module1\nName=\"VBAProject\"\n\n[Workspace]\n"
         "Sheet1=0, 0, 0, 0, C\nModule1=0, 0, 0, 0, C\n",
         ""},
        {"section after workspace", "ID=\"{1}\"\r\n[workspace]\r\nA=1\r\n[Other]\r\nB=2\r\n",
         "ID=\"{1}\"\r\nModule=Module1\r\n[workspace]\r\nA=1\r\nModule1=0, 0, 0, 0, C\r\n[Other]\r\nB=2\r\n", ""},
        {"no workspace", "ID=\"{1}\"\r\nName=\"P\"\r\n", "ID=\"{1}\"\r\nModule=Module1\r\nName=\"P\"\r\n", ""},
        {"declaration without line feed", "ID=\"{1}\"\r\nClass=C1", "ID=\"{1}\"\r\nClass=C1\r\nModule=Module1\r\n", ""},
        {"workspace last without line feed", "ID=\"{1}\"\n[Workspace]", "ID=\"{1}\"\nModule=Module1\n[Workspace]\nModule1=0, 0, 0, 0, C\n", ""},
        {"empty", "", "Module=Module1\n", ""},
        {"duplicate", "ID=\"{1}\"\r\nDocument=MODULE1/&H00000000\r\n", "", "duplicate VBA module name: Module1"},
    };
    for (const auto& c : cases) {
        cfb::File file = file_with({{"/PROJECT", text(c.before)}});
        auto done = io::declare_project_module(file, 1252, "Module1");
        if (c.after.empty()) {
            ASSERT_FALSE(done) << c.what;
            EXPECT_EQ(done.error().message, c.error) << c.what;
            EXPECT_EQ(read_text(file, "/PROJECT"), c.before) << c.what;
        } else {
            ASSERT_TRUE(done) << c.what << ": " << done.error().message;
            EXPECT_EQ(read_text(file, "/PROJECT"), c.after) << c.what;
        }
    }
    auto decl = io::project_module_declaration("Document=Sheet1/&H00000000\r\n");
    ASSERT_TRUE(decl);
    EXPECT_EQ(decl->prefix, "Document=");
    EXPECT_EQ(decl->rest, "Sheet1/&H00000000");
    EXPECT_FALSE(io::project_module_declaration("module=Sheet1"));
}

TEST(VbaProjectText, ProjectWm) {
    struct Case {
        Bytes bytes;
        std::vector<io::ProjectWmEntry> entries;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{0x41, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00}, {{"A", 0, 6}}, ""},
        {{0x00, 0x00}, {}, ""},
        {project_wm({{"Sheet1", ""}, {"Module1", ""}}), {{"Sheet1", 0, 21}, {"Module1", 21, 45}}, ""},
        {{0x41, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00}, {}, "malformed PROJECTwm terminator"},
        {{0x41, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {}, "malformed PROJECTwm terminator"},
        {{0x41, 0x00, 0x41, 0x00, 0x00, 0x00}, {}, "missing PROJECTwm terminator"},
        {{}, {}, "missing PROJECTwm terminator"},
        {{0x41, 0x00, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00}, {}, "PROJECTwm name mismatch: A != B"},
        {{0x41, 0x42}, {}, "unterminated PROJECTwm MBCS name"},
        {{0x41, 0x00, 0x41, 0x00, 0x00}, {}, "unterminated PROJECTwm Unicode name"},
        {{0x41, 0x00, 0x00, 0xD8, 0x00, 0x00, 0x00, 0x00}, {}, "invalid UTF-16LE text"},
    };
    for (const auto& c : cases) {
        auto got = io::parse_project_wm(c.bytes, 1252);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error();
            ASSERT_EQ(got->size(), c.entries.size());
            for (std::size_t i = 0; i < got->size(); ++i) {
                EXPECT_EQ((*got)[i].name, c.entries[i].name);
                EXPECT_EQ((*got)[i].start, c.entries[i].start);
                EXPECT_EQ((*got)[i].end, c.entries[i].end);
            }
        } else {
            ASSERT_FALSE(got) << c.error;
            EXPECT_EQ(got.error(), c.error);
        }
    }

    cfb::File file = file_with({{"/PROJECTwm", project_wm({{"Sheet1", ""}})}});
    ASSERT_TRUE(io::add_project_wm_entry(file, 1252, "Module1"));
    auto stream = file.read_stream("/PROJECTwm");
    EXPECT_EQ(*stream, project_wm({{"Sheet1", ""}, {"Module1", ""}}));
    auto dup = io::add_project_wm_entry(file, 1252, "SHEET1");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().message, "duplicate PROJECTwm module name: SHEET1");
    EXPECT_EQ(*io::encode_project_wm_entry("A", 1252), (Bytes{0x41, 0x00, 0x41, 0x00, 0x00, 0x00}));
}

TEST(VbaProjectText, VbName) {
    struct Case {
        std::string source;
        std::string want;  // empty: fails
    };
    const std::vector<Case> cases = {
        {"Sub A()\r\nEnd Sub\r\n", "Attribute VB_Name = \"New\"\r\nSub A()\r\nEnd Sub\r\n"},
        {"", "Attribute VB_Name = \"New\"\r\n"},
        {"Attribute VB_Name = \"Old\"\nSub A()\n", "Attribute VB_Name = \"New\"\nSub A()\n"},
        {"X\r\nAttribute VB_Name = \"Old\"\r\r\n", "X\r\nAttribute VB_Name = \"New\"\r\r\n"},
        {"Attribute VB_Name = \"Old\"", "Attribute VB_Name = \"New\""},
        // Not a VB_Name line: other spacing or case.
        {"Attribute VB_Name=\"Old\"\r\n", "Attribute VB_Name = \"New\"\r\nAttribute VB_Name=\"Old\"\r\n"},
        {"attribute VB_Name = \"Old\"\r\n", "Attribute VB_Name = \"New\"\r\nattribute VB_Name = \"Old\"\r\n"},
        {"Attribute VB_Name = \"A\"\r\nAttribute VB_Name = \"B\"\r\n", ""},
    };
    for (const auto& c : cases) {
        auto got = io::set_module_vb_name(c.source, "New");
        if (c.want.empty()) {
            ASSERT_FALSE(got) << c.source;
            EXPECT_EQ(got.error(), "module source contains duplicate Attribute VB_Name declarations");
        } else {
            ASSERT_TRUE(got) << c.source;
            EXPECT_EQ(*got, c.want);
        }
    }
}

TEST(VbaProjectText, Identifiers) {
    struct Case {
        std::string name;
        std::string error;  // empty: valid
    };
    const std::vector<Case> cases = {
        {"Module1", ""},
        {"\xC3\x9C" "berblick", ""},
        {"a_1", ""},
        {"x\xC2\xB2", ""},           // superscript two: No
        {"\xC2\xAA" "b", ""},        // feminine ordinal: Alphabetic
        {std::string(31, 'a'), ""},
        {"", "VBA name must not be empty"},
        {"1Module", "invalid VBA identifier: 1Module"},
        {"My Module", "invalid VBA identifier: My Module"},
        {"My-Module", "invalid VBA identifier: My-Module"},
        {"_Module", "invalid VBA identifier: _Module"},
        {"a\xC2\xB1", "invalid VBA identifier: a\xC2\xB1"},  // plus-minus
        {"a\xFF", "invalid VBA identifier: a\xFF"},
        {std::string(32, 'a'), "VBA identifier exceeds 31 characters: " + std::string(32, 'a')},
        {std::string(32, '1'), "invalid VBA identifier: " + std::string(32, '1')},
    };
    for (const auto& c : cases) {
        auto got = io::validate_vba_identifier(c.name);
        if (c.error.empty()) {
            EXPECT_TRUE(got) << c.name << ": " << got.error();
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), c.error);
        }
    }
    // Thirty-one characters of two bytes each pass.
    std::string umlauts;
    for (int i = 0; i < 31; ++i) umlauts += "\xC3\xBC";
    EXPECT_TRUE(io::validate_vba_identifier(umlauts));
}

TEST(VbaProjectStreams, SignatureAndCacheNames) {
    struct Case {
        std::string path;
        bool signature;
        bool cache;
    };
    const std::vector<Case> cases = {
        {"/_VBA_PROJECT_SIGNATURE", true, false},
        {"/_vba_project_signature_v3", true, false},
        {"/VBA/_VBA_PROJECT_SIGNATURE_AGILE", true, false},
        {"/vba/_vba_project_signature", true, false},
        {"/Other/_VBA_PROJECT_SIGNATURE", false, false},
        {"/_VBA_PROJECT_SIGNATURE_V4", false, false},
        {"/VBA/__SRP_0", false, true},
        {"/vba/__srp_12", false, true},
        {"/VBA/_SRP_0", false, false},
        {"/__SRP_0", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(io::is_signature_stream(c.path), c.signature) << c.path;
        EXPECT_EQ(io::is_performance_cache_stream(c.path), c.cache) << c.path;
    }
}

TEST(VbaProjectEdit, OpenAddModuleAndFinish) {
    ProjectSpec spec;
    spec.extra_streams = {"/_VBA_PROJECT_SIGNATURE", "/VBA/__SRP_0", "/VBA/__SRP_1"};
    Bytes before = project(spec);
    auto edit = io::open_vba_project_for_edit(before);
    ASSERT_TRUE(edit) << edit.error().to_string();
    EXPECT_EQ(edit->code_page, 1252);
    EXPECT_FALSE(edit->file.exists("/_VBA_PROJECT_SIGNATURE"));

    // Add Module2 the way every module-adding operation does.
    Bytes dir = edit->dir;
    auto block = model::standard_module_dir_records("Module2", edit->code_page);
    ASSERT_TRUE(block);
    auto mods = model::parse_dir_modules(dir);
    ASSERT_TRUE(mods) << mods.error();
    ASSERT_EQ(mods->size(), 2u);
    ASSERT_TRUE(model::increment_module_count(dir));
    dir.insert(dir.begin() + static_cast<std::ptrdiff_t>(mods->back().records_end), block->begin(), block->end());
    const std::string source = "Attribute VB_Name = \"Module2\"\r\nSub Two()\r\nEnd Sub\r\n";
    ASSERT_TRUE(pelkxl_cfb::compound::create_compound_stream(edit->file, "/VBA/Module2",
                                                             pelkxl_cfb::ovba::compress_ovba_stream(base::as_bytes(source))));
    ASSERT_TRUE(io::declare_project_module(edit->file, edit->code_page, "Module2"));
    ASSERT_TRUE(io::add_project_wm_entry(edit->file, edit->code_page, "Module2"));
    auto after = io::finish_vba_project(std::move(edit->file), dir);
    ASSERT_TRUE(after) << after.error().to_string();

    auto reader = cfb::Reader::open(*after, cfb::Validation::Strict);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->exists("/VBA/__SRP_0"));
    EXPECT_FALSE(reader->exists("/VBA/__SRP_1"));
    EXPECT_EQ(*reader->read_stream("/VBA/_VBA_PROJECT"), (Bytes{0xCC, 0x61, 0xFF, 0xFF, 0x00, 0x01, 0x00}));

    auto bounded = io::open_bounded_vba_project(*after);
    ASSERT_TRUE(bounded) << bounded.error().to_string();
    auto records = io::check_module_identities(bounded->dir, 3);
    ASSERT_TRUE(records) << records.error().to_string();
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ((*records)[2].name, "Module2");
    auto read = io::read_bounded_module_source(bounded->file, (*records)[2], bounded->code_page, 1000);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(*read, source);
}

TEST(VbaProjectEdit, Refusals) {
    ProjectSpec locked;
    locked.project_text = "ID=\"{1}\"\r\n" + cmg_line(4) + "\r\n";
    auto edit = io::open_vba_project_for_edit(project(locked));
    ASSERT_FALSE(edit);
    EXPECT_EQ(edit.error().message, "protected VBA project cannot be modified");

    for (std::size_t size : {6u, 100u}) {
        Bytes header(size);
        for (std::size_t i = 0; i < size; ++i) header[i] = static_cast<Byte>(i + 0x10);
        cfb::File file = file_with({{"/VBA/dir", {}}, {"/VBA/_VBA_PROJECT", header}});
        auto done = io::finish_vba_project(std::move(file), information());
        if (size == 6) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().message, "invalid /VBA/_VBA_PROJECT stream: expected at least 7 bytes");
        } else {
            ASSERT_TRUE(done) << done.error().to_string();
            auto stream = pelkxl_cfb::compound::read_stream(*done, "/VBA/_VBA_PROJECT");
            EXPECT_EQ(*stream, (Bytes{0xCC, 0x61, 0xFF, 0xFF, 0x00, 0x15, 0x16}));
            auto dir = pelkxl_cfb::compound::read_stream(*done, "/VBA/dir");
            EXPECT_EQ(*pelkxl_cfb::ovba::decompress_ovba_stream(*dir, 1 << 20), information());
        }
    }
}
