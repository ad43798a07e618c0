#include <fmt/format.h>
#include <unicode/uchar.h>

#include "base/ascii.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"
#include "pelkxl_cfb/codepage.hpp"
#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_cfb/ovba.hpp"
#include "pelkxl_cfb/vba/io.hpp"
#include "vba_text.hpp"

namespace pelkxl_cfb::vba::io {

namespace {

using Fail = std::unexpected<std::string>;

std::unexpected<Error> container(base::cfb::Error e) { return std::unexpected(Error::container(std::move(e))); }
std::unexpected<Error> project(std::string message) { return std::unexpected(Error::project(std::move(message))); }

// The path without leading "/" and with ASCII letters upper-cased.
std::string normalised(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    return base::ascii::to_upper(path);
}

// Lines after each line feed, each keeping its terminator.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        lines.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// The line without its trailing carriage returns and line feeds.
std::string_view cut(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
}

bool is_vb_name_line(std::string_view line) {
    std::string_view t = cut(line);
    return t.size() >= 21 && t.starts_with("Attribute VB_Name = \"") && t.ends_with('"');
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return base::ascii::is_alpha(static_cast<char>(c));
    return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_identifier_tail(char32_t c) {
    if (c < 0x80) return base::ascii::is_alnum(static_cast<char>(c)) || c == '_';
    if (is_alphabetic(c)) return true;
    if (c < 0xB2) return false;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

bool is_signature_stream(std::string_view path) {
    std::string p = normalised(path);
    if (p.starts_with("VBA/")) p.erase(0, 4);
    return p == "_VBA_PROJECT_SIGNATURE" || p == "_VBA_PROJECT_SIGNATURE_V3" || p == "_VBA_PROJECT_SIGNATURE_AGILE";
}

bool is_performance_cache_stream(std::string_view path) { return normalised(path).starts_with("VBA/__SRP_"); }

std::expected<OpenEdit, Error> open_vba_project_for_edit(base::ByteView bytes) {
    auto is_protected = model::vba_project_is_protected(bytes);
    if (!is_protected) return std::unexpected(std::move(is_protected.error()));
    if (*is_protected) return project("protected VBA project cannot be modified");
    base::cfb::OpenOptions strict;
    strict.validation = base::cfb::Validation::Strict;
    auto file = base::cfb::File::open_copy(bytes, strict);
    if (!file) return container(std::move(file.error()));
    auto entries = file->walk();
    if (!entries) return container(std::move(entries.error()));
    for (const auto& e : *entries)
        if (e.type == base::cfb::EntryType::Stream && is_signature_stream(e.path.text))
            if (auto removed = file->remove_stream(e.path.text); !removed) return container(std::move(removed.error()));
    auto stream = file->read_stream("/VBA/dir");
    if (!stream) return container(std::move(stream.error()));
    auto dir = ovba::decompress_ovba_stream(*stream, model::kEditDirLimit);
    if (!dir) return project(std::move(dir.error()));
    auto info = model::parse_project_information(*dir);
    if (!info) return project(std::move(info.error()));
    return OpenEdit{std::move(*file), std::move(*dir), info->code_page};
}

std::expected<base::Bytes, Error> finish_vba_project(base::cfb::File file, base::ByteView dir) {
    if (auto w = compound::write_compound_stream(file, "/VBA/dir", ovba::compress_ovba_stream(dir)); !w)
        return container(std::move(w.error()));
    auto header = file.read_stream("/VBA/_VBA_PROJECT");
    if (!header) return container(std::move(header.error()));
    if (header->size() < 7) return project("invalid /VBA/_VBA_PROJECT stream: expected at least 7 bytes");
    const base::Bytes reset{0xCC, 0x61, 0xFF, 0xFF, 0x00, (*header)[5], (*header)[6]};
    if (auto w = compound::write_compound_stream(file, "/VBA/_VBA_PROJECT", reset); !w)
        return container(std::move(w.error()));
    auto entries = file.walk();
    if (!entries) return container(std::move(entries.error()));
    for (const auto& e : *entries)
        if (e.type == base::cfb::EntryType::Stream && is_performance_cache_stream(e.path.text))
            if (auto removed = file.remove_stream(e.path.text); !removed) return container(std::move(removed.error()));
    auto rebuilt = rebuild_compound_file(file.take_bytes());
    if (!rebuilt) return container(std::move(rebuilt.error()));
    return std::move(*rebuilt);
}

std::optional<ModuleDeclaration> project_module_declaration(std::string_view line) {
    line = cut(line);
    for (std::string_view prefix : {"Module=", "Class=", "BaseClass=", "Document="})
        if (line.starts_with(prefix)) return ModuleDeclaration{prefix, line.substr(prefix.size())};
    return std::nullopt;
}

std::expected<void, Error> declare_project_module(base::cfb::File& file, std::uint16_t code_page,
                                                  std::string_view name) {
    auto stream = file.read_stream("/PROJECT");
    if (!stream) return container(std::move(stream.error()));
    auto text = decode_project_text(*stream, code_page);
    if (!text) return project(std::move(text.error()));
    std::vector<std::string> lines = split_lines(*text);

    std::optional<std::size_t> last_declaration;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto decl = project_module_declaration(lines[i]);
        if (!decl) continue;
        std::string_view declared = decl->rest.substr(0, decl->rest.find('/'));
        if (base::ascii::equals_ignore_case(declared, name))
            return project(fmt::format("duplicate VBA module name: {}", name));
        last_declaration = i;
    }
    const std::string ending = text->find("\r\n") != std::string::npos ? "\r\n" : "\n";
    auto insert_line = [&](std::size_t at, std::string line) {
        if (at > 0 && !lines[at - 1].ends_with('\n')) lines[at - 1] += ending;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line) + ending);
    };
    insert_line(last_declaration ? *last_declaration + 1 : (lines.empty() ? 0 : 1), "Module=" + std::string(name));

    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!base::ascii::equals_ignore_case(cut(lines[i]), "[Workspace]")) continue;
        std::size_t end = lines.size();
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            std::string_view t = cut(lines[j]);
            if (!t.empty() && t.starts_with('[') && t.ends_with(']')) {
                end = j;
                break;
            }
        }
        insert_line(end, std::string(name) + "=0, 0, 0, 0, C");
        break;
    }
    std::string joined;
    for (const auto& l : lines) joined += l;
    auto encoded = encode_project_text(joined, code_page);
    if (!encoded) return project(std::move(encoded.error()));
    if (auto w = compound::write_compound_stream(file, "/PROJECT", *encoded); !w)
        return container(std::move(w.error()));
    return {};
}

std::expected<std::vector<ProjectWmEntry>, std::string> parse_project_wm(base::ByteView bytes,
                                                                         std::uint16_t code_page) {
    if (bytes.empty()) return Fail("missing PROJECTwm terminator");
    std::vector<ProjectWmEntry> out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t nul = pos;
        while (nul < bytes.size() && bytes[nul] != 0) ++nul;
        if (nul == bytes.size()) return Fail("unterminated PROJECTwm MBCS name");
        if (nul == pos) {
            if (bytes.size() - pos == 2 && bytes[pos + 1] == 0) return out;
            return Fail("malformed PROJECTwm terminator");
        }
        auto name = decode_project_text(bytes.subspan(pos, nul - pos), code_page);
        if (!name) return Fail(name.error());
        std::size_t u = nul + 1;
        for (;;) {
            if (bytes.size() - u < 2) return Fail("unterminated PROJECTwm Unicode name");
            if (bytes[u] == 0 && bytes[u + 1] == 0) break;
            u += 2;
        }
        auto unicode = vba::detail::utf16le_strict(bytes.subspan(nul + 1, u - nul - 1));
        if (!unicode) return Fail("invalid UTF-16LE text");
        if (*name != *unicode) return Fail(fmt::format("PROJECTwm name mismatch: {} != {}", *name, *unicode));
        out.push_back({std::move(*name), pos, u + 2});
        pos = u + 2;
        if (pos >= bytes.size()) return Fail("missing PROJECTwm terminator");
    }
}

std::expected<base::Bytes, std::string> encode_project_wm_entry(std::string_view name, std::uint16_t code_page) {
    auto encoded = encode_project_text(name, code_page);
    if (!encoded) return Fail(encoded.error());
    base::Bytes out = std::move(*encoded);
    out.push_back(0);
    base::Bytes unicode = vba::detail::to_utf16le(name);
    out.insert(out.end(), unicode.begin(), unicode.end());
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::expected<void, Error> add_project_wm_entry(base::cfb::File& file, std::uint16_t code_page,
                                                std::string_view name) {
    auto stream = file.read_stream("/PROJECTwm");
    if (!stream) return container(std::move(stream.error()));
    auto entries = parse_project_wm(*stream, code_page);
    if (!entries) return project(std::move(entries.error()));
    for (const auto& e : *entries)
        if (base::ascii::equals_ignore_case(e.name, name))
            return project(fmt::format("duplicate PROJECTwm module name: {}", name));
    auto entry = encode_project_wm_entry(name, code_page);
    if (!entry) return project(std::move(entry.error()));
    stream->insert(stream->end() - 2, entry->begin(), entry->end());
    if (auto w = compound::write_compound_stream(file, "/PROJECTwm", *stream); !w)
        return container(std::move(w.error()));
    return {};
}

std::expected<std::string, std::string> set_module_vb_name(std::string_view source, std::string_view name) {
    const std::string line = "Attribute VB_Name = \"" + std::string(name) + "\"";
    std::string out;
    out.reserve(source.size() + line.size() + 2);
    std::size_t replaced = 0;
    for (const auto& l : split_lines(source)) {
        if (!is_vb_name_line(l)) {
            out += l;
            continue;
        }
        ++replaced;
        out += line;
        out += std::string_view(l).substr(cut(l).size());
    }
    if (replaced >= 2) return Fail("module source contains duplicate Attribute VB_Name declarations");
    if (replaced == 0) return line + "\r\n" + out;
    return out;
}

std::expected<void, std::string> validate_vba_identifier(std::string_view name) {
    if (name.empty()) return Fail("VBA name must not be empty");
    std::size_t pos = 0;
    std::size_t count = 0;
    while (pos < name.size()) {
        auto c = base::utf8::next(name, pos);
        if (!c || !(count == 0 ? is_alphabetic(*c) : is_identifier_tail(*c)))
            return Fail(fmt::format("invalid VBA identifier: {}", name));
        ++count;
    }
    if (count > 31) return Fail(fmt::format("VBA identifier exceeds 31 characters: {}", name));
    return {};
}

}  // namespace pelkxl_cfb::vba::io
