#pragma once
// Compacting an edited compound file; the storages and streams of a VBA
// project, the steps that open and finish every edit, and the bounded opening
// of projects from documents.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/cfb.hpp"
#include "pelkxl_cfb/vba/model.hpp"

namespace pelkxl_cfb::vba::io {

// New bytes with the same entries, content and properties, without the free
// sectors that edits leave behind. The result has passed a strict open.
std::expected<base::Bytes, base::cfb::Error> rebuild_compound_file(base::Bytes bytes);

// ---- project storage -------------------------------------------------------

// An edit in progress: the project as an in-memory compound file, its
// decompressed dir stream and its code page.
struct OpenEdit {
    base::cfb::File file;
    base::Bytes dir;
    std::uint16_t code_page = 0;
};

// Refuses protected projects, drops the signature streams and reads the dir.
std::expected<OpenEdit, Error> open_vba_project_for_edit(base::ByteView project);
// Writes the dir, resets /VBA/_VBA_PROJECT, drops performance caches and
// returns the compacted project bytes.
std::expected<base::Bytes, Error> finish_vba_project(base::cfb::File file, base::ByteView dir);

// Signature streams (their names in any ASCII case, at the root or in VBA).
bool is_signature_stream(std::string_view path);
// Performance cache streams ("/VBA/__SRP_..." in any ASCII case).
bool is_performance_cache_stream(std::string_view path);

struct ModuleDeclaration {
    std::string_view prefix;  // "Module=", "Class=", "BaseClass=" or "Document="
    std::string_view rest;
};
// A PROJECT line that declares a module, without its line ending.
std::optional<ModuleDeclaration> project_module_declaration(std::string_view line);
// Adds "Module=" and the workspace line of a new module to /PROJECT.
std::expected<void, Error> declare_project_module(base::cfb::File& file, std::uint16_t code_page,
                                                  std::string_view name);

struct ProjectWmEntry {
    std::string name;
    std::size_t start = 0;
    std::size_t end = 0;  // after the closing 0x0000
};
std::expected<std::vector<ProjectWmEntry>, std::string> parse_project_wm(base::ByteView bytes,
                                                                         std::uint16_t code_page);
std::expected<base::Bytes, std::string> encode_project_wm_entry(std::string_view name, std::uint16_t code_page);
std::expected<void, Error> add_project_wm_entry(base::cfb::File& file, std::uint16_t code_page,
                                                std::string_view name);

// The source with exactly one "Attribute VB_Name" line naming the module.
std::expected<std::string, std::string> set_module_vb_name(std::string_view source, std::string_view name);
std::expected<void, std::string> validate_vba_identifier(std::string_view name);

// ---- bounded reading -------------------------------------------------------

inline constexpr std::size_t kMaxDirectorySlots = 8192;
inline constexpr std::size_t kMaxEntries = 8192;
inline constexpr std::size_t kMaxPathComponents = 32;
inline constexpr std::size_t kMaxPathBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxMetadataBytes = std::size_t{2} << 20;
inline constexpr std::size_t kMaxModules = 2048;
// Inputs from this length on have their directory chain walked before opening.
inline constexpr std::size_t kDirectoryWalkFrom = (std::size_t{1} << 20) + 128;

struct BoundedProject {
    base::Bytes dir;
    base::cfb::File file;
    std::size_t input_length = 0;
    std::uint16_t code_page = 0;
};

std::expected<BoundedProject, Error> open_bounded_vba_project(base::ByteView project);
// The entry limits of the opening: path components and lengths, entry count,
// and stream sizes summed against the input length; entries in walk order.
std::expected<void, Error> check_compound_inventory(const std::vector<base::cfb::Entry>& entries,
                                                    std::size_t input_length);
std::expected<std::vector<std::string>, Error> find_signature_streams(const base::cfb::File& file);
std::expected<std::vector<model::VbaModuleRecord>, Error> check_module_identities(base::ByteView dir,
                                                                                   std::size_t module_count);
std::expected<std::string, Error> read_bounded_module_source(const base::cfb::File& file,
                                                             const model::VbaModuleRecord& record,
                                                             std::uint16_t code_page, std::size_t limit);

}  // namespace pelkxl_cfb::vba::io
