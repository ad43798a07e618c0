#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_cfb/ovba.hpp"
#include "pelkxl_cfb/vba/modules.hpp"
#include "pelkxl_cfb/vba/seed.hpp"
#include "vba_fixture.hpp"

namespace seed = pelkxl_cfb::vba::seed;
namespace model = pelkxl_cfb::vba::model;
namespace modules = pelkxl_cfb::vba::modules;
namespace cfb = base::cfb;
using namespace vba_fixture;
using seed::VbaHostKind;
using seed::VbaHostModule;

namespace {

constexpr std::string_view kId = "{12345678-9ABC-DEF0-1234-56789ABCDEF0}";
constexpr cfb::FileTime kTime = 132'000'000'000'000'000;

cfb::Clock fixed(cfb::FileTime t = kTime) {
    return [t] { return t; };
}

std::expected<Bytes, pelkxl_cfb::vba::Error> make(const std::vector<VbaHostModule>& hosts,
                                                  std::string_view id = kId, cfb::Clock clock = fixed()) {
    return seed::create_source_only_vba_project(id, hosts, std::move(clock));
}

Bytes stream(const Bytes& project, std::string_view path) {
    auto b = pelkxl_cfb::compound::read_stream(project, path);
    EXPECT_TRUE(b) << path << ": " << (b ? "" : b.error().message);
    return b ? *b : Bytes();
}

std::string unpacked(const Bytes& project, std::string_view path) {
    auto b = pelkxl_cfb::ovba::decompress_ovba_stream(stream(project, path), 1 << 24);
    EXPECT_TRUE(b) << path;
    return b ? base::to_string(*b) : std::string();
}

// The expected dir stream, written out record by record.
Bytes expected_dir(const std::vector<std::string>& names) {
    // The information records with PROJECTVERSION 1.0.
    Bytes d = information(1252, false, true, 2, 1, 0);
    const std::string stdole =
        "*\\G{00020430-0000-0000-C000-000000000046}#2.0#0#C:\\Windows\\System32\\stdole2.tlb#OLE Automation";
    const std::string office =
        "*\\G{2DF8D04C-5BFA-101B-BDE5-00AA0044DE52}#2.0#0#C:\\Program Files\\Common Files\\Microsoft "
        "Shared\\OFFICE16\\MSO.DLL#Microsoft Office 16.0 Object Library";
    EXPECT_EQ(stdole.size(), 94u);
    EXPECT_EQ(office.size(), 148u);
    for (const auto& [name, libid] : {std::pair{std::string("stdole"), stdole}, std::pair{std::string("Office"), office}}) {
        rec(d, 0x0016, text(name));
        rec(d, 0x003E, utf16(name));
        Bytes registered = u32(static_cast<std::uint32_t>(libid.size()));
        put(registered, text(libid));
        put(registered, {0, 0, 0, 0, 0, 0});
        rec(d, 0x000D, registered);
    }
    rec(d, 0x000F, u16(static_cast<std::uint16_t>(names.size())));
    rec(d, 0x0013, u16(0xFFFF));
    for (const auto& n : names) put(d, module_block({n, n, true, 0}));
    put(d, {0x10, 0x00, 0x00, 0x00, 0x00, 0x00});
    return d;
}

std::string host_source(std::string_view name, std::string_view base, std::string_view derived) {
    return "Attribute VB_Name = \"" + std::string(name) + "\"\r\nAttribute VB_Base = \"" + std::string(base) +
           "\"\r\nAttribute VB_GlobalNameSpace = False\r\nAttribute VB_Creatable = False\r\n"
           "Attribute VB_PredeclaredId = True\r\nAttribute VB_Exposed = True\r\nAttribute VB_TemplateDerived = " +
           std::string(derived) + "\r\nAttribute VB_Customizable = True\r\n";
}

constexpr std::string_view kHostExtender =
    "\r\n[Host Extender Info]\r\n&H00000001={3832D640-CF90-11CF-8E43-00A0C911005A};VBE;&H00000000\r\n\r\n"
    "[Workspace]\r\n";

// The protection field of a PROJECT line: its seed and project key bytes and its data.
struct Field {
    std::uint8_t seed, version, key;
    Bytes data;
};
Field field(std::string_view text, std::string_view name) {
    const std::string open = std::string(name) + "=\"";
    const std::size_t at = text.find("\r\n" + open);
    EXPECT_NE(at, std::string_view::npos) << name;
    const std::size_t start = at + 2 + open.size();
    const std::string hex(text.substr(start, text.find('"', start) - start));
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(*model::decode_hex_pair(hex[i], hex[i + 1]));
    auto data = model::decrypt_project_data(bytes);
    EXPECT_TRUE(data) << name;
    return {bytes[0], static_cast<std::uint8_t>(bytes[1] ^ bytes[0]), static_cast<std::uint8_t>(bytes[2] ^ bytes[0]),
            data ? *data : Bytes()};
}

}  // namespace

TEST(VbaSeed, WorkbookProjectStreams) {
    auto made = make({{"ThisWorkbook", VbaHostKind::Workbook},
                      {"Sheet1", VbaHostKind::Worksheet},
                      {"Chart1", VbaHostKind::Chart}});
    ASSERT_TRUE(made) << made.error().to_string();
    const Bytes& p = *made;

    auto listed = pelkxl_cfb::compound::list_streams(p);
    ASSERT_TRUE(listed);
    std::vector<std::string> paths;
    for (const auto& s : *listed) paths.push_back(s.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/PROJECT", "/PROJECTwm", "/VBA/Chart1", "/VBA/Sheet1",
                                               "/VBA/ThisWorkbook", "/VBA/_VBA_PROJECT", "/VBA/dir"}));

    EXPECT_EQ(unpacked(p, "/VBA/dir"), base::to_string(expected_dir({"ThisWorkbook", "Sheet1", "Chart1"})));
    EXPECT_EQ(stream(p, "/VBA/_VBA_PROJECT"), (Bytes{0xCC, 0x61, 0xFF, 0xFF, 0x00, 0x00, 0x00}));
    EXPECT_EQ(stream(p, "/PROJECTwm"), project_wm({{"ThisWorkbook", "", true}, {"Sheet1", "", true}, {"Chart1", "", true}}));
    EXPECT_EQ(unpacked(p, "/VBA/ThisWorkbook"),
              host_source("ThisWorkbook", "0{00020819-0000-0000-C000-000000000046}", "False"));
    EXPECT_EQ(unpacked(p, "/VBA/Sheet1"), host_source("Sheet1", "0{00020820-0000-0000-C000-000000000046}", "False"));
    EXPECT_EQ(unpacked(p, "/VBA/Chart1"), host_source("Chart1", "0{00020821-0000-0000-C000-000000000046}", "False"));
    // The streams hold exactly the compressed container.
    EXPECT_EQ(stream(p, "/VBA/Sheet1"),
              pelkxl_cfb::ovba::compress_ovba_stream(
                  text(host_source("Sheet1", "0{00020820-0000-0000-C000-000000000046}", "False"))));

    const std::string project_text = base::to_string(stream(p, "/PROJECT"));
    const std::string head =
        "ID=\"{12345678-9ABC-DEF0-1234-56789ABCDEF0}\"\r\nDocument=ThisWorkbook/&H00000000\r\n"
        "Document=Sheet1/&H00000000\r\nDocument=Chart1/&H00000000\r\nName=\"VBAProject\"\r\nHelpContextID=\"0\"\r\n"
        "VersionCompatible32=\"393222000\"\r\nCMG=\"";
    EXPECT_TRUE(project_text.starts_with(head)) << project_text;
    EXPECT_TRUE(project_text.ends_with(std::string(kHostExtender) +
                                       "ThisWorkbook=0, 0, 0, 0, C\r\nSheet1=0, 0, 0, 0, C\r\nChart1=0, 0, 0, 0, C\r\n"))
        << project_text;
    EXPECT_EQ(kHostExtender.size(), 105u);

    // Seeds are the first three GUID characters; the key is the byte sum of the identifier.
    unsigned sum = 0;
    for (char c : kId) sum += static_cast<unsigned char>(c);
    const struct {
        const char* name;
        char seed;
        Bytes data;
    } fields[] = {{"CMG", '1', {0, 0, 0, 0}}, {"DPB", '2', {0}}, {"GC", '3', {0xFF}}};
    for (const auto& f : fields) {
        Field got = field(project_text, f.name);
        EXPECT_EQ(got.seed, static_cast<std::uint8_t>(f.seed)) << f.name;
        EXPECT_EQ(got.version, 2) << f.name;
        EXPECT_EQ(got.key, static_cast<std::uint8_t>(sum)) << f.name;
        EXPECT_EQ(got.data, f.data) << f.name;
    }
    // One line each, in this order, right after VersionCompatible32.
    const std::size_t cmg = project_text.find("\r\nCMG="), dpb = project_text.find("\r\nDPB="),
                      gc = project_text.find("\r\nGC=");
    EXPECT_LT(cmg, dpb);
    EXPECT_LT(dpb, gc);
    EXPECT_EQ(project_text.find("\r\n", gc + 2) + 2, project_text.find(kHostExtender));

    // The /VBA storage carries the clock's time; the project is not protected.
    auto file = cfb::File::open_copy(p);
    ASSERT_TRUE(file);
    auto vba = file->entry("/VBA");
    ASSERT_TRUE(vba);
    EXPECT_EQ(vba->created, kTime);
    EXPECT_EQ(vba->modified, kTime);
    EXPECT_EQ(file->major_version(), 3);
    EXPECT_EQ(model::vba_project_is_protected(p), false);
}

TEST(VbaSeed, WordDocumentAndEmptyProject) {
    auto word = make({{"ThisDocument", VbaHostKind::Document}});
    ASSERT_TRUE(word) << word.error().to_string();
    EXPECT_EQ(unpacked(*word, "/VBA/ThisDocument"), host_source("ThisDocument", "1Normal.ThisDocument", "True"));

    auto empty = make({});
    ASSERT_TRUE(empty) << empty.error().to_string();
    EXPECT_EQ(unpacked(*empty, "/VBA/dir"), base::to_string(expected_dir({})));
    EXPECT_EQ(stream(*empty, "/PROJECTwm"), (Bytes{0, 0}));
    const std::string t = base::to_string(stream(*empty, "/PROJECT"));
    EXPECT_TRUE(t.starts_with("ID=\"" + std::string(kId) + "\"\r\nName=\"VBAProject\"\r\nHelpContextID=\"0\"\r\n"));
    EXPECT_TRUE(t.ends_with(kHostExtender));
    auto listed = pelkxl_cfb::compound::list_streams(*empty);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 4u);
}

TEST(VbaSeed, SameInputsSameBytes) {
    const std::vector<VbaHostModule> hosts{{"ThisWorkbook", VbaHostKind::Workbook}, {"Sheet1", VbaHostKind::Worksheet}};
    auto a = make(hosts), b = make(hosts), later = make(hosts, kId, fixed(kTime + 10'000'000));
    ASSERT_TRUE(a && b && later);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *later);
    auto listed = pelkxl_cfb::compound::list_streams(*a);
    ASSERT_TRUE(listed);
    for (const auto& s : *listed) EXPECT_EQ(stream(*a, s.path), stream(*later, s.path)) << s.path;
    // Without a clock the storage is stamped with the time of the call.
    auto now = seed::create_source_only_vba_project(kId, hosts);
    ASSERT_TRUE(now);
    auto vba = cfb::File::open_copy(*now)->entry("/VBA");
    EXPECT_GT(vba->created, kTime);
}

TEST(VbaSeed, IdentifierLetterCase) {
    const std::string lower = "{12345678-9abc-def0-1234-56789abcdef0}";
    auto a = make({}, lower), b = make({}, kId);
    ASSERT_TRUE(a && b);
    const std::string ta = base::to_string(stream(*a, "/PROJECT")), tb = base::to_string(stream(*b, "/PROJECT"));
    EXPECT_TRUE(ta.starts_with("ID=\"" + lower + "\"\r\n"));
    EXPECT_NE(field(ta, "CMG").key, field(tb, "CMG").key);
    EXPECT_NE(ta.substr(ta.find("CMG=")), tb.substr(tb.find("CMG=")));
}

TEST(VbaSeed, Failures) {
    const std::string alpha = "\xCE\xB1";  // Greek alpha: a letter, not in code page 1252
    struct Case {
        const char* what;
        std::string id;
        std::vector<VbaHostModule> hosts;
        std::string error;
        bool container = false;
    };
    const std::string id(kId);
    const std::vector<Case> cases = {
        {"short id", "{12345678-9ABC-DEF0-1234-56789ABCDEF}", {}, "Invalid VBA project or host GUID"},
        {"no braces", "(12345678-9ABC-DEF0-1234-56789ABCDEF0)", {}, "Invalid VBA project or host GUID"},
        {"hyphen missing", "{12345678x9ABC-DEF0-1234-56789ABCDEF0}", {}, "Invalid VBA project or host GUID"},
        {"not hex", "{12345678-9ABC-DEF0-1234-56789ABCDEFG}", {}, "Invalid VBA project or host GUID"},
        {"id before names", "{}", {{"1bad", VbaHostKind::Worksheet}}, "Invalid VBA project or host GUID"},
        {"not an identifier", id, {{"Sheet1", VbaHostKind::Worksheet}, {"1bad", VbaHostKind::Worksheet}},
         "invalid VBA identifier: 1bad"},
        {"word host name", id, {{"thisdocument", VbaHostKind::Document}}, "Word host module must be named ThisDocument"},
        {"case duplicate", id, {{"Sheet1", VbaHostKind::Worksheet}, {"SHEET1", VbaHostKind::Worksheet}},
         "Duplicate VBA host module name"},
        {"full upper duplicate", id, {{"Stra\xC3\x9F" "e", VbaHostKind::Worksheet}, {"STRASSE", VbaHostKind::Worksheet}},
         "Duplicate VBA host module name"},
        {"name outside 1252", id, {{"Sheet" + alpha, VbaHostKind::Worksheet}},
         "text is not representable in VBA project code page 1252"},
        {"host named dir", id, {{"Dir", VbaHostKind::Worksheet}}, "Already exists: /VBA/dir", true},
    };
    for (const auto& c : cases) {
        auto made = make(c.hosts, c.id);
        ASSERT_FALSE(made) << c.what;
        EXPECT_EQ(made.error().message, c.error) << c.what;
        EXPECT_EQ(made.error().kind == pelkxl_cfb::vba::ErrorKind::Container, c.container) << c.what;
    }
    // A workbook host may carry the Word name.
    EXPECT_TRUE(make({{"ThisDocument", VbaHostKind::Workbook}}));
}

TEST(VbaSeed, HostCountLimit) {
    std::vector<VbaHostModule> hosts;
    hosts.reserve(65536);
    for (int i = 0; i < 65536; ++i) hosts.push_back({"M" + std::to_string(i), VbaHostKind::Worksheet});
    // Refused before anything is built, even with a name that would fail later.
    hosts[0].name = "1bad";
    auto refused = make(hosts);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Too many VBA host modules");

    hosts.pop_back();
    hosts[0].name = "M0";
    auto made = make(hosts);
    ASSERT_TRUE(made) << made.error().to_string();
    auto count = model::locate_module_count(base::to_bytes(unpacked(*made, "/VBA/dir")));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->count, 65535);
    EXPECT_EQ(unpacked(*made, "/VBA/M65534"), host_source("M65534", "0{00020820-0000-0000-C000-000000000046}", "False"));
}

TEST(VbaSeed, InspectionListsHostModules) {
    auto made = make({{"ThisWorkbook", VbaHostKind::Workbook}, {"Sheet1", VbaHostKind::Worksheet}});
    ASSERT_TRUE(made);
    auto listed = modules::inspect_bounded_vba_project(*made, 1 << 20, 8 << 20);
    ASSERT_TRUE(listed) << listed.error().to_string();
    EXPECT_FALSE(listed->is_protected);
    EXPECT_FALSE(listed->is_signed);
    ASSERT_EQ(listed->modules.size(), 2u);
    EXPECT_EQ(listed->modules[0].name, "ThisWorkbook");
    EXPECT_EQ(listed->modules[0].kind, modules::VbaModuleKind::Document);
    EXPECT_EQ(listed->modules[1].kind, modules::VbaModuleKind::Document);
    EXPECT_EQ(listed->modules[1].source, host_source("Sheet1", "0{00020820-0000-0000-C000-000000000046}", "False"));
}

