#pragma once
// What staging one input produces: the staged files and the records the
// receipt and the render report are written from.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "pelk/receipt.hpp"
#include "pelk/render_report.hpp"
#include "pelkrender_adapters/engine.hpp"

namespace pelk::exec::stage {

struct StagedFile {
    std::string name;  // relative to the output directory, or "-" for standard output
    base::Bytes bytes;
    std::optional<std::vector<input::RepairEntry>> repairs;
    std::optional<std::uint32_t> page;
    std::string format;  // the format name the media type is derived from
    std::size_t source = 0;  // position of the input among the request's inputs
};

struct StagedInput {
    std::optional<report::RecalcSummary> calculation;
    std::vector<StagedFile> files;
    std::vector<pelkrender_adapters::engine::Warning> warnings;
    std::optional<report::ReportOutput> report_output;
    std::optional<report::EditSummary> edit_summary;
    bool partial = false;
};

// Each produced file in production order (every staged input's files, then
// the run's extra files): its full path as text (invalid UTF-8 replaced) and
// its format name.
std::vector<std::pair<std::string, std::string>> delivered_outputs(std::span<const StagedInput> staged,
                                                                   std::span<const StagedFile> extra,
                                                                   const std::filesystem::path& output_dir);

// The render records of the staged inputs that have one, in order.
std::vector<const report::ReportOutput*> render_records(std::span<const StagedInput> staged);

}  // namespace pelk::exec::stage
