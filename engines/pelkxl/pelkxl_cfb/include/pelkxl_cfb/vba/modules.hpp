#pragma once
// Operations on the modules of a VBA project's bytes: adding a standard
// module, replacing a standard module's source, listing the modules within
// bounds, and removing a deleted worksheet's document module. Each returns new
// bytes or a value, or an error; the input is never changed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/wire.hpp"
#include "pelkxl_cfb/vba/model.hpp"

namespace pelkxl_cfb::vba::modules {

enum class VbaModuleKind : std::uint8_t {
    Standard = 0,  // a procedural module declared by "Module="
    Class = 1,     // declared by "Class="
    Designer = 2,  // declared by "BaseClass=", with its designer storage
    Document = 3,  // declared by "Document="
    Unknown = 4,   // undeclared, contradicting its dir record, or without a type
};

}  // namespace pelkxl_cfb::vba::modules

namespace base::wire {
template <>
struct Names<pelkxl_cfb::vba::modules::VbaModuleKind> {
    static constexpr std::array<std::string_view, 5> list{"standard", "class", "designer", "document", "unknown"};
};
}  // namespace base::wire

namespace pelkxl_cfb::vba::modules {

struct BoundedVbaModule {
    std::string name;
    std::string stream_name;
    std::optional<std::string> source;  // absent when the project is protected
    bool read_only = false;
    VbaModuleKind kind = VbaModuleKind::Unknown;

    // The name equals the module's name or stream name, both in full upper case.
    bool matches(std::string_view text) const;
};

struct BoundedVbaProject {
    std::vector<BoundedVbaModule> modules;  // in dir order
    bool is_protected = false;
    bool is_signed = false;
};

// The limits that removal keeps: the project in and out, one module's source
// (without a leading "Attribute VB_Name" line) and all sources together.
inline constexpr std::size_t kMaxRemovalProjectBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxRemovalSourceBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxRemovalTotalSourceBytes = std::size_t{8} << 20;

// Adds a standard module named `name` holding `source` (given exactly one
// "Attribute VB_Name" line); it comes first among the dir's modules.
std::expected<base::Bytes, Error> add_vba_standard_module(base::ByteView project, std::string_view name,
                                                          std::string_view source);
// Replaces the source of the one standard module that `name` matches; the
// stream then holds the source alone.
std::expected<base::Bytes, Error> replace_vba_module_source(base::ByteView project, std::string_view name,
                                                            std::string_view source);

// The modules with their kinds and, unless the project is protected, their
// sources, each within `module_limit` and all within `total_limit` bytes.
std::expected<BoundedVbaProject, Error> inspect_bounded_vba_project(base::ByteView project, std::size_t module_limit,
                                                                    std::size_t total_limit);

// Removes the document module of the worksheet whose code name is
// `code_name`, only when every part of the project agrees it is one.
std::expected<base::Bytes, Error> remove_vba_worksheet_module(base::ByteView project, std::string_view code_name);

struct AttributeLine {
    std::string name;
    std::optional<std::string> value;  // the text between the quotes of a string value
};
// "Attribute Name = Value", or nothing for any other line.
std::optional<AttributeLine> parse_attribute_line(std::string_view line);
// The PROJECT text without the worksheet's declaration and workspace lines.
std::expected<std::string, std::string> remove_worksheet_project_lines(std::string_view text,
                                                                       std::string_view upper_code_name);
// The worksheet's VB_Name and VB_Base attributes, where present, agree.
std::expected<void, std::string> check_worksheet_source_attributes(std::string_view source,
                                                                   std::string_view upper_code_name);

}  // namespace pelkxl_cfb::vba::modules
