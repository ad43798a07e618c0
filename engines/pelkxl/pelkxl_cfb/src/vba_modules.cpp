#include "pelkxl_cfb/vba/modules.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "pelkxl_cfb/codepage.hpp"
#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_cfb/ovba.hpp"
#include "pelkxl_cfb/vba/io.hpp"
#include "vba_text.hpp"

namespace pelkxl_cfb::vba::modules {

namespace {

std::unexpected<Error> container(base::cfb::Error e) { return std::unexpected(Error::container(std::move(e))); }
std::unexpected<Error> project(std::string message) { return std::unexpected(Error::project(std::move(message))); }

void put_u16(base::Bytes& dir, std::size_t at, std::uint16_t v) {
    dir[at] = static_cast<base::Byte>(v & 0xFF);
    dir[at + 1] = static_cast<base::Byte>(v >> 8);
}

// Upper-cased declared name -> the declaring prefix ("Module=", ...), from
// the lines before the first section.
std::expected<std::unordered_map<std::string, std::string_view>, Error> module_declarations(std::string_view text) {
    std::unordered_map<std::string, std::string_view> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        start = lf == std::string_view::npos ? text.size() : lf + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('[')) break;
        auto decl = io::project_module_declaration(line);
        if (!decl) continue;
        std::string upper = detail::full_upper(decl->rest.substr(0, decl->rest.find('/')));
        if (!out.emplace(std::move(upper), decl->prefix).second)
            return project("Ambiguous VBA PROJECT module declarations");
    }
    return out;
}

}  // namespace

bool BoundedVbaModule::matches(std::string_view text) const {
    const std::string upper = detail::full_upper(text);
    return upper == detail::full_upper(name) || upper == detail::full_upper(stream_name);
}

std::expected<base::Bytes, Error> add_vba_standard_module(base::ByteView bytes, std::string_view name,
                                                          std::string_view source) {
    if (auto valid = io::validate_vba_identifier(name); !valid) return project(std::move(valid.error()));
    auto edit = io::open_vba_project_for_edit(bytes);
    if (!edit) return std::unexpected(std::move(edit.error()));
    auto records = model::parse_dir_modules(edit->dir);
    if (!records) return project(std::move(records.error()));
    for (const auto& r : *records)
        if (r.matches_name(name)) return project(fmt::format("duplicate VBA module name: {}", name));
    auto count = model::locate_module_count(edit->dir);
    if (!count) return project(std::move(count.error()));
    if (count->count == 0xFFFF) return project("VBA module count overflow");
    auto block = model::standard_module_dir_records(name, edit->code_page);
    if (!block) return project(std::move(block.error()));
    edit->dir.insert(edit->dir.begin() + static_cast<std::ptrdiff_t>(count->modules_start), block->begin(),
                     block->end());
    put_u16(edit->dir, count->count_at, static_cast<std::uint16_t>(count->count + 1));

    const std::string path = fmt::format("/VBA/{}", name);
    if (edit->file.exists(path)) return project(fmt::format("duplicate VBA stream path: {}", path));
    auto named = io::set_module_vb_name(source, name);
    if (!named) return project(std::move(named.error()));
    auto encoded = encode_project_text(*named, edit->code_page);
    if (!encoded) return project(std::move(encoded.error()));
    if (auto w = compound::write_compound_stream(edit->file, path, ovba::compress_ovba_stream(*encoded)); !w)
        return container(std::move(w.error()));
    if (auto d = io::declare_project_module(edit->file, edit->code_page, name); !d)
        return std::unexpected(std::move(d.error()));
    if (auto d = io::add_project_wm_entry(edit->file, edit->code_page, name); !d)
        return std::unexpected(std::move(d.error()));
    return io::finish_vba_project(std::move(edit->file), edit->dir);
}

std::expected<base::Bytes, Error> replace_vba_module_source(base::ByteView bytes, std::string_view name,
                                                            std::string_view source) {
    auto edit = io::open_vba_project_for_edit(bytes);
    if (!edit) return std::unexpected(std::move(edit.error()));
    auto encoded = encode_project_text(source, edit->code_page);
    if (!encoded) return project(std::move(encoded.error()));
    auto records = model::parse_dir_modules(edit->dir);
    if (!records) return project(std::move(records.error()));
    const model::VbaModuleRecord* found = nullptr;
    for (const auto& r : *records) {
        if (!r.matches_name(name)) continue;
        if (found) return project(fmt::format("ambiguous VBA module name: {}", name));
        found = &r;
    }
    if (!found) return project(fmt::format("VBA module not found: {}", name));
    if (found->module_type != model::VbaModuleType::Procedural)
        return project(fmt::format("unsupported VBA module kind for source replacement: {}", name));
    for (std::size_t i = 0; i < 4; ++i) edit->dir[found->offset_value_at + i] = 0;
    if (auto w = compound::write_compound_stream(edit->file, "/VBA/" + found->stream_name,
                                                 ovba::compress_ovba_stream(*encoded));
        !w)
        return container(std::move(w.error()));
    return io::finish_vba_project(std::move(edit->file), edit->dir);
}

std::expected<BoundedVbaProject, Error> inspect_bounded_vba_project(base::ByteView bytes, std::size_t module_limit,
                                                                    std::size_t total_limit) {
    auto opened = io::open_bounded_vba_project(bytes);
    if (!opened) return std::unexpected(std::move(opened.error()));
    auto stream = compound::read_compound_stream(opened->file, "/PROJECT");
    if (!stream) return container(std::move(stream.error()));
    auto text = decode_project_text(*stream, opened->code_page);
    if (!text) return project(std::move(text.error()));
    BoundedVbaProject out;
    auto state = model::project_protection_state(*text);
    if (!state) return project(std::move(state.error()));
    out.is_protected = *state;
    auto signatures = io::find_signature_streams(opened->file);
    if (!signatures) return std::unexpected(std::move(signatures.error()));
    out.is_signed = !signatures->empty();
    auto count = model::locate_module_count(opened->dir);
    if (!count) return project(std::move(count.error()));
    auto records = io::check_module_identities(opened->dir, count->count);
    if (!records) return std::unexpected(std::move(records.error()));
    auto declarations = module_declarations(*text);
    if (!declarations) return std::unexpected(std::move(declarations.error()));

    std::size_t left = total_limit;
    out.modules.reserve(records->size());
    for (auto& r : *records) {
        BoundedVbaModule m;
        m.kind = VbaModuleKind::Unknown;
        auto decl = declarations->find(detail::full_upper(r.name));
        if (decl != declarations->end() && r.module_type) {
            const std::string_view prefix = decl->second;
            if (*r.module_type == model::VbaModuleType::Procedural) {
                if (prefix == "Module=") m.kind = VbaModuleKind::Standard;
            } else if (prefix == "Class=") {
                m.kind = VbaModuleKind::Class;
            } else if (prefix == "Document=") {
                m.kind = VbaModuleKind::Document;
            } else if (prefix == "BaseClass=") {
                auto frame = opened->file.entry(fmt::format("/{}/\x03VBFrame", r.stream_name));
                if (frame && frame->type == base::cfb::EntryType::Stream) m.kind = VbaModuleKind::Designer;
            }
        }
        if (!out.is_protected) {
            auto source = io::read_bounded_module_source(opened->file, r, opened->code_page, std::min(module_limit, left));
            if (!source) return std::unexpected(std::move(source.error()));
            left -= source->size();
            m.source = std::move(*source);
        }
        m.name = std::move(r.name);
        m.stream_name = std::move(r.stream_name);
        m.read_only = r.read_only;
        out.modules.push_back(std::move(m));
    }
    return out;
}

}  // namespace pelkxl_cfb::vba::modules
