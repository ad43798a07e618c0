#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "pelkxl_cfb/codepage.hpp"
#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_cfb/vba/io.hpp"
#include "pelkxl_cfb/vba/modules.hpp"
#include "vba_text.hpp"

namespace pelkxl_cfb::vba::modules {

namespace {

using Fail = std::unexpected<std::string>;

constexpr std::string_view kWorksheetClass = "0{00020820-0000-0000-C000-000000000046}";
constexpr std::size_t kVbNameAllowance = 256;

std::unexpected<Error> container(base::cfb::Error e) { return std::unexpected(Error::container(std::move(e))); }
std::unexpected<Error> project(std::string message) { return std::unexpected(Error::project(std::move(message))); }

std::size_t skip_white_space(std::string_view s, std::size_t pos) {
    while (pos < s.size()) {
        const std::size_t n = base::utf8::white_space_at(s, pos);
        if (n == 0) break;
        pos += n;
    }
    return pos;
}

// The line without its trailing carriage returns and line feeds.
std::string_view content_of(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
}

// "/&H" and eight hexadecimal digits after the name.
bool proper_flags(std::string_view after_slash) {
    if (after_slash.size() != 10 || after_slash[0] != '&' || (after_slash[1] != 'H' && after_slash[1] != 'h'))
        return false;
    return std::all_of(after_slash.begin() + 2, after_slash.end(), detail::is_hex_digit);
}

bool is_declaration_key(std::string_view key) {
    for (std::string_view k : {"Module", "Class", "BaseClass", "Document"})
        if (base::ascii::equals_ignore_case(key, k)) return true;
    return false;
}

bool reserved_stream_name(std::string_view name) {
    return base::ascii::equals_ignore_case(name, "dir") || base::ascii::equals_ignore_case(name, "_VBA_PROJECT") ||
           base::ascii::starts_with_ignore_case(name, "__SRP_");
}

bool storage_at(const base::cfb::File& file, std::string_view name) {
    auto entry = file.entry(fmt::format("/{}", name));
    return entry && entry->type == base::cfb::EntryType::Storage;
}

// The source's length without a first "Attribute VB_Name" line and its line break.
std::size_t measured_source(std::string_view source) {
    const std::size_t end = std::min(source.find_first_of("\r\n"), source.size());
    auto attribute = parse_attribute_line(source.substr(0, end));
    if (!attribute || !base::ascii::equals_ignore_case(attribute->name, "VB_Name")) return source.size();
    std::size_t rest = end;
    if (source.substr(rest).starts_with("\r\n")) rest += 2;
    else if (rest < source.size()) rest += 1;
    return source.size() - rest;
}

}  // namespace

std::optional<AttributeLine> parse_attribute_line(std::string_view line) {
    std::size_t pos = 0;
    while (line.substr(pos).starts_with("\xEF\xBB\xBF")) pos += 3;
    pos = skip_white_space(line, pos);
    if (!base::ascii::starts_with_ignore_case(line.substr(pos), "Attribute")) return std::nullopt;
    pos += 9;
    const std::size_t after_word = skip_white_space(line, pos);
    if (after_word == pos) return std::nullopt;
    pos = after_word;
    const std::size_t name_start = pos;
    while (pos < line.size() && line[pos] != '=' && base::utf8::white_space_at(line, pos) == 0) ++pos;
    if (pos == name_start) return std::nullopt;
    AttributeLine out{std::string(line.substr(name_start, pos - name_start)), std::nullopt};
    pos = skip_white_space(line, pos);
    if (pos >= line.size() || line[pos] != '=') return std::nullopt;
    const std::string_view value = detail::trim(line.substr(pos + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        out.value = std::string(value.substr(1, value.size() - 2));
    return out;
}

std::expected<std::string, std::string> remove_worksheet_project_lines(std::string_view text,
                                                                       std::string_view upper_code_name) {
    std::string out;
    out.reserve(text.size());
    bool in_declarations = true, in_workspace = false;
    bool declaration_seen = false, workspace_seen = false;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        const std::string_view line = text.substr(start, end - start);
        start = end;
        const std::string_view content = content_of(line);
        if (content.starts_with('[')) {
            in_declarations = false;
            in_workspace = base::ascii::equals_ignore_case(content, "[Workspace]");
        } else if (const std::size_t eq = content.find('='); eq != std::string_view::npos) {
            const std::string_view key = content.substr(0, eq);
            if (in_declarations && is_declaration_key(detail::trim(key))) {
                const std::string_view value = content.substr(eq + 1);
                const std::size_t slash = value.find('/');
                const std::string_view raw_name = value.substr(0, slash);
                if (detail::full_upper(detail::trim(raw_name)) == upper_code_name) {
                    const bool proper = !declaration_seen && key == "Document" && detail::trim(raw_name) == raw_name &&
                                        slash != std::string_view::npos && proper_flags(value.substr(slash + 1));
                    if (!proper) return Fail("Conflicting or invalid VBA worksheet Document declaration");
                    declaration_seen = true;
                    continue;
                }
            } else if (in_workspace && detail::full_upper(key) == upper_code_name) {
                if (workspace_seen) return Fail("Ambiguous VBA worksheet workspace entries");
                workspace_seen = true;
                continue;
            }
        }
        out += line;
    }
    if (!declaration_seen) return Fail("Missing VBA worksheet Document declaration");
    return out;
}

std::expected<void, std::string> check_worksheet_source_attributes(std::string_view source,
                                                                   std::string_view upper_code_name) {
    bool name_seen = false, base_seen = false;
    std::size_t start = 0;
    while (start <= source.size()) {
        const std::size_t end = std::min(source.find_first_of("\r\n", start), source.size());
        auto attribute = parse_attribute_line(source.substr(start, end - start));
        start = end + 1;
        if (!attribute) continue;
        if (base::ascii::equals_ignore_case(attribute->name, "VB_Name")) {
            if (name_seen || !attribute->value || detail::full_upper(*attribute->value) != upper_code_name)
                return Fail("Ambiguous or inconsistent VBA worksheet VB_Name");
            name_seen = true;
        } else if (base::ascii::equals_ignore_case(attribute->name, "VB_Base")) {
            if (base_seen || !attribute->value || !base::ascii::equals_ignore_case(*attribute->value, kWorksheetClass))
                return Fail("VBA document VB_Base is not a unique worksheet class");
            base_seen = true;
        }
    }
    return {};
}

std::expected<base::Bytes, Error> remove_vba_worksheet_module(base::ByteView bytes, std::string_view code_name) {
    if (auto valid = io::validate_vba_identifier(code_name); !valid) return project(std::move(valid.error()));
    if (bytes.size() > kMaxRemovalProjectBytes) return project("VBA project exceeds 16 MiB");
    auto opened = io::open_bounded_vba_project(bytes);
    if (!opened) return std::unexpected(std::move(opened.error()));
    base::cfb::File& file = opened->file;
    base::Bytes& dir = opened->dir;
    const std::uint16_t code_page = opened->code_page;

    auto stream = compound::read_compound_stream(file, "/PROJECT");
    if (!stream) return container(std::move(stream.error()));
    auto text = decode_project_text(*stream, code_page);
    if (!text) return project(std::move(text.error()));
    auto state = model::project_protection_state(*text);
    if (!state) return project(std::move(state.error()));
    if (*state) return project("protected VBA project cannot be modified");
    auto signatures = io::find_signature_streams(file);
    if (!signatures) return std::unexpected(std::move(signatures.error()));
    if (!signatures->empty()) return project("signed VBA project cannot be modified");

    auto count = model::locate_module_count(dir);
    if (!count) return project(std::move(count.error()));
    auto records = io::check_module_identities(dir, count->count);
    if (!records) return std::unexpected(std::move(records.error()));
    const std::size_t tail = records->empty() ? count->modules_start : records->back().records_end;
    static constexpr base::Byte kTerminator[] = {0x10, 0x00, 0x00, 0x00, 0x00, 0x00};
    if (dir.size() - tail != 6 || !std::equal(std::begin(kTerminator), std::end(kTerminator), dir.begin() + tail))
        return project("Invalid VBA dir terminator");

    const std::string upper = detail::full_upper(code_name);
    auto found = std::find_if(records->begin(), records->end(),
                              [&](const model::VbaModuleRecord& r) { return detail::full_upper(r.name) == upper; });
    if (found == records->end()) return project(fmt::format("VBA worksheet module not found: {}", code_name));
    if (found->module_type != model::VbaModuleType::NonProcedural || storage_at(file, found->name) ||
        storage_at(file, found->stream_name))
        return project(fmt::format("VBA module is not a worksheet document: {}", code_name));

    auto new_text = remove_worksheet_project_lines(*text, upper);
    if (!new_text) return project(std::move(new_text.error()));
    auto project_wm = compound::read_compound_stream(file, "/PROJECTwm");
    if (!project_wm) return container(std::move(project_wm.error()));
    auto entries = io::parse_project_wm(*project_wm, code_page);
    if (!entries) return project(std::move(entries.error()));
    const io::ProjectWmEntry* entry = nullptr;
    std::size_t matching = 0;
    for (const auto& e : *entries)
        if (detail::full_upper(e.name) == upper) {
            entry = &e;
            ++matching;
        }
    if (matching != 1) return project(fmt::format("expected one PROJECTwm module name: {}", code_name));
    project_wm->erase(project_wm->begin() + static_cast<std::ptrdiff_t>(entry->start),
                      project_wm->begin() + static_cast<std::ptrdiff_t>(entry->end));

    std::size_t left = kMaxRemovalTotalSourceBytes;
    std::unordered_set<std::uint32_t> streams;
    for (const auto& r : *records) {
        if (auto valid = model::validate_module_records(dir, r.records_start, r.records_end); !valid)
            return project(std::move(valid.error()));
        auto module_entry = file.entry("/VBA/" + r.stream_name);
        if (!module_entry) return container(std::move(module_entry.error()));
        if (module_entry->type != base::cfb::EntryType::Stream || reserved_stream_name(r.stream_name) ||
            !streams.insert(module_entry->id).second)
            return project("Ambiguous or reserved VBA module stream");
        auto source = io::read_bounded_module_source(file, r, code_page,
                                                     std::min(kMaxRemovalSourceBytes, left) + kVbNameAllowance);
        if (!source) return std::unexpected(std::move(source.error()));
        const std::size_t measure = measured_source(*source);
        if (measure > kMaxRemovalSourceBytes || measure > left)
            return project("VBA module source exceeds its size limit");
        left -= measure;
        if (r.index == found->index)
            if (auto checked = check_worksheet_source_attributes(*source, upper); !checked)
                return project(std::move(checked.error()));
    }
    auto encoded = encode_project_text(*new_text, code_page);
    if (!encoded) return project(std::move(encoded.error()));

    const auto remaining = static_cast<std::uint16_t>(count->count - 1);
    dir[count->count_at] = static_cast<base::Byte>(remaining & 0xFF);
    dir[count->count_at + 1] = static_cast<base::Byte>(remaining >> 8);
    dir.erase(dir.begin() + static_cast<std::ptrdiff_t>(found->records_start),
              dir.begin() + static_cast<std::ptrdiff_t>(found->records_end));
    if (auto removed = file.remove_stream("/VBA/" + found->stream_name); !removed)
        return container(std::move(removed.error()));
    if (auto w = compound::write_compound_stream(file, "/PROJECT", *encoded); !w) return container(std::move(w.error()));
    if (auto w = compound::write_compound_stream(file, "/PROJECTwm", *project_wm); !w)
        return container(std::move(w.error()));
    auto result = io::finish_vba_project(std::move(file), dir);
    if (!result) return result;
    if (result->size() > kMaxRemovalProjectBytes) return project("VBA project exceeds 16 MiB");
    return result;
}

}  // namespace pelkxl_cfb::vba::modules
