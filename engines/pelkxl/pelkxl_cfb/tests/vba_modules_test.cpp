#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_cfb/ovba.hpp"
#include "pelkxl_cfb/vba/io.hpp"
#include "pelkxl_cfb/vba/modules.hpp"
#include "pelkxl_cfb/vba/seed.hpp"
#include "test_support/heap_peak.hpp"
#include "vba_fixture.hpp"

namespace seed = pelkxl_cfb::vba::seed;
namespace model = pelkxl_cfb::vba::model;
namespace modules = pelkxl_cfb::vba::modules;
namespace cfb = base::cfb;
using namespace vba_fixture;
using modules::VbaModuleKind;

namespace {

constexpr std::string_view kWorksheetBase = "0{00020820-0000-0000-C000-000000000046}";

Bytes seeded(std::vector<std::string> sheets = {"Sheet1"}) {
    std::vector<seed::VbaHostModule> hosts{{"ThisWorkbook", seed::VbaHostKind::Workbook}};
    for (auto& s : sheets) hosts.push_back({s, seed::VbaHostKind::Worksheet});
    auto made = seed::create_source_only_vba_project("{12345678-9ABC-DEF0-1234-56789ABCDEF0}", hosts,
                                                     [] { return cfb::FileTime{5}; });
    EXPECT_TRUE(made);
    return made ? *made : Bytes();
}

Bytes stream(const Bytes& project, std::string_view path) {
    auto b = pelkxl_cfb::compound::read_stream(project, path);
    EXPECT_TRUE(b) << path;
    return b ? *b : Bytes();
}
std::string project_text(const Bytes& project) { return base::to_string(stream(project, "/PROJECT")); }
Bytes dir_of(const Bytes& project) {
    auto d = pelkxl_cfb::ovba::decompress_ovba_stream(stream(project, "/VBA/dir"), 1 << 26);
    EXPECT_TRUE(d);
    return d ? *d : Bytes();
}
std::string source_of(const Bytes& project, std::string_view stream_name) {
    auto s = pelkxl_cfb::ovba::decompress_ovba_stream(stream(project, "/VBA/" + std::string(stream_name)), 1 << 24);
    EXPECT_TRUE(s);
    return s ? base::to_string(*s) : std::string();
}
std::vector<std::string> names_in_dir(const Bytes& project) {
    std::vector<std::string> out;
    auto records = model::parse_dir_modules(dir_of(project));
    EXPECT_TRUE(records);
    if (records)
        for (const auto& r : *records) out.push_back(r.name);
    return out;
}

// The project with its dir stream and other streams replaced.
Bytes with_streams(const Bytes& project, const std::vector<std::pair<std::string, Bytes>>& streams) {
    auto file = cfb::File::open_copy(project);
    EXPECT_TRUE(file);
    for (const auto& [path, data] : streams)
        EXPECT_TRUE(pelkxl_cfb::compound::write_compound_stream(*file, path, data)) << path;
    return file->take_bytes();
}
Bytes with_dir(const Bytes& project, const Bytes& dir) {
    return with_streams(project, {{"/VBA/dir", pelkxl_cfb::ovba::compress_ovba_stream(dir)}});
}

std::string protected_text(const std::vector<Module>& modules) {
    std::string t = default_project_text(modules);
    const std::size_t at = t.find("CMG=");
    return t.substr(0, at) + cmg_line(2) + t.substr(t.find("\r\n", at));
}

// An edit of `project`, by module name and source, and the error it ends with.
struct EditCase {
    const char* what;
    Bytes project;
    std::string name;
    std::string source;
    std::string error;
};

std::string error_of(const auto& result) { return result ? std::string("(success)") : result.error().message; }

// A project of `count` standard modules in its dir alone (no module streams).
Bytes project_with_count(std::size_t count) {
    ProjectSpec spec;
    spec.modules.clear();
    spec.sources.clear();
    Bytes p = project(spec);
    std::vector<Bytes> blocks;
    blocks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = "M" + std::to_string(i);
        blocks.push_back(module_block({n, n}));
    }
    return with_dir(p, dir_stream(blocks, static_cast<std::uint16_t>(count)));
}

}  // namespace

// ---- adding -------------------------------------------------------------

TEST(VbaAddModule, ToSeededProject) {
    const Bytes before = seeded();
    auto added = modules::add_vba_standard_module(before, "Module1", "Sub Hello()\r\nEnd Sub\r\n");
    ASSERT_TRUE(added) << added.error().to_string();
    EXPECT_EQ(names_in_dir(*added), (std::vector<std::string>{"Module1", "ThisWorkbook", "Sheet1"}));
    auto records = model::parse_dir_modules(dir_of(*added));
    EXPECT_EQ(records->front().module_type, model::VbaModuleType::Procedural);
    EXPECT_EQ(model::locate_module_count(dir_of(*added))->count, 3);
    EXPECT_EQ(source_of(*added, "Module1"), "Attribute VB_Name = \"Module1\"\r\nSub Hello()\r\nEnd Sub\r\n");
    const std::string t = project_text(*added);
    EXPECT_NE(t.find("Document=Sheet1/&H00000000\r\nModule=Module1\r\nName=\"VBAProject\""), std::string::npos) << t;
    EXPECT_TRUE(t.ends_with("Sheet1=0, 0, 0, 0, C\r\nModule1=0, 0, 0, 0, C\r\n")) << t;
    auto wm = pelkxl_cfb::vba::io::parse_project_wm(stream(*added, "/PROJECTwm"), 1252);
    ASSERT_TRUE(wm);
    EXPECT_EQ(wm->back().name, "Module1");
    EXPECT_EQ(stream(*added, "/VBA/_VBA_PROJECT").size(), 7u);
    // The input is left as it was; the host modules keep their sources.
    EXPECT_EQ(before, seeded());
    EXPECT_EQ(source_of(*added, "Sheet1"), source_of(before, "Sheet1"));

    auto listed = modules::inspect_bounded_vba_project(*added, 1 << 20, 8 << 20);
    ASSERT_TRUE(listed) << listed.error().to_string();
    EXPECT_EQ(listed->modules[0].kind, VbaModuleKind::Standard);

    // A source whose VB_Name line names another module is given the new name.
    auto renamed = modules::add_vba_standard_module(*added, "Module2", "Attribute VB_Name = \"Other\"\r\nSub B()\r\nEnd Sub");
    ASSERT_TRUE(renamed) << renamed.error().to_string();
    EXPECT_EQ(source_of(*renamed, "Module2"), "Attribute VB_Name = \"Module2\"\r\nSub B()\r\nEnd Sub");
    EXPECT_EQ(names_in_dir(*renamed), (std::vector<std::string>{"Module2", "Module1", "ThisWorkbook", "Sheet1"}));
}

TEST(VbaAddModule, Failures) {
    ProjectSpec plain;  // ThisWorkbook and Module1
    ProjectSpec other_stream;
    other_stream.modules = {{"Alpha", "AlphaStream"}};
    other_stream.sources = {"Sub A()\r\nEnd Sub\r\n"};
    ProjectSpec declared;
    declared.project_text = default_project_text(plain.modules);
    declared.project_text.insert(declared.project_text.find("Name="), "Class=GHOST\r\n");
    ProjectSpec locked;
    locked.project_text = protected_text(locked.modules);
    std::vector<Module> with_ghost = plain.modules;
    with_ghost.push_back({"Ghost", "Ghost"});
    const Bytes ghost_in_wm = with_streams(project(plain), {{"/PROJECTwm", project_wm(with_ghost)}});
    const Bytes short_header = with_streams(project(plain), {{"/VBA/_VBA_PROJECT", Bytes(6, 0)}});
    const std::string alpha = "\xCE\xB1";
    const std::vector<EditCase> cases = {
        {"invalid name before protection", project(locked), "1st", "", "invalid VBA identifier: 1st"},
        {"protected", project(locked), "Module2", "", "protected VBA project cannot be modified"},
        {"duplicate name", project(plain), "Module1", "", "duplicate VBA module name: Module1"},
        {"stream path in another case", project(plain), "MODULE1", "", "duplicate VBA stream path: /VBA/MODULE1"},
        {"another module's stream name", project(other_stream), "AlphaStream", "",
         "duplicate VBA module name: AlphaStream"},
        {"name outside the code page", project(plain), "Modul" + alpha, "",
         "text is not representable in VBA project code page 1252"},
        {"two VB_Name lines", project(plain), "Module2", "Attribute VB_Name = \"A\"\r\nAttribute VB_Name = \"B\"\r\n",
         "module source contains duplicate Attribute VB_Name declarations"},
        {"source outside the code page", project(plain), "Module2", "' " + alpha + "\r\n",
         "text is not representable in VBA project code page 1252"},
        {"declared in PROJECT", project(declared), "Ghost", "", "duplicate VBA module name: Ghost"},
        {"declared in PROJECTwm", ghost_in_wm, "GHOST", "", "duplicate PROJECTwm module name: GHOST"},
        {"short _VBA_PROJECT", short_header, "Module2", "",
         "invalid /VBA/_VBA_PROJECT stream: expected at least 7 bytes"},
    };
    for (const auto& c : cases) {
        auto added = modules::add_vba_standard_module(c.project, c.name, c.source);
        EXPECT_EQ(error_of(added), c.error) << c.what;
    }
}

TEST(VbaAddModule, CountLimit) {
    auto full = modules::add_vba_standard_module(project_with_count(65535), "Extra", "");
    EXPECT_EQ(error_of(full), "VBA module count overflow");
    auto last = modules::add_vba_standard_module(project_with_count(65534), "Extra", "");
    ASSERT_TRUE(last) << last.error().to_string();
    EXPECT_EQ(model::locate_module_count(dir_of(*last))->count, 65535);
}

TEST(VbaEdit, SignatureAndCacheStreamsDropped) {
    ProjectSpec spec;
    spec.extra_streams = {"/_VBA_PROJECT_SIGNATURE", "/VBA/_VBA_PROJECT_SIGNATURE_V3", "/VBA/__SRP_0", "/VBA/__srp_1"};
    const Bytes p = project(spec);
    auto added = modules::add_vba_standard_module(p, "Module2", "");
    auto replaced = modules::replace_vba_module_source(p, "Module1", "Sub X()\r\nEnd Sub\r\n");
    for (const auto* result : {&added, &replaced}) {
        ASSERT_TRUE(*result) << result->error().to_string();
        auto listed = pelkxl_cfb::compound::list_streams(**result);
        ASSERT_TRUE(listed);
        for (const auto& s : *listed) {
            EXPECT_EQ(s.path.find("SIGNATURE"), std::string::npos) << s.path;
            EXPECT_EQ(base::ascii::to_upper(s.path).find("__SRP_"), std::string::npos) << s.path;
        }
        EXPECT_EQ(stream(**result, "/VBA/_VBA_PROJECT"), (Bytes{0xCC, 0x61, 0xFF, 0xFF, 0x00, 0x01, 0x00}));
    }
}

// ---- replacing ----------------------------------------------------------

TEST(VbaReplaceSource, CompiledCodeDropped) {
    ProjectSpec spec;
    spec.modules[1].offset = 300;  // compiled code before the source
    auto replaced = modules::replace_vba_module_source(project(spec), "Module1", "Sub New()\r\nEnd Sub\r\n");
    ASSERT_TRUE(replaced) << replaced.error().to_string();
    EXPECT_EQ(stream(*replaced, "/VBA/Module1"),
              pelkxl_cfb::ovba::compress_ovba_stream(text("Sub New()\r\nEnd Sub\r\n")));
    auto records = model::parse_dir_modules(dir_of(*replaced));
    ASSERT_TRUE(records);
    EXPECT_EQ((*records)[1].text_offset, 0u);
    EXPECT_EQ((*records)[0].name, "ThisWorkbook");
    EXPECT_EQ(source_of(*replaced, "ThisWorkbook"), spec.sources[0]);
}

TEST(VbaReplaceSource, Failures) {
    ProjectSpec crossed;  // "Beta" is one module's name and another's stream name
    crossed.modules = {{"Alpha", "Beta"}, {"Beta", "Gamma"}};
    crossed.sources = {"", ""};
    ProjectSpec locked;
    locked.project_text = protected_text(locked.modules);
    const Bytes short_header = with_streams(project(), {{"/VBA/_VBA_PROJECT", Bytes(3, 0)}});
    const std::vector<EditCase> cases = {
        {"protected", project(locked), "Module1", "", "protected VBA project cannot be modified"},
        {"source before lookup", project(), "Nothing", "' \xCE\xB1",
         "text is not representable in VBA project code page 1252"},
        {"not found", project(), "module1", "", "VBA module not found: module1"},
        {"ambiguous", project(crossed), "Beta", "", "ambiguous VBA module name: Beta"},
        {"document module", project(), "ThisWorkbook", "",
         "unsupported VBA module kind for source replacement: ThisWorkbook"},
        {"short _VBA_PROJECT", short_header, "Module1", "",
         "invalid /VBA/_VBA_PROJECT stream: expected at least 7 bytes"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(modules::replace_vba_module_source(c.project, c.name, c.source)), c.error) << c.what;
    // Matched by stream name too; the source goes in as given.
    auto by_stream = modules::replace_vba_module_source(project(crossed), "Gamma", "Sub G()\r\nEnd Sub\r\n");
    ASSERT_TRUE(by_stream) << by_stream.error().to_string();
    EXPECT_EQ(source_of(*by_stream, "Gamma"), "Sub G()\r\nEnd Sub\r\n");
}

// ---- inspection ---------------------------------------------------------

TEST(VbaInspect, Kinds) {
    ProjectSpec spec;
    spec.modules = {{"Module1", "Module1"},   {"ThisWorkbook", "ThisWorkbook", true}, {"Class1", "Class1", true},
                    {"Form1", "Form1", true}, {"Form2", "Form2", true},               {"Odd", "Odd"},
                    {"Loose", "Loose"},       {"Locked", "LockedStream", false, 0, true}};
    spec.sources = {"a", "b", "c", "d", "e", "f", "g", "h"};
    spec.project_text =
        "ID=\"{00000000-0000-0000-0000-000000000000}\"\r\nModule=Module1\r\nDocument=ThisWorkbook/&H00000000\r\n"
        "Class=Class1\r\nBaseClass=Form1\r\nBaseClass=Form2\r\nDocument=Odd/&H00000000\r\nModule=Locked\r\n"
        " Module=Loose\r\nmodule=Loose\r\n" + cmg_line(0) + "\r\n\r\n[Host Extender Info]\r\nModule=Loose\r\n";
    spec.extra_storages = {"/Form1", "/Form2"};
    spec.extra_streams = {"/Form1/\x03VBFrame", "/Form2/f"};
    auto listed = modules::inspect_bounded_vba_project(project(spec), 100, 1000);
    ASSERT_TRUE(listed) << listed.error().to_string();
    const std::vector<VbaModuleKind> kinds = {VbaModuleKind::Standard, VbaModuleKind::Document, VbaModuleKind::Class,
                                              VbaModuleKind::Designer, VbaModuleKind::Unknown,  VbaModuleKind::Unknown,
                                              VbaModuleKind::Unknown,  VbaModuleKind::Standard};
    ASSERT_EQ(listed->modules.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(listed->modules[i].kind, kinds[i]) << listed->modules[i].name;
        EXPECT_EQ(listed->modules[i].source, spec.sources[i]);
        EXPECT_EQ(listed->modules[i].read_only, i == 7);
    }
    EXPECT_EQ(listed->modules[7].stream_name, "LockedStream");
    EXPECT_TRUE(listed->modules[7].matches("lockedstream"));
    EXPECT_FALSE(listed->is_protected);
    EXPECT_FALSE(listed->is_signed);
    EXPECT_EQ(base::wire::name(VbaModuleKind::Designer), "designer");

    modules::BoundedVbaModule street{"Stra\xC3\x9F" "e", "S1", {}, false, VbaModuleKind::Standard};
    EXPECT_TRUE(street.matches("STRASSE"));
    EXPECT_TRUE(street.matches("s1"));
    EXPECT_FALSE(street.matches("Strase"));
}

TEST(VbaInspect, ProtectedSignedAndLimits) {
    ProjectSpec locked;
    locked.project_text = protected_text(locked.modules);
    auto listed = modules::inspect_bounded_vba_project(project(locked), 1, 1);
    ASSERT_TRUE(listed) << listed.error().to_string();
    EXPECT_TRUE(listed->is_protected);
    ASSERT_EQ(listed->modules.size(), 2u);
    EXPECT_FALSE(listed->modules[1].source);
    EXPECT_EQ(listed->modules[1].kind, VbaModuleKind::Standard);

    ProjectSpec signed_spec;
    signed_spec.extra_streams = {"/_VBA_PROJECT_SIGNATURE"};
    listed = modules::inspect_bounded_vba_project(project(signed_spec), 1 << 20, 1 << 20);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->is_signed);
    EXPECT_EQ(listed->modules.size(), 2u);

    ProjectSpec six;
    six.modules = {{"A", "A"}, {"B", "B"}};
    six.sources = {"123456", "abcdef"};
    six.project_text = "ID=\"{0}\"\r\nModule=A\r\nModule=B\r\n" + cmg_line(0) + "\r\n";
    EXPECT_EQ(error_of(modules::inspect_bounded_vba_project(project(six), 100, 10)),
              "OVBA decompressed output exceeds 4 byte limit");
    listed = modules::inspect_bounded_vba_project(project(six), 100, 12);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->modules[1].source, "abcdef");
    EXPECT_EQ(error_of(modules::inspect_bounded_vba_project(project(six), 5, 100)),
              "OVBA decompressed output exceeds 5 byte limit");

    ProjectSpec twice;
    twice.project_text = "ID=\"{0}\"\r\nModule=Tools\r\nClass=TOOLS/x\r\n" + cmg_line(0) + "\r\n";
    EXPECT_EQ(error_of(modules::inspect_bounded_vba_project(project(twice), 100, 100)),
              "Ambiguous VBA PROJECT module declarations");
}

TEST(VbaInspect, FailuresOfTheStepsCalled) {
    ProjectSpec no_cmg;
    no_cmg.project_text = "ID=\"{0}\"\r\nModule=Module1\r\n";
    std::vector<Bytes> blocks(2049);
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = module_block({"M" + std::to_string(i), "M" + std::to_string(i)});
    struct Case {
        const char* what;
        Bytes project;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"not a compound file", Bytes(600, 1), "Invalid VBA directory chain or more than 8192 directory slots"},
        {"no CMG line", project(no_cmg), "missing VBA project CMG protection field; refusing mutation"},
        {"too many modules", with_dir(project(), dir_stream(blocks)), "VBA project contains too many modules"},
        {"missing module stream", with_dir(project(), dir_stream({module_block({"Gone", "Gone"})})),
         "No such stream: /VBA/Gone"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(modules::inspect_bounded_vba_project(c.project, 100, 1000)), c.error) << c.what;
}

// ---- worksheet module removal -------------------------------------------

TEST(VbaRemoveWorksheet, FromSeededProject) {
    const Bytes before = seeded({"Sheet1", "Sheet2"});
    auto removed = modules::remove_vba_worksheet_module(before, "sheet2");
    ASSERT_TRUE(removed) << removed.error().to_string();
    const std::string t = project_text(*removed);
    EXPECT_EQ(t.find("Sheet2"), std::string::npos) << t;
    EXPECT_NE(t.find("Document=Sheet1/&H00000000\r\nName="), std::string::npos);
    EXPECT_TRUE(t.ends_with("[Workspace]\r\nThisWorkbook=0, 0, 0, 0, C\r\nSheet1=0, 0, 0, 0, C\r\n"));
    EXPECT_EQ(stream(*removed, "/PROJECTwm"), project_wm({{"ThisWorkbook", "", true}, {"Sheet1", "", true}}));
    EXPECT_EQ(names_in_dir(*removed), (std::vector<std::string>{"ThisWorkbook", "Sheet1"}));
    EXPECT_EQ(model::locate_module_count(dir_of(*removed))->count, 2);
    EXPECT_FALSE(pelkxl_cfb::compound::read_stream(*removed, "/VBA/Sheet2"));
    // The dir is otherwise that of a project seeded without Sheet2.
    EXPECT_EQ(dir_of(*removed), dir_of(seeded({"Sheet1"})));
    EXPECT_EQ(source_of(*removed, "Sheet1"), source_of(before, "Sheet1"));

    EXPECT_EQ(error_of(modules::remove_vba_worksheet_module(before, "ThisWorkbook")),
              "VBA document VB_Base is not a unique worksheet class");
}

TEST(VbaRemoveWorksheet, Failures) {
    const std::string sheet_source =
        "Attribute VB_Name = \"Sheet2\"\r\nAttribute VB_Base = \"" + std::string(kWorksheetBase) + "\"\r\n";
    // ThisWorkbook, Module1 and the worksheet Sheet2, with a PROJECT text of our choosing.
    auto spec_with = [&](std::string declaration, std::string workspace = "Sheet2=0, 0, 0, 0, C\r\n",
                         std::string source = "") {
        ProjectSpec s;
        s.modules.push_back({"Sheet2", "Sheet2", true});
        s.sources.push_back(source.empty() ? sheet_source : source);
        s.project_text = "ID=\"{0}\"\r\nDocument=ThisWorkbook/&H00000000\r\nModule=Module1\r\n" + declaration +
                         "Name=\"VBAProject\"\r\n" + cmg_line(0) + "\r\n\r\n[Workspace]\r\nThisWorkbook=0, 0, 0, 0, C\r\n" +
                         workspace + "[Other]\r\nSheet2=1\r\n";
        return s;
    };
    const std::string proper = "Document=Sheet2/&H00000000\r\n";
    ProjectSpec locked = spec_with(proper);
    locked.project_text = protected_text(locked.modules);
    ProjectSpec signed_spec = spec_with(proper);
    signed_spec.extra_streams = {"/VBA/_vba_project_signature_v3"};
    ProjectSpec designer = spec_with(proper);
    designer.extra_storages = {"/Sheet2"};
    ProjectSpec reserved = spec_with(proper);
    reserved.modules[2].stream = "__SRP_9";
    ProjectSpec no_wm = spec_with(proper);
    no_wm.project_wm = false;

    const Bytes good = project(spec_with(proper));
    Bytes trailing_dir = dir_of(good);
    trailing_dir.push_back(0);
    ProjectSpec two_wm_spec = spec_with(proper);
    two_wm_spec.modules.push_back({"SHEET2", "Other"});
    Bytes two_wm = with_streams(good, {{"/PROJECTwm", project_wm(two_wm_spec.modules)}});
    ProjectSpec lacking_wm = spec_with(proper);
    Bytes none_wm = with_streams(good, {{"/PROJECTwm", project_wm({lacking_wm.modules[0], lacking_wm.modules[1]})}});

    Bytes module1 = module_block({"Module1", "Module1"});
    module1.resize(module1.size() - 4);
    put(module1, {0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB});
    const Bytes terminated_dir = dir_stream({module_block({"ThisWorkbook", "ThisWorkbook", true}), module1,
                                            module_block({"Sheet2", "Sheet2", true})});
    Bytes without_module1 = [&] {
        auto file = cfb::File::open_copy(good);
        EXPECT_TRUE(file->remove_stream("/VBA/Module1"));
        return file->take_bytes();
    }();

    struct Case {
        const char* what;
        Bytes project;
        std::string code_name;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"invalid code name", good, "Sheet 2", "invalid VBA identifier: Sheet 2"},
        {"over 16 MiB", Bytes((16 << 20) + 1, 0), "Sheet2", "VBA project exceeds 16 MiB"},
        {"protected", project(locked), "Sheet2", "protected VBA project cannot be modified"},
        {"signed", project(signed_spec), "Sheet2", "signed VBA project cannot be modified"},
        {"byte after the terminator", with_dir(good, trailing_dir), "Sheet2", "Invalid VBA dir terminator"},
        {"not found", good, "Sheet3", "VBA worksheet module not found: Sheet3"},
        {"standard module", good, "module1", "VBA module is not a worksheet document: module1"},
        {"designer storage", project(designer), "Sheet2", "VBA module is not a worksheet document: Sheet2"},
        {"no flags", project(spec_with("Document=Sheet2\r\n")), "Sheet2",
         "Conflicting or invalid VBA worksheet Document declaration"},
        {"space before equals", project(spec_with("Document =Sheet2/&H00000000\r\n")), "Sheet2",
         "Conflicting or invalid VBA worksheet Document declaration"},
        {"space around the name", project(spec_with("Document= Sheet2/&H00000000\r\n")), "Sheet2",
         "Conflicting or invalid VBA worksheet Document declaration"},
        {"short flags", project(spec_with("Document=Sheet2/&H0000000\r\n")), "Sheet2",
         "Conflicting or invalid VBA worksheet Document declaration"},
        {"module line first", project(spec_with("Module=Sheet2\r\n" + proper)), "Sheet2",
         "Conflicting or invalid VBA worksheet Document declaration"},
        {"module line after", project(spec_with(proper + "module = SHEET2\r\n")), "Sheet2",
         "Conflicting or invalid VBA worksheet Document declaration"},
        {"two workspace lines", project(spec_with(proper, "Sheet2=0, 0, 0, 0, C\r\nsheet2=1, 1\r\n")), "Sheet2",
         "Ambiguous VBA worksheet workspace entries"},
        {"no declaration", project(spec_with("")), "Sheet2", "Missing VBA worksheet Document declaration"},
        {"no PROJECTwm entry", none_wm, "Sheet2", "expected one PROJECTwm module name: Sheet2"},
        {"two PROJECTwm entries", two_wm, "Sheet2", "expected one PROJECTwm module name: Sheet2"},
        {"no PROJECTwm", project(no_wm), "Sheet2", "No such stream: /PROJECTwm"},
        {"reserved stream", project(reserved), "Sheet2", "Ambiguous or reserved VBA module stream"},
        {"module terminator with payload", with_dir(good, terminated_dir), "Sheet2", "Invalid VBA module terminator"},
        {"module stream missing", without_module1, "Sheet2", "No such stream: /VBA/Module1"},
        {"VB_Name of another module",
         project(spec_with(proper, "", "Attribute VB_Name = \"Sheet3\"\r\n")), "Sheet2",
         "Ambiguous or inconsistent VBA worksheet VB_Name"},
        {"VB_Name without a string", project(spec_with(proper, "", "Attribute VB_Name = Sheet2\r\n")), "Sheet2",
         "Ambiguous or inconsistent VBA worksheet VB_Name"},
        {"VB_Base twice",
         project(spec_with(proper, "", sheet_source + "Attribute VB_Base = \"" + std::string(kWorksheetBase) + "\"\n")),
         "Sheet2", "VBA document VB_Base is not a unique worksheet class"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(modules::remove_vba_worksheet_module(c.project, c.code_name)), c.error) << c.what;

    // Accepted variants: other flags, no workspace line, no attribute lines at all.
    for (const auto& variant : {spec_with("Document=Sheet2/&h0000000A\r\n"), spec_with(proper, ""),
                                spec_with(proper, "", "Sub A()\r\nEnd Sub\r\n")}) {
        auto removed = modules::remove_vba_worksheet_module(project(variant), "Sheet2");
        ASSERT_TRUE(removed) << removed.error().to_string();
        const std::string t = project_text(*removed);
        EXPECT_EQ(t.find("Document=Sheet2"), std::string::npos);
        EXPECT_NE(t.find("[Other]\r\nSheet2=1\r\n"), std::string::npos) << t;
        EXPECT_EQ(names_in_dir(*removed), (std::vector<std::string>{"ThisWorkbook", "Module1"}));
    }
}

TEST(VbaRemoveWorksheet, SourceLimit) {
    const std::string head = "Attribute VB_Name = \"Sheet2\"\r\n";
    for (std::size_t extra : {0, 1}) {
        ProjectSpec s;
        s.modules = {{"Sheet2", "Sheet2", true}};
        s.sources = {head + std::string((1 << 20) + extra, 'x')};
        auto removed = modules::remove_vba_worksheet_module(project(s), "Sheet2");
        if (extra == 0) {
            ASSERT_TRUE(removed) << removed.error().to_string();
            EXPECT_EQ(names_in_dir(*removed).size(), 0u);
        } else {
            EXPECT_EQ(error_of(removed), "VBA module source exceeds its size limit");
        }
    }
}

TEST(VbaRemoveWorksheet, LineHelpers) {
    struct Attr {
        std::string line;
        bool attribute;
        std::string name;
        std::optional<std::string> value;
    };
    const std::vector<Attr> attrs = {
        {"Attribute VB_Name = \"Sheet1\"", true, "VB_Name", "Sheet1"},
        {"\xEF\xBB\xBF  attribute\tVB_Base=\"0{x}\"  ", true, "VB_Base", "0{x}"},
        {"\xE2\x80\x83" "ATTRIBUTE VB_Exposed = True", true, "VB_Exposed", std::nullopt},
        {"Attribute VB_Name = \"", true, "VB_Name", std::nullopt},
        {"Attribute VB_Name = \"\"", true, "VB_Name", ""},
        {"Attribute VB_Name \"x\"", false, "", std::nullopt},
        {"AttributeVB_Name = \"x\"", false, "", std::nullopt},
        {"' Attribute VB_Name = \"x\"", false, "", std::nullopt},
    };
    for (const auto& a : attrs) {
        auto parsed = modules::parse_attribute_line(a.line);
        ASSERT_EQ(parsed.has_value(), a.attribute) << a.line;
        if (!parsed) continue;
        EXPECT_EQ(parsed->name, a.name) << a.line;
        EXPECT_EQ(parsed->value, a.value) << a.line;
    }
    // Line endings of the kept lines stay as they were; the last line may lack one.
    auto kept = modules::remove_worksheet_project_lines(
        "ID=\"x\"\nDocument=Sheet2/&H00000000\r\nName=\"P\"\r\r\n[workspace]\nA=1\r\nSHEET2=0\n[X]\nSheet2=1", "SHEET2");
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(*kept, "ID=\"x\"\nName=\"P\"\r\r\n[workspace]\nA=1\r\n[X]\nSheet2=1");
    EXPECT_TRUE(modules::check_worksheet_source_attributes("Attribute VB_Name = \"sheet2\"\rAttribute VB_Base = \"0{00020820-0000-0000-c000-000000000046}\"", "SHEET2"));
    EXPECT_FALSE(modules::check_worksheet_source_attributes("Attribute VB_Name = \"Sheet2\"\nattribute vb_name = \"Sheet2\"", "SHEET2"));
}

// A module stream that expands to 64 MiB: listing and removal stop at their
// source limits and hold little more than the limit while they do.
TEST(VbaModulesMemory, ExpandingSourceStopsAtTheLimit) {
    if (!test_support::HeapPeak::available()) GTEST_SKIP() << "allocation hooks need the address sanitizer";
    Bytes expanding{0x01};
    for (std::size_t i = 0; i < (std::size_t{64} << 20) / 4096; ++i) put(expanding, {0x03, 0xB0, 0x02, 0x00, 0xFC, 0x0F});
    ProjectSpec spec;
    spec.modules.push_back({"Sheet2", "Sheet2", true});
    spec.sources.push_back("");
    spec.project_text = default_project_text(spec.modules);
    const Bytes p = with_streams(project(spec), {{"/VBA/Sheet2", expanding}});
    ASSERT_LT(p.size(), std::size_t{1} << 20);

    std::expected<modules::BoundedVbaProject, pelkxl_cfb::vba::Error> listed;
    const auto list_peak = test_support::HeapPeak::measure(
        [&] { listed = modules::inspect_bounded_vba_project(p, 1048832, 8912896); });
    EXPECT_EQ(error_of(listed), "OVBA decompressed output exceeds 1048832 byte limit");
    EXPECT_LT(list_peak, 4 * static_cast<std::int64_t>(p.size()) + (3 << 20));

    std::expected<Bytes, pelkxl_cfb::vba::Error> removed;
    const auto remove_peak =
        test_support::HeapPeak::measure([&] { removed = modules::remove_vba_worksheet_module(p, "Sheet2"); });
    EXPECT_EQ(error_of(removed), "OVBA decompressed output exceeds 1048832 byte limit");
    EXPECT_LT(remove_peak, 4 * static_cast<std::int64_t>(p.size()) + (3 << 20));
}
