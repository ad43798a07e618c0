#pragma once
// New VBA projects that hold module sources only: one document module per
// host object, no compiled code, no performance cache, no protection.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "base/cfb.hpp"
#include "pelkxl_cfb/vba/model.hpp"

namespace pelkxl_cfb::vba::seed {

// The host object a document module belongs to; it fixes the module's
// VB_Base and VB_TemplateDerived attributes.
enum class VbaHostKind : std::uint8_t {
    Workbook = 0,
    Worksheet = 1,
    Chart = 2,
    Document = 3,  // a word-processing document ("ThisDocument")
};

// One host module: its name is also its stream name.
struct VbaHostModule {
    std::string name;
    VbaHostKind kind = VbaHostKind::Worksheet;
};

// The bytes of a new project for `project_id` (a GUID in braces, written as
// given) with one document module per host, in order. The `/VBA` storage is
// stamped by `clock` (empty: the system clock); every other byte is fixed by
// the inputs.
std::expected<base::Bytes, Error> create_source_only_vba_project(std::string_view project_id,
                                                                 std::span<const VbaHostModule> hosts,
                                                                 base::cfb::Clock clock = {});

}  // namespace pelkxl_cfb::vba::seed
