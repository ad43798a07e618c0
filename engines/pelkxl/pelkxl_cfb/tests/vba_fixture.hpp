#pragma once
// Builders of VBA project pieces for the tests: dir streams, module blocks and
// whole projects as compound files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/cfb.hpp"
#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_cfb/ovba.hpp"
#include "pelkxl_cfb/vba/model.hpp"

namespace vba_fixture {

using base::Byte;
using base::Bytes;

inline Bytes u16(std::uint16_t v) { return {static_cast<Byte>(v & 0xFF), static_cast<Byte>(v >> 8)}; }
inline Bytes u32(std::uint32_t v) {
    return {static_cast<Byte>(v), static_cast<Byte>(v >> 8), static_cast<Byte>(v >> 16), static_cast<Byte>(v >> 24)};
}
inline Bytes text(std::string_view s) { return base::to_bytes(s); }
inline Bytes utf16(std::string_view ascii) {
    Bytes out;
    for (char c : ascii) {
        out.push_back(static_cast<Byte>(c));
        out.push_back(0);
    }
    return out;
}
inline void put(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
inline void rec(Bytes& out, std::uint16_t id, const Bytes& payload) {
    pelkxl_cfb::vba::model::push_dir_record(out, id, payload);
}

// Information records; `lcid` false leaves PROJECTLCID out.
inline Bytes information(std::uint16_t code_page = 1252, bool compat = false, bool lcid = true,
                         std::uint32_t code_page_size = 2, std::uint32_t version_major = 0x5BA70D7C,
                         std::uint16_t version_minor = 0x0011) {
    Bytes d;
    rec(d, 0x0001, u32(1));
    if (compat) rec(d, 0x004A, u32(2));
    if (lcid) rec(d, 0x0002, u32(0x409));
    rec(d, 0x0014, u32(0x409));
    put(d, u16(0x0003));
    put(d, u32(code_page_size));
    put(d, u16(code_page));
    for (std::uint32_t i = 2; i < code_page_size; ++i) d.push_back(0);
    rec(d, 0x0004, text("VBAProject"));
    rec(d, 0x0005, {});
    rec(d, 0x0040, {});
    rec(d, 0x0006, {});
    rec(d, 0x003D, {});
    rec(d, 0x0007, u32(0));
    rec(d, 0x0008, u32(0));
    put(d, u16(0x0009));
    put(d, u32(4));
    put(d, u32(version_major));
    put(d, u16(version_minor));
    rec(d, 0x000C, {});
    rec(d, 0x003C, {});
    return d;
}

// A reference to the standard OLE library, as Excel writes it.
inline Bytes registered_reference() {
    Bytes r;
    rec(r, 0x0016, text("stdole"));
    rec(r, 0x003E, utf16("stdole"));
    std::string libid = "*\\G{00020430-0000-0000-C000-000000000046}#2.0#0#C:\\Windows\\system32\\stdole2.tlb#OLE";
    put(r, u16(0x000D));
    put(r, u32(static_cast<std::uint32_t>(libid.size() + 10)));
    put(r, u32(static_cast<std::uint32_t>(libid.size())));
    put(r, text(libid));
    put(r, u32(0));
    put(r, u16(0));
    return r;
}

struct Module {
    std::string name;
    std::string stream;
    bool document = false;
    std::uint32_t offset = 0;
    bool read_only = false;
};

inline Bytes module_block(const Module& m) {
    Bytes b;
    rec(b, 0x0019, text(m.name));
    rec(b, 0x0047, utf16(m.name));
    rec(b, 0x001A, text(m.stream));
    rec(b, 0x0032, utf16(m.stream));
    rec(b, 0x001C, {});
    rec(b, 0x0048, {});
    rec(b, 0x0031, u32(m.offset));
    rec(b, 0x001E, u32(0));
    rec(b, 0x002C, u16(0xFFFF));
    rec(b, m.document ? 0x0022 : 0x0021, {});
    if (m.read_only) rec(b, 0x0025, {});
    rec(b, 0x002B, {});
    return b;
}

inline Bytes modules_header(std::uint16_t count) {
    Bytes d;
    rec(d, 0x000F, u16(count));
    rec(d, 0x0013, u16(0xFFFF));
    return d;
}

inline Bytes dir_terminator() {
    Bytes d;
    put(d, u16(0x0010));
    put(d, u32(0));  // reserved
    return d;
}

// A whole dir stream: information, references, modules, terminator.
inline Bytes dir_stream(const std::vector<Bytes>& blocks, std::optional<std::uint16_t> count = {},
                        std::uint16_t code_page = 1252, const Bytes& references = registered_reference()) {
    Bytes d = information(code_page);
    put(d, references);
    put(d, modules_header(count ? *count : static_cast<std::uint16_t>(blocks.size())));
    for (const auto& b : blocks) put(d, b);
    put(d, dir_terminator());
    return d;
}

// The CMG line for a protection state.
inline std::string cmg_line(std::uint32_t state, std::uint8_t seed = 0x17) {
    namespace model = pelkxl_cfb::vba::model;
    Bytes data = u32(state);
    return "CMG=\"" + model::encode_hex(model::encrypt_project_data(seed, 0x42, data)) + "\"";
}

struct ProjectSpec {
    std::vector<Module> modules = {{"ThisWorkbook", "ThisWorkbook", true, 0}, {"Module1", "Module1", false, 0}};
    std::vector<std::string> sources = {"Attribute VB_Name = \"ThisWorkbook\"\r\n",
                                        "Attribute VB_Name = \"Module1\"\r\nSub Hi()\r\nEnd Sub\r\n"};
    std::string project_text;  // empty: a plain unprotected PROJECT text
    bool project_wm = true;
    std::vector<std::string> extra_streams;  // created empty
    std::vector<std::string> extra_storages;  // created before the streams
};

inline std::string default_project_text(const std::vector<Module>& modules) {
    std::string t = "ID=\"{00000000-0000-0000-0000-000000000000}\"\r\n";
    for (const auto& m : modules) t += (m.document ? "Document=" + m.name + "/&H00000000" : "Module=" + m.name) + "\r\n";
    t += "Name=\"VBAProject\"\r\n" + cmg_line(0) + "\r\nDPB=\"00\"\r\nGC=\"00\"\r\n\r\n[Host Extender Info]\r\n";
    t += "&H00000001={3832D640-CF90-11CF-8E43-00A0C911005A};VBE;&H00000000\r\n\r\n[Workspace]\r\n";
    for (const auto& m : modules) t += m.name + "=0, 0, 0, 0, C\r\n";
    return t;
}

inline Bytes project_wm(const std::vector<Module>& modules) {
    Bytes out;
    for (const auto& m : modules) {
        put(out, text(m.name));
        out.push_back(0);
        put(out, utf16(m.name));
        put(out, u16(0));
    }
    put(out, u16(0));
    return out;
}

inline Bytes project(const ProjectSpec& spec = {}) {
    namespace compound = pelkxl_cfb::compound;
    auto file = base::cfb::File::create(3, [] { return base::cfb::FileTime{1}; });
    std::vector<Bytes> blocks;
    for (const auto& m : spec.modules) blocks.push_back(module_block(m));
    (void)file->create_storage("/VBA");
    for (const auto& s : spec.extra_storages) (void)file->create_storage(s);
    auto put_stream = [&](std::string_view path, base::ByteView data) {
        (void)compound::create_compound_stream(*file, path, data);
    };
    put_stream("/VBA/dir", pelkxl_cfb::ovba::compress_ovba_stream(dir_stream(blocks)));
    Bytes vba_project{0xCC, 0x61, 0xB5, 0x00, 0x00, 0x01, 0x00};
    put_stream("/VBA/_VBA_PROJECT", vba_project);
    for (std::size_t i = 0; i < spec.modules.size(); ++i) {
        Bytes stream(spec.modules[i].offset, 0xAB);
        put(stream, pelkxl_cfb::ovba::compress_ovba_stream(base::as_bytes(spec.sources[i])));
        put_stream("/VBA/" + spec.modules[i].stream, stream);
    }
    std::string t = spec.project_text.empty() ? default_project_text(spec.modules) : spec.project_text;
    put_stream("/PROJECT", base::as_bytes(t));
    if (spec.project_wm) put_stream("/PROJECTwm", project_wm(spec.modules));
    for (const auto& p : spec.extra_streams) put_stream(p, {});
    return file->take_bytes();
}

}  // namespace vba_fixture
