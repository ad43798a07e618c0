#include <algorithm>

#include <fmt/format.h>

#include "base/try.hpp"
#include "pelkxl_cfb/codepage.hpp"
#include "pelkxl_cfb/vba/model.hpp"
#include "vba_text.hpp"

namespace pelkxl_cfb::vba::model {

namespace {

using Fail = std::unexpected<std::string>;

std::string hex4(std::uint16_t id) { return fmt::format("{:04x}", id); }

// Takes a 32-bit size and that many bytes.
std::expected<DirRead<base::ByteView>, std::string> sized(base::ByteView dir, std::size_t pos) {
    auto size = read_dir_u32(dir, pos);
    if (!size) return Fail(size.error());
    return take_dir_payload(dir, size->next, size->value);
}

std::expected<std::size_t, std::string> skip_sized(base::ByteView dir, std::size_t pos) {
    auto taken = sized(dir, pos);
    if (!taken) return Fail(taken.error());
    return taken->next;
}

std::expected<std::size_t, std::string> skip_bytes(base::ByteView dir, std::size_t pos, std::size_t n) {
    auto taken = take_dir_payload(dir, pos, n);
    if (!taken) return Fail(taken.error());
    return taken->next;
}

// A REFERENCENAME after its id: size and name, then an optional Unicode part.
std::expected<std::size_t, std::string> skip_reference_name(base::ByteView dir, std::size_t pos) {
    auto name = skip_sized(dir, pos);
    if (!name) return name;
    auto next = read_dir_u16(dir, *name);
    if (!next) return Fail(next.error());
    if (next->value != 0x003E) return *name;
    return skip_sized(dir, next->next);
}

std::expected<std::size_t, std::string> skip_reference_control(base::ByteView dir, std::size_t pos) {
    auto p = skip_bytes(dir, pos, 4);  // twiddled size
    if (!p) return p;
    if (p = skip_sized(dir, *p); !p) return p;
    if (p = skip_bytes(dir, *p, 6); !p) return p;
    auto reserved = read_dir_u16(dir, *p);
    if (!reserved) return Fail(reserved.error());
    if (reserved->value == 0x0016) {
        if (p = skip_reference_name(dir, reserved->next); !p) return p;
        reserved = read_dir_u16(dir, *p);
        if (!reserved) return Fail(reserved.error());
    }
    if (reserved->value != 0x0030) return Fail("invalid REFERENCECONTROL reserved record");
    if (p = skip_bytes(dir, reserved->next, 4); !p) return p;  // extended size
    if (p = skip_sized(dir, *p); !p) return p;
    return skip_bytes(dir, *p, 6 + 16 + 4);
}

}  // namespace

bool VbaModuleRecord::matches_name(std::string_view text) const {
    return name == text || (name_unicode && *name_unicode == text) || stream_name == text ||
           (stream_name_unicode && *stream_name_unicode == text);
}

std::expected<DirRead<std::uint16_t>, std::string> read_dir_u16(base::ByteView dir, std::size_t pos) {
    if (pos > dir.size() || dir.size() - pos < 2) return Fail("truncated dir record id");
    return DirRead<std::uint16_t>{static_cast<std::uint16_t>(dir[pos] | (dir[pos + 1] << 8)), pos + 2};
}

std::expected<DirRead<std::uint32_t>, std::string> read_dir_u32(base::ByteView dir, std::size_t pos) {
    if (pos > dir.size() || dir.size() - pos < 4) return Fail("truncated dir record size");
    const std::uint32_t v = static_cast<std::uint32_t>(dir[pos]) | (static_cast<std::uint32_t>(dir[pos + 1]) << 8) |
                            (static_cast<std::uint32_t>(dir[pos + 2]) << 16) |
                            (static_cast<std::uint32_t>(dir[pos + 3]) << 24);
    return DirRead<std::uint32_t>{v, pos + 4};
}

std::expected<DirRead<base::ByteView>, std::string> take_dir_payload(base::ByteView dir, std::size_t pos,
                                                                     std::size_t length) {
    if (pos > dir.size() || length > dir.size() - pos) return Fail("truncated dir record payload");
    return DirRead<base::ByteView>{dir.subspan(pos, length), pos + length};
}

std::expected<DirRead<std::uint32_t>, std::string> expect_dir_record(base::ByteView dir, std::size_t pos,
                                                                     std::uint16_t id) {
    auto found = read_dir_u16(dir, pos);
    if (!found) return Fail(found.error());
    if (found->value != id) return Fail(fmt::format("expected dir record 0x{}, found 0x{}", hex4(id), hex4(found->value)));
    return read_dir_u32(dir, found->next);
}

std::expected<std::size_t, std::string> skip_dir_record(base::ByteView dir, std::size_t pos, std::uint16_t id) {
    auto size = expect_dir_record(dir, pos, id);
    if (!size) return Fail(size.error());
    return skip_bytes(dir, size->next, size->value);
}

std::expected<ProjectInformation, std::string> parse_project_information(base::ByteView dir) {
    auto p = skip_dir_record(dir, 0, 0x0001);
    if (!p) return Fail(p.error());
    auto id = read_dir_u16(dir, *p);
    if (!id) return Fail(id.error());
    if (id->value == 0x0002) {
        p = skip_sized(dir, id->next);
    } else if (id->value == 0x004A) {
        p = skip_sized(dir, id->next);
        if (p) p = skip_dir_record(dir, *p, 0x0002);
    } else {
        return Fail(fmt::format("expected PROJECTLCID record, found 0x{}", hex4(id->value)));
    }
    if (!p) return Fail(p.error());
    if (p = skip_dir_record(dir, *p, 0x0014); !p) return Fail(p.error());
    auto size = expect_dir_record(dir, *p, 0x0003);
    if (!size) return Fail(size.error());
    if (size->value != 2) return Fail("invalid PROJECTCODEPAGE size");
    auto code_page = read_dir_u16(dir, size->next);
    if (!code_page) return Fail(code_page.error());
    p = code_page->next;
    for (std::uint16_t rec : {0x0004, 0x0005, 0x0040, 0x0006, 0x003D, 0x0007, 0x0008})
        if (p = skip_dir_record(dir, *p, rec); !p) return Fail(p.error());
    id = read_dir_u16(dir, *p);
    if (!id) return Fail(id.error());
    if (id->value != 0x0009) return Fail(fmt::format("expected PROJECTVERSION record, found 0x{}", hex4(id->value)));
    if (p = skip_bytes(dir, id->next, 4 + 4 + 2); !p) return Fail(p.error());
    for (std::uint16_t rec : {0x000C, 0x003C})
        if (p = skip_dir_record(dir, *p, rec); !p) return Fail(p.error());
    return ProjectInformation{code_page->value, *p};
}

std::expected<std::size_t, std::string> skip_references(base::ByteView dir, std::size_t pos) {
    for (;;) {
        auto id = read_dir_u16(dir, pos);
        if (!id) return Fail(id.error());
        std::expected<std::size_t, std::string> p;
        switch (id->value) {
            case 0x000F:
                return pos;
            case 0x000D:  // REFERENCEREGISTERED
                p = skip_bytes(dir, id->next, 4);
                if (p) p = skip_sized(dir, *p);
                if (p) p = skip_bytes(dir, *p, 6);
                break;
            case 0x000E:  // REFERENCEPROJECT
                p = skip_bytes(dir, id->next, 4);
                if (p) p = skip_sized(dir, *p);
                if (p) p = skip_sized(dir, *p);
                if (p) p = skip_bytes(dir, *p, 6);
                break;
            case 0x0016:
                p = skip_reference_name(dir, id->next);
                break;
            case 0x0033:  // REFERENCEORIGINAL
                p = skip_sized(dir, id->next);
                break;
            case 0x002F:
                p = skip_reference_control(dir, id->next);
                break;
            default:
                return Fail(fmt::format("unsupported reference record 0x{}", hex4(id->value)));
        }
        if (!p) return p;
        pos = *p;
    }
}

std::expected<ModuleCount, std::string> locate_module_count(base::ByteView dir) {
    auto info = parse_project_information(dir);
    if (!info) return Fail(info.error());
    auto modules = skip_references(dir, info->next);
    if (!modules) return Fail(modules.error());
    auto size = expect_dir_record(dir, *modules, 0x000F);
    if (!size) return Fail(size.error());
    if (size->value != 2) return Fail("invalid PROJECTMODULES size");
    auto count = read_dir_u16(dir, size->next);
    if (!count) return Fail(count.error());
    auto cookie = expect_dir_record(dir, count->next, 0x0013);
    if (!cookie) return Fail(cookie.error());
    if (cookie->value != 2) return Fail("missing PROJECTMODULES cookie");
    auto end = skip_bytes(dir, cookie->next, 2);
    if (!end) return Fail(end.error());
    return ModuleCount{size->next, count->value, *end};
}

std::expected<std::vector<VbaModuleRecord>, std::string> parse_dir_modules(base::ByteView dir) {
    auto info = parse_project_information(dir);
    if (!info) return Fail(info.error());
    const std::uint16_t code_page = info->code_page;
    auto modules = skip_references(dir, info->next);
    if (!modules) return Fail(modules.error());
    auto size = expect_dir_record(dir, *modules, 0x000F);
    if (!size) return Fail(size.error());
    if (size->value != 2) return Fail("invalid PROJECTMODULES size");
    if (dir.size() - size->next < 4) return Fail("truncated dir record id");
    auto count = read_dir_u16(dir, size->next);
    auto cookie_id = read_dir_u16(dir, count->next);
    auto cookie_size = read_dir_u32(dir, cookie_id->next);
    if (!cookie_size) return Fail(cookie_size.error());
    if (cookie_id->value != 0x0013 || cookie_size->value != 2) return Fail("missing PROJECTMODULES cookie");
    auto pos = skip_bytes(dir, cookie_size->next, 2);
    if (!pos) return Fail(pos.error());

    std::vector<VbaModuleRecord> out;
    for (std::size_t i = 0; i < count->value; ++i) {
        VbaModuleRecord m;
        m.index = i;
        m.records_start = *pos;
        auto id = read_dir_u16(dir, *pos);
        if (!id) return Fail(id.error());
        if (id->value != 0x0019) return Fail("missing MODULENAME record");
        auto name = sized(dir, id->next);
        if (!name) return Fail(name.error());
        auto decoded = decode_project_text(name->value, code_page);
        if (!decoded) return Fail(decoded.error());
        m.name = std::move(*decoded);
        std::size_t p = name->next;
        bool seen_stream = false, seen_offset = false, seen_type = false, seen_read_only = false;
        for (;;) {
            auto rid = read_dir_u16(dir, p);
            if (!rid) return Fail(rid.error());
            auto rsize = read_dir_u32(dir, rid->next);
            if (!rsize) return Fail(rsize.error());
            const std::size_t body = rsize->next;
            const std::uint16_t rec = rid->value;
            if (rec == 0x001A) {
                auto bytes = take_dir_payload(dir, body, rsize->value);
                if (!bytes) return Fail(bytes.error());
                auto stream = decode_project_text(bytes->value, code_page);
                if (!stream) return Fail(stream.error());
                auto uid = read_dir_u16(dir, bytes->next);
                if (!uid) return Fail(uid.error());
                auto usize = read_dir_u32(dir, uid->next);
                if (!usize) return Fail(usize.error());
                if (uid->value != 0x0032) return Fail("missing MODULESTREAMNAME unicode record");
                auto ubytes = take_dir_payload(dir, usize->next, usize->value);
                if (!ubytes) return Fail(ubytes.error());
                if (seen_stream) m.irregular = true;
                seen_stream = true;
                m.stream_name = std::move(*stream);
                m.stream_name_unicode = detail::utf16le_lenient(ubytes->value);
                p = ubytes->next;
                continue;
            }
            auto payload = take_dir_payload(dir, body, rsize->value);
            if (rec == 0x0021 || rec == 0x0022) {
                if (rsize->value != 0) return Fail("invalid MODULETYPE record");
                if (seen_type) m.irregular = true;
                seen_type = true;
                m.module_type = rec == 0x0021 ? VbaModuleType::Procedural : VbaModuleType::NonProcedural;
            } else if (rec == 0x0031) {
                if (rsize->value != 4) return Fail("invalid MODULEOFFSET size");
                auto value = read_dir_u32(dir, body);
                if (!value) return Fail(value.error());
                if (seen_offset) m.irregular = true;
                seen_offset = true;
                m.offset_record_start = p;
                m.offset_value_at = body;
                m.offset_record_end = value->next;
                m.text_offset = value->value;
                p = value->next;
                continue;
            }
            if (!payload) return Fail(payload.error());
            if (rec == 0x0047) {
                if (m.name_unicode) m.irregular = true;
                m.name_unicode = detail::utf16le_lenient(payload->value);
            } else if (rec == 0x0025) {
                if (seen_read_only || rsize->value != 0) m.irregular = true;
                seen_read_only = true;
                m.read_only = true;
            } else if (rec == 0x002B) {
                if (!seen_offset) return Fail("missing MODULEOFFSET record");
                if (!seen_stream) return Fail("missing MODULESTREAMNAME record");
                m.records_end = payload->next;
                pos = payload->next;
                break;
            }
            p = payload->next;
        }
        out.push_back(std::move(m));
    }
    return out;
}

std::expected<void, std::string> validate_module_records(base::ByteView dir, std::size_t start, std::size_t end) {
    std::size_t pos = start;
    while (pos < end) {
        auto id = read_dir_u16(dir, pos);
        if (!id) return Fail(id.error());
        auto payload = sized(dir, id->next);
        if (!payload) return Fail(payload.error());
        if (id->value == 0x002B && !payload->value.empty()) return Fail("Invalid VBA module terminator");
        if (id->value == 0x0032 || id->value == 0x0047) {
            if (payload->value.size() % 2 != 0 || !detail::utf16le_strict(payload->value))
                return Fail("Invalid Unicode VBA module identity");
        }
        pos = payload->next;
    }
    return {};
}

std::expected<void, std::string> increment_module_count(base::Bytes& dir) {
    auto count = locate_module_count(dir);
    if (!count) return Fail(count.error());
    if (count->count == 0xFFFF) return Fail("VBA module count overflow");
    const auto next = static_cast<std::uint16_t>(count->count + 1);
    dir[count->count_at] = static_cast<base::Byte>(next & 0xFF);
    dir[count->count_at + 1] = static_cast<base::Byte>(next >> 8);
    return {};
}

std::expected<void, std::string> decrement_module_count(base::Bytes& dir) {
    auto count = locate_module_count(dir);
    if (!count) return Fail(count.error());
    if (count->count == 0) return Fail("missing MODULENAME record");
    const auto next = static_cast<std::uint16_t>(count->count - 1);
    dir[count->count_at] = static_cast<base::Byte>(next & 0xFF);
    dir[count->count_at + 1] = static_cast<base::Byte>(next >> 8);
    return {};
}

void push_dir_record(base::Bytes& buffer, std::uint16_t id, base::ByteView payload) {
    const auto size = static_cast<std::uint32_t>(payload.size());
    buffer.push_back(static_cast<base::Byte>(id & 0xFF));
    buffer.push_back(static_cast<base::Byte>(id >> 8));
    for (int i = 0; i < 4; ++i) buffer.push_back(static_cast<base::Byte>(size >> (8 * i)));
    buffer.insert(buffer.end(), payload.begin(), payload.end());
}

std::expected<base::Bytes, std::string> standard_module_dir_records(std::string_view name, std::uint16_t code_page) {
    auto encoded = encode_project_text(name, code_page);
    if (!encoded) return Fail(encoded.error());
    const base::Bytes unicode = detail::to_utf16le(name);
    const base::Bytes zero4(4, 0);
    const base::Bytes cookie{0xFF, 0xFF};
    base::Bytes out;
    push_dir_record(out, 0x0019, *encoded);
    push_dir_record(out, 0x0047, unicode);
    push_dir_record(out, 0x001A, *encoded);
    push_dir_record(out, 0x0032, unicode);
    push_dir_record(out, 0x001C, {});
    push_dir_record(out, 0x0048, {});
    push_dir_record(out, 0x0031, zero4);
    push_dir_record(out, 0x001E, zero4);
    push_dir_record(out, 0x002C, cookie);
    push_dir_record(out, 0x0021, {});
    push_dir_record(out, 0x002B, {});
    return out;
}

std::expected<base::Bytes, std::string> document_module_dir_records(std::string_view name) {
    auto out = standard_module_dir_records(name, 1252);
    if (!out) return out;
    static constexpr base::Byte kProcedural[] = {0x21, 0x00, 0x00, 0x00, 0x00, 0x00};
    auto at = std::search(out->begin(), out->end(), std::begin(kProcedural), std::end(kProcedural));
    if (at == out->end()) return Fail("missing standard MODULETYPE record");
    *at = 0x22;
    return out;
}

}  // namespace pelkxl_cfb::vba::model
