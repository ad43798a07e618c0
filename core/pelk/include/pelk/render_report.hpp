#pragma once
// The render report of render, convert and rasterize runs ("render-report").
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "pelk/receipt.hpp"
#include "pelkrender_adapters/engine.hpp"

namespace pelk::exec::report {

struct ReportPage {
    std::optional<std::string> sheet;
    std::optional<std::string> file;  // name of the staged file holding this page
    double width_pt = 0, height_pt = 0;
    std::optional<pelkrender_adapters::engine::PixelSize> pixels;
    std::uint32_t number = 0;
};

// A staged input's entry in the report.
struct ReportOutput {
    std::string path;  // file name, or "-" for standard output
    std::string sha256;
    std::vector<ReportPage> pages;
    std::vector<pelkrender_adapters::engine::Record> omissions;
    std::vector<pelkrender_adapters::engine::Record> approximations;
    std::vector<pelkrender_adapters::engine::FontSubstitution> font_substitutions;
    std::vector<pelkrender_adapters::engine::Warning> warnings;
    std::string format;
    std::size_t source = 0;  // position among the loaded inputs
    std::uint32_t page_count = 0;
};

// {error, info, total, warning} over every record of every list.
nlohmann::json severity_counts(std::span<const std::span<const pelkrender_adapters::engine::Record>> lists);

// "-" stays "-"; other names are joined to the output directory (an absolute
// name replaces it) and written as text with invalid UTF-8 replaced.
std::string report_output_path(const std::filesystem::path& output_dir, std::string_view name);

// Every record's source lies within `inputs`.
nlohmann::json render_report_json(const request::Request& request, std::span<const input::LoadedInput> inputs,
                                  std::span<const ReportOutput> outputs);

}  // namespace pelk::exec::report
