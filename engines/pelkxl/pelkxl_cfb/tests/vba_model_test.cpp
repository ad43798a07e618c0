#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelkxl_cfb/ovba.hpp"
#include "pelkxl_cfb/vba/model.hpp"
#include "vba_fixture.hpp"

namespace model = pelkxl_cfb::vba::model;
using namespace vba_fixture;

namespace {

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) put(out, p);
    return out;
}

// A module block with records replaced or added.
Bytes block_with(const std::vector<std::pair<std::uint16_t, Bytes>>& records) {
    Bytes b;
    for (const auto& [id, payload] : records) rec(b, id, payload);
    return b;
}

const Module kModule1{"Module1", "Module1"};

}  // namespace

TEST(VbaDir, ReadsModules) {
    Bytes dir = dir_stream({module_block({"ThisWorkbook", "ThisWorkbook", true, 0x333}), module_block(kModule1)});
    auto info = model::parse_project_information(dir);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->code_page, 1252);
    auto mods = model::parse_dir_modules(dir);
    ASSERT_TRUE(mods) << mods.error();
    ASSERT_EQ(mods->size(), 2u);
    const auto& a = (*mods)[0];
    EXPECT_EQ(a.index, 0u);
    EXPECT_EQ(a.name, "ThisWorkbook");
    EXPECT_EQ(a.name_unicode, "ThisWorkbook");
    EXPECT_EQ(a.stream_name, "ThisWorkbook");
    EXPECT_EQ(a.module_type, model::VbaModuleType::NonProcedural);
    EXPECT_EQ(a.text_offset, 0x333u);
    EXPECT_FALSE(a.irregular);
    EXPECT_FALSE(a.read_only);
    const auto& b = (*mods)[1];
    EXPECT_EQ(b.module_type, model::VbaModuleType::Procedural);
    EXPECT_EQ(b.records_start, a.records_end);
    // Positions of the MODULEOFFSET record and of its value.
    EXPECT_EQ(dir[a.offset_record_start], 0x31);
    EXPECT_EQ(a.offset_value_at, a.offset_record_start + 6);
    EXPECT_EQ(a.offset_record_end, a.offset_value_at + 4);
    EXPECT_EQ(dir[a.offset_value_at], 0x33);
    // The block of Module1 ends just before the dir terminator.
    EXPECT_EQ(b.records_end, dir.size() - 6);
    EXPECT_TRUE(model::validate_module_records(dir, b.records_start, b.records_end));

    auto count = model::locate_module_count(dir);
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(count->count, 2);
    EXPECT_EQ(dir[count->count_at], 2);
    EXPECT_EQ(count->modules_start, a.records_start);

    EXPECT_TRUE(b.matches_name("Module1"));
    EXPECT_FALSE(b.matches_name("module1"));
}

TEST(VbaDir, ReferencesAndOptionalRecords) {
    auto control = [](std::uint16_t reserved, bool name) {
        Bytes r;
        put(r, u16(0x002F));
        put(r, u32(0));
        put(r, u32(3));
        put(r, text("lib"));
        put(r, Bytes(6, 0));
        if (name) {
            rec(r, 0x0016, text("ctl"));
            rec(r, 0x003E, utf16("ctl"));
        }
        put(r, u16(reserved));
        put(r, u32(0));
        put(r, u32(3));
        put(r, text("ext"));
        put(r, Bytes(6 + 16 + 4, 0));
        return r;
    };
    Bytes project_ref;
    put(project_ref, u16(0x000E));
    put(project_ref, u32(0));
    put(project_ref, u32(3));
    put(project_ref, text("abs"));
    put(project_ref, u32(3));
    put(project_ref, text("rel"));
    put(project_ref, u32(1));
    put(project_ref, u16(0));
    Bytes name_only;
    rec(name_only, 0x0016, text("plain"));
    Bytes original;
    rec(original, 0x0033, text("orig"));

    struct Case {
        const char* what;
        Bytes references;
        std::string error;  // empty: reads
    };
    const std::vector<Case> cases = {
        {"none", {}, ""},
        {"name without unicode part, then registered", cat({name_only, registered_reference()}), ""},
        {"original and control with a name", cat({original, control(0x0030, true)}), ""},
        {"control without a name", control(0x0030, false), ""},
        {"project", project_ref, ""},
        {"control with reserved 0x0031", control(0x0031, true), "invalid REFERENCECONTROL reserved record"},
        {"unknown id", u16(0x0099), "unsupported reference record 0x0099"},
    };
    for (const auto& c : cases) {
        Bytes dir = dir_stream({module_block(kModule1)}, {}, 1252, c.references);
        auto mods = model::parse_dir_modules(dir);
        if (c.error.empty()) {
            ASSERT_TRUE(mods) << c.what << ": " << mods.error();
            EXPECT_EQ((*mods)[0].name, "Module1") << c.what;
        } else {
            ASSERT_FALSE(mods) << c.what;
            EXPECT_EQ(mods.error(), c.error) << c.what;
        }
    }
}

TEST(VbaDir, Messages) {
    Bytes tail = cat({registered_reference(), modules_header(1), module_block(kModule1), dir_terminator()});
    Bytes good = cat({information(), tail});
    // A block without some records.
    auto block_without = [](std::vector<std::uint16_t> drop) {
        Bytes b;
        const std::vector<std::pair<std::uint16_t, Bytes>> all = {
            {0x0019, text("M")},  {0x001A, text("M")}, {0x0032, utf16("M")}, {0x0031, u32(0)},
            {0x0021, {}},         {0x002B, {}}};
        for (const auto& [id, payload] : all)
            if (std::find(drop.begin(), drop.end(), id) == drop.end()) rec(b, id, payload);
        return b;
    };
    auto with_block = [&](const Bytes& block, std::uint16_t count = 1) {
        return cat({information(), registered_reference(), modules_header(count), block, dir_terminator()});
    };
    Bytes stream_then_other = block_with({{0x0019, text("M")}, {0x001A, text("M")}, {0x0047, utf16("M")}});
    Bytes cookie_size_4 = cat({information(), u16(0x000F), u32(2), u16(1), u16(0x0013), u32(4), u32(0)});
    Bytes cookie_wrong_id = cat({information(), u16(0x000F), u32(2), u16(1), u16(0x0014), u32(2), u16(0)});
    Bytes modules_size_4 = cat({information(), u16(0x000F), u32(4), u32(1)});
    Bytes count_then_end = cat({information(), u16(0x000F), u32(2), u16(1), u16(0x0013)});

    struct Case {
        const char* what;
        Bytes dir;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"empty", {}, "truncated dir record id"},
        {"syskind size cut", Bytes{0x01, 0x00, 0x04}, "truncated dir record size"},
        {"syskind payload cut", Bytes{0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01}, "truncated dir record payload"},
        {"wrong first record", cat({u16(0x0002), u32(0)}), "expected dir record 0x0001, found 0x0002"},
        {"lcidinvoke after syskind", cat({information(1252, false, false), tail}),
         "expected PROJECTLCID record, found 0x0014"},
        {"codepage size 4", cat({information(1252, false, true, 4), tail}), "invalid PROJECTCODEPAGE size"},
        {"modules size 4", modules_size_4, "invalid PROJECTMODULES size"},
        {"cookie size 4", cookie_size_4, "missing PROJECTMODULES cookie"},
        {"cookie wrong id", cookie_wrong_id, "missing PROJECTMODULES cookie"},
        {"count then end", count_then_end, "truncated dir record size"},
        {"no MODULENAME", with_block(block_without({0x0019})), "missing MODULENAME record"},
        {"no MODULEOFFSET nor stream", with_block(block_without({0x0031, 0x001A, 0x0032})),
         "missing MODULEOFFSET record"},
        {"no MODULESTREAMNAME", with_block(block_without({0x001A, 0x0032})), "missing MODULESTREAMNAME record"},
        {"stream name without unicode", with_block(stream_then_other), "missing MODULESTREAMNAME unicode record"},
        {"MODULETYPE size 1", with_block(block_with({{0x0019, text("M")}, {0x0021, {0}}})),
         "invalid MODULETYPE record"},
        {"MODULEOFFSET size 2", with_block(block_with({{0x0019, text("M")}, {0x0031, u16(0)}})),
         "invalid MODULEOFFSET size"},
        {"MODULEOFFSET value cut", cat({information(), modules_header(1), block_with({{0x0019, text("M")}}),
                                        u16(0x0031), u32(4), u16(0)}),
         "truncated dir record size"},
        {"count 2, one block", with_block(module_block(kModule1), 2), "missing MODULENAME record"},
        {"count 2, one block at the end", cat({information(), modules_header(2), module_block(kModule1)}),
         "truncated dir record id"},
    };
    ASSERT_TRUE(model::parse_dir_modules(good));
    for (const auto& c : cases) {
        auto mods = model::parse_dir_modules(c.dir);
        ASSERT_FALSE(mods) << c.what;
        EXPECT_EQ(mods.error(), c.error) << c.what;
    }
    EXPECT_TRUE(model::parse_dir_modules(cat({information(1252, true), tail})));
    EXPECT_EQ(model::locate_module_count(cookie_wrong_id).error(), "expected dir record 0x0013, found 0x0014");
}

TEST(VbaDir, IrregularModulesAndUnicodeParts) {
    const Bytes surrogate{0x4D, 0x00, 0x00, 0xD8};
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint16_t, Bytes>> extra;  // after the usual records
        bool irregular;
        std::optional<model::VbaModuleType> type;
    };
    const std::vector<Case> cases = {
        {"second MODULETYPE", {{0x0022, {}}}, true, model::VbaModuleType::NonProcedural},
        {"second MODULEOFFSET", {{0x0031, u32(9)}}, true, model::VbaModuleType::Procedural},
        {"read-only", {{0x0025, {}}}, false, model::VbaModuleType::Procedural},
        {"read-only with payload", {{0x0025, {1}}}, true, model::VbaModuleType::Procedural},
        {"two read-only", {{0x0025, {}}, {0x0025, {}}}, true, model::VbaModuleType::Procedural},
        {"second unicode name", {{0x0047, utf16("X")}}, true, model::VbaModuleType::Procedural},
        {"private and unknown", {{0x0028, {}}, {0x0077, {1, 2}}}, false, model::VbaModuleType::Procedural},
    };
    for (const auto& c : cases) {
        Bytes block = module_block(kModule1);
        block.resize(block.size() - 6);  // without the terminator
        for (const auto& [id, payload] : c.extra) rec(block, id, payload);
        rec(block, 0x002B, {});
        auto mods = model::parse_dir_modules(dir_stream({block}));
        ASSERT_TRUE(mods) << c.what << ": " << mods.error();
        EXPECT_EQ((*mods)[0].irregular, c.irregular) << c.what;
        EXPECT_EQ((*mods)[0].module_type, c.type) << c.what;
    }
    // No MODULETYPE at all: the type is absent.
    Bytes typeless = block_with({{0x0019, text("M")}, {0x001A, text("M")}, {0x0032, utf16("M")}, {0x0031, u32(0)}, {0x002B, {}}});
    auto mods = model::parse_dir_modules(dir_stream({typeless}));
    ASSERT_TRUE(mods);
    EXPECT_FALSE((*mods)[0].module_type);
    EXPECT_FALSE((*mods)[0].name_unicode);

    // Odd and unpaired Unicode names read leniently; validation refuses them.
    for (const Bytes& unicode : {Bytes{0x4D, 0x00, 0x4E}, surrogate}) {
        Bytes block = block_with({{0x0019, text("M")}, {0x0047, unicode}, {0x001A, text("M")}, {0x0032, utf16("M")},
                                  {0x0031, u32(0)}, {0x002B, {}}});
        Bytes dir = dir_stream({block});
        auto read = model::parse_dir_modules(dir);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ((*read)[0].name_unicode, unicode.size() == 3 ? "M" : "M\xEF\xBF\xBD");
        auto valid = model::validate_module_records(dir, (*read)[0].records_start, (*read)[0].records_end);
        ASSERT_FALSE(valid);
        EXPECT_EQ(valid.error(), "Invalid Unicode VBA module identity");
    }
    Bytes bad_terminator = block_with({{0x0019, text("M")}, {0x002B, u32(0)}});
    EXPECT_EQ(model::validate_module_records(bad_terminator, 0, bad_terminator.size()).error(),
              "Invalid VBA module terminator");
    Bytes good = block_with({{0x0019, text("M")}, {0x002B, {}}});
    EXPECT_TRUE(model::validate_module_records(good, 0, good.size()));
    EXPECT_EQ(model::validate_module_records(good, 0, good.size() + 2).error(), "truncated dir record id");
    good.pop_back();
    EXPECT_EQ(model::validate_module_records(good, 0, good.size() + 1).error(), "truncated dir record size");
}

TEST(VbaDir, ModuleCountEdits) {
    struct Case {
        std::uint16_t count;
        int step;
        std::optional<std::uint16_t> want;  // absent: fails
    };
    const std::vector<Case> cases = {
        {1, +1, 2}, {255, +1, 256}, {0xFFFE, +1, 0xFFFF}, {0xFFFF, +1, {}}, {256, -1, 255}, {1, -1, 0},
    };
    for (const auto& c : cases) {
        Bytes dir = dir_stream({module_block(kModule1)}, c.count);
        auto done = c.step > 0 ? model::increment_module_count(dir) : model::decrement_module_count(dir);
        if (!c.want) {
            ASSERT_FALSE(done) << c.count;
            EXPECT_EQ(done.error(), "VBA module count overflow");
            continue;
        }
        ASSERT_TRUE(done) << c.count << ": " << done.error();
        EXPECT_EQ(model::locate_module_count(dir)->count, *c.want);
    }
    Bytes broken = information();
    EXPECT_EQ(model::increment_module_count(broken).error(), "truncated dir record id");
}

TEST(VbaDir, WrittenModuleRecords) {
    auto std1 = model::standard_module_dir_records("Module1", 1252);
    ASSERT_TRUE(std1);
    Bytes want;
    put(want, {0x19, 0x00, 0x07, 0x00, 0x00, 0x00});
    put(want, text("Module1"));
    put(want, {0x47, 0x00, 0x0E, 0x00, 0x00, 0x00});
    put(want, utf16("Module1"));
    put(want, {0x1A, 0x00, 0x07, 0x00, 0x00, 0x00});
    put(want, text("Module1"));
    put(want, {0x32, 0x00, 0x0E, 0x00, 0x00, 0x00});
    put(want, utf16("Module1"));
    put(want, {0x1C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x00, 0x00, 0x00});
    put(want, {0x31, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    put(want, {0x1E, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    put(want, {0x2C, 0x00, 0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF});
    put(want, {0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2B, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(*std1, want);

    auto doc = model::document_module_dir_records("Module1");
    ASSERT_TRUE(doc);
    Bytes doc_want = want;
    doc_want[doc_want.size() - 12] = 0x22;
    EXPECT_EQ(*doc, doc_want);

    // A written block reads back, in a code page of several bytes per character too.
    auto cp932 = model::standard_module_dir_records("\xE8\xA1\xA8Mod", 932);
    ASSERT_TRUE(cp932) << cp932.error();
    auto mods = model::parse_dir_modules(dir_stream({*cp932}, {}, 932));
    ASSERT_TRUE(mods) << mods.error();
    EXPECT_EQ((*mods)[0].name, "\xE8\xA1\xA8Mod");
    EXPECT_EQ((*mods)[0].name_unicode, "\xE8\xA1\xA8Mod");
    EXPECT_EQ((*mods)[0].stream_name, "\xE8\xA1\xA8Mod");

    auto lossy = model::standard_module_dir_records("\xE8\xA1\xA8", 1252);
    ASSERT_FALSE(lossy);
    EXPECT_EQ(lossy.error(), "text is not representable in VBA project code page 1252");
}

TEST(VbaProtection, EncryptionRoundTripsForEverySeed) {
    const Bytes data{0x07, 0x00, 0x00, 0x00};
    for (unsigned seed = 0; seed < 256; ++seed) {
        Bytes enc = model::encrypt_project_data(static_cast<std::uint8_t>(seed), 0x9C, data);
        ASSERT_EQ(enc.size(), 3 + (seed & 6) / 2 + 4 + data.size()) << seed;
        auto dec = model::decrypt_project_data(enc);
        ASSERT_TRUE(dec) << seed << ": " << dec.error();
        EXPECT_EQ(*dec, data) << seed;
        auto hex = model::encode_hex(enc);
        EXPECT_EQ(model::project_protection_state("CMG=\"" + hex + "\"\r\n").value(), true) << seed;
    }
    EXPECT_EQ(model::project_key("{00000000-0000-0000-0000-000000000000}"), static_cast<std::uint8_t>((32 * '0' + 4 * '-' + '{' + '}') & 0xFF));
}

TEST(VbaProtection, StatesAndMessages) {
    auto field = [](std::uint32_t state) { return cmg_line(state) + "\r\n"; };
    auto enc_hex = [](Bytes enc) { return "CMG=\"" + model::encode_hex(enc) + "\"\n"; };
    // Seed 0x00: no ignored bytes; Version 3.
    Bytes version3 = model::encrypt_project_data(0x00, 0x10, u32(0));
    version3[1] = 0x03;
    // DataLength 5 with 5 or 4 data bytes.
    Bytes five = model::encrypt_project_data(0x00, 0x10, Bytes{0, 0, 0, 0, 0});
    Bytes five_short = five;
    five_short.pop_back();
    struct Case {
        std::string text;
        std::optional<bool> state;
        std::string error;
    };
    const std::vector<Case> cases = {
        {field(0), false, ""},
        {field(1), true, ""},
        {field(2), true, ""},
        {field(4), true, ""},
        {field(7), true, ""},
        {field(8), {}, "invalid reserved VBA project protection flags"},
        {"ID=\"x\"\n" + field(0) + "[Workspace]\nCMG=0\n", {}, "duplicate VBA project CMG protection field"},
        {field(0) + field(0), {}, "duplicate VBA project CMG protection field"},
        {"cmg=" + cmg_line(1).substr(4) + "\n", true, ""},
        {"CMG =\"00\"\n" + field(0), false, ""},
        {" CMG=\"zz\"\n" + field(1), true, ""},
        {"CMG=  " + cmg_line(1).substr(4) + " \r\r\n", true, ""},
        {"CMG=\"\"\n", {}, "truncated VBA project encrypted data"},
        {"CMG=\"ABC\"\n", {}, "VBA project protection field has odd-length hexadecimal data"},
        {"CMG=\"0G\"\n", {}, "VBA project protection field contains invalid hexadecimal data"},
        {"CMG=\"00\n", {}, "malformed VBA project CMG protection field"},
        {"CMG=\"\n", {}, "malformed VBA project CMG protection field"},
        {enc_hex(version3), {}, "unsupported VBA project encryption version"},
        {enc_hex(five), {}, "invalid VBA project protection state length"},
        {enc_hex(five_short), {}, "invalid VBA project encrypted data length"},
        {"ID=\"x\"\r\nName=\"P\"\r\n", {}, "missing VBA project CMG protection field; refusing mutation"},
        {"", {}, "missing VBA project CMG protection field; refusing mutation"},
    };
    for (const auto& c : cases) {
        auto got = model::project_protection_state(c.text);
        if (c.state) {
            ASSERT_TRUE(got) << c.text << ": " << got.error();
            EXPECT_EQ(*got, *c.state) << c.text;
        } else {
            ASSERT_FALSE(got) << c.text;
            EXPECT_EQ(got.error(), c.error) << c.text;
        }
    }
    // Digits in either case.
    EXPECT_EQ(model::decode_hex_pair('a', 'F').value(), 0xAF);
    // Seed 0x06 hides 3 ignored bytes: 7 bytes are too few.
    Bytes cut = model::encrypt_project_data(0x06, 0x10, u32(0));
    cut.resize(8);
    EXPECT_EQ(model::decrypt_project_data(cut).error(), "truncated VBA project encrypted data");
}

TEST(VbaProtection, ProjectTest) {
    ProjectSpec open;
    EXPECT_EQ(model::vba_project_is_protected(project(open)).value(), false);
    ProjectSpec locked;
    locked.project_text = "ID=\"{1}\"\r\nModule=Module1\r\n" + cmg_line(1) + "\r\n";
    EXPECT_EQ(model::vba_project_is_protected(project(locked)).value(), true);
    ProjectSpec bare;
    bare.project_text = "ID=\"{1}\"\r\n";
    auto missing = model::vba_project_is_protected(project(bare));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, pelkxl_cfb::vba::ErrorKind::Project);
    EXPECT_EQ(missing.error().to_string(),
              "failed to process MS-OVBA stream: missing VBA project CMG protection field; refusing mutation");
    auto not_cfb = model::vba_project_is_protected(text("not a compound file"));
    ASSERT_FALSE(not_cfb);
    EXPECT_EQ(not_cfb.error().kind, pelkxl_cfb::vba::ErrorKind::Container);
    EXPECT_TRUE(not_cfb.error().to_string().starts_with("failed to parse CFB container: "));
}
