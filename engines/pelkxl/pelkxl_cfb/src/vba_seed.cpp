#include "pelkxl_cfb/vba/seed.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "pelkxl_cfb/codepage.hpp"
#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_cfb/ovba.hpp"
#include "pelkxl_cfb/vba/io.hpp"
#include "vba_text.hpp"

namespace pelkxl_cfb::vba::seed {

namespace {

constexpr std::uint16_t kCodePage = 1252;

std::unexpected<Error> container(base::cfb::Error e) { return std::unexpected(Error::container(std::move(e))); }
std::unexpected<Error> project(std::string message) { return std::unexpected(Error::project(std::move(message))); }

bool valid_project_id(std::string_view id) {
    if (id.size() != 38 || id.front() != '{' || id.back() != '}') return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = id[i + 1];
        const bool hyphen_at = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_at ? c != '-' : !detail::is_hex_digit(c)) return false;
    }
    return true;
}

struct HostValues {
    std::string_view base;
    std::string_view template_derived;
};

HostValues host_values(VbaHostKind kind) {
    switch (kind) {
        case VbaHostKind::Workbook:
            return {"0{00020819-0000-0000-C000-000000000046}", "False"};
        case VbaHostKind::Worksheet:
            return {"0{00020820-0000-0000-C000-000000000046}", "False"};
        case VbaHostKind::Chart:
            return {"0{00020821-0000-0000-C000-000000000046}", "False"};
        case VbaHostKind::Document:
            break;
    }
    return {"1Normal.ThisDocument", "True"};
}

std::string module_source(std::string_view name, VbaHostKind kind) {
    const HostValues v = host_values(kind);
    return fmt::format(
        "Attribute VB_Name = \"{}\"\r\n"
        "Attribute VB_Base = \"{}\"\r\n"
        "Attribute VB_GlobalNameSpace = False\r\n"
        "Attribute VB_Creatable = False\r\n"
        "Attribute VB_PredeclaredId = True\r\n"
        "Attribute VB_Exposed = True\r\n"
        "Attribute VB_TemplateDerived = {}\r\n"
        "Attribute VB_Customizable = True\r\n",
        name, v.base, v.template_derived);
}

void put16(base::Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<base::Byte>(v & 0xFF));
    out.push_back(static_cast<base::Byte>(v >> 8));
}
void put32(base::Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<base::Byte>(v >> (8 * i)));
}
base::Bytes u16(std::uint16_t v) {
    base::Bytes b;
    put16(b, v);
    return b;
}
base::Bytes u32(std::uint32_t v) {
    base::Bytes b;
    put32(b, v);
    return b;
}

void push_reference(base::Bytes& dir, std::string_view name, std::string_view libid) {
    model::push_dir_record(dir, 0x0016, base::as_bytes(name));
    model::push_dir_record(dir, 0x003E, detail::to_utf16le(name));
    base::Bytes registered = u32(static_cast<std::uint32_t>(libid.size()));
    registered.insert(registered.end(), libid.begin(), libid.end());
    put32(registered, 0);
    put16(registered, 0);
    model::push_dir_record(dir, 0x000D, registered);
}

// The information and reference records, up to PROJECTCOOKIE.
base::Bytes dir_head(std::uint16_t modules) {
    base::Bytes dir;
    model::push_dir_record(dir, 0x0001, u32(1));
    model::push_dir_record(dir, 0x0002, u32(0x0409));
    model::push_dir_record(dir, 0x0014, u32(0x0409));
    model::push_dir_record(dir, 0x0003, u16(kCodePage));
    model::push_dir_record(dir, 0x0004, base::as_bytes(std::string_view("VBAProject")));
    for (std::uint16_t id : {0x0005, 0x0040, 0x0006, 0x003D}) model::push_dir_record(dir, id, {});
    model::push_dir_record(dir, 0x0007, u32(0));
    model::push_dir_record(dir, 0x0008, u32(0));
    // PROJECTVERSION: its reserved field stands where a size would.
    put16(dir, 0x0009);
    put32(dir, 4);
    put32(dir, 1);
    put16(dir, 0);
    model::push_dir_record(dir, 0x000C, {});
    model::push_dir_record(dir, 0x003C, {});
    push_reference(dir, "stdole",
                   "*\\G{00020430-0000-0000-C000-000000000046}#2.0#0#C:\\Windows\\System32\\stdole2.tlb#OLE Automation");
    push_reference(dir, "Office",
                   "*\\G{2DF8D04C-5BFA-101B-BDE5-00AA0044DE52}#2.0#0#C:\\Program Files\\Common Files\\Microsoft "
                   "Shared\\OFFICE16\\MSO.DLL#Microsoft Office 16.0 Object Library");
    model::push_dir_record(dir, 0x000F, u16(modules));
    model::push_dir_record(dir, 0x0013, u16(0xFFFF));
    return dir;
}

std::string protection_line(std::string_view field, std::uint8_t seed, std::uint8_t key, base::ByteView data) {
    return fmt::format("{}=\"{}\"\r\n", field, model::encode_hex(model::encrypt_project_data(seed, key, data)));
}

}  // namespace

std::expected<base::Bytes, Error> create_source_only_vba_project(std::string_view project_id,
                                                                 std::span<const VbaHostModule> hosts,
                                                                 base::cfb::Clock clock) {
    if (!valid_project_id(project_id)) return project("Invalid VBA project or host GUID");
    if (hosts.size() >= 65536) return project("Too many VBA host modules");

    auto file = base::cfb::File::create(3, std::move(clock));
    if (!file) return container(std::move(file.error()));
    if (auto made = file->create_storage("/VBA"); !made) return container(std::move(made.error()));

    std::string text = fmt::format("ID=\"{}\"\r\n", project_id);
    base::Bytes dir = dir_head(static_cast<std::uint16_t>(hosts.size()));
    base::Bytes project_wm;
    std::unordered_set<std::string> seen;
    seen.reserve(hosts.size());
    for (const VbaHostModule& host : hosts) {
        if (auto valid = io::validate_vba_identifier(host.name); !valid) return project(std::move(valid.error()));
        if (host.kind == VbaHostKind::Document && host.name != "ThisDocument")
            return project("Word host module must be named ThisDocument");
        if (!seen.insert(detail::full_upper(host.name)).second) return project("Duplicate VBA host module name");
        text += fmt::format("Document={}/&H00000000\r\n", host.name);
        auto records = model::document_module_dir_records(host.name);
        if (!records) return project(std::move(records.error()));
        dir.insert(dir.end(), records->begin(), records->end());
        auto entry = io::encode_project_wm_entry(host.name, kCodePage);
        if (!entry) return project(std::move(entry.error()));
        project_wm.insert(project_wm.end(), entry->begin(), entry->end());
        auto source = encode_project_text(module_source(host.name, host.kind), kCodePage);
        if (!source) return project(std::move(source.error()));
        if (auto made = compound::create_compound_stream(*file, "/VBA/" + host.name, ovba::compress_ovba_stream(*source));
            !made)
            return container(std::move(made.error()));
    }
    put16(dir, 0x0010);
    put32(dir, 0);
    put16(project_wm, 0);

    text += "Name=\"VBAProject\"\r\nHelpContextID=\"0\"\r\nVersionCompatible32=\"393222000\"\r\n";
    const std::uint8_t key = model::project_key(project_id);
    const auto seed_at = [&](std::size_t i) { return static_cast<std::uint8_t>(project_id[i]); };
    const base::Byte cmg[] = {0, 0, 0, 0}, dpb[] = {0}, gc[] = {0xFF};
    text += protection_line("CMG", seed_at(1), key, cmg);
    text += protection_line("DPB", seed_at(2), key, dpb);
    text += protection_line("GC", seed_at(3), key, gc);
    text +=
        "\r\n[Host Extender Info]\r\n&H00000001={3832D640-CF90-11CF-8E43-00A0C911005A};VBE;&H00000000\r\n\r\n"
        "[Workspace]\r\n";
    for (const VbaHostModule& host : hosts) text += fmt::format("{}=0, 0, 0, 0, C\r\n", host.name);

    auto encoded = encode_project_text(text, kCodePage);
    if (!encoded) return project(std::move(encoded.error()));
    static constexpr base::Byte kVbaProject[] = {0xCC, 0x61, 0xFF, 0xFF, 0x00, 0x00, 0x00};
    const std::pair<std::string_view, base::Bytes> streams[] = {
        {"/PROJECT", std::move(*encoded)},
        {"/PROJECTwm", std::move(project_wm)},
        {"/VBA/dir", ovba::compress_ovba_stream(dir)},
        {"/VBA/_VBA_PROJECT", base::Bytes(std::begin(kVbaProject), std::end(kVbaProject))},
    };
    for (const auto& [path, data] : streams)
        if (auto made = compound::create_compound_stream(*file, path, data); !made)
            return container(std::move(made.error()));
    return file->take_bytes();
}

}  // namespace pelkxl_cfb::vba::seed
