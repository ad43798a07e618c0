#pragma once
// Records that condense a run for receipts, render reports and session
// results: error records, omission lists and output summaries.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "pelk/exec.hpp"
#include "pelkrender_adapters/engine.hpp"

namespace pelk::exec::report {

// The error record of receipts and session results.
struct ErrorMessage {
    std::string code;
    std::string message;
    std::optional<std::string> argument;
    std::optional<std::string> path;

    static ErrorMessage of(const Failure& failure);
    friend bool operator==(const ErrorMessage&, const ErrorMessage&) = default;
};

// [{code, message, argument?, path?}, ...] in order.
nlohmann::json errors_json(std::span<const ErrorMessage> errors);
nlohmann::json errors_json(std::span<const Failure> failures);
// [ErrorMessage { code: "...", message: "...", argument: "..." | none, path: none }, ...]
std::string debug_text(std::span<const ErrorMessage> errors);

// [{kind, locator, page?, reason, severity}, ...] in record order.
nlohmann::json omissions_json(std::span<const pelkrender_adapters::engine::Record> records);

struct OutputSummary {
    std::string path;  // "-" for outputs on standard output
    std::uint64_t omitted = 0;
    std::uint64_t omitted_errors = 0;
    std::uint64_t approximated = 0;
    std::uint64_t font_substitutions = 0;
    friend bool operator==(const OutputSummary&, const OutputSummary&) = default;
};

// The output directory joined with a file name, as text (invalid UTF-8 replaced).
std::string output_path_text(const std::filesystem::path& output_dir, std::string_view file_name);

OutputSummary summarize(const std::filesystem::path& output_dir, std::string_view file_name, bool to_stdout,
                        std::span<const pelkrender_adapters::engine::Record> omissions,
                        std::span<const pelkrender_adapters::engine::Record> approximations,
                        std::span<const pelkrender_adapters::engine::FontSubstitution> font_substitutions);
nlohmann::json summary_json(const OutputSummary& summary);

// Items of a session worker's result; nothing marks the whole result malformed.
std::optional<OutputSummary> read_summary_item(const nlohmann::json& item);
std::optional<ErrorMessage> read_error_item(const nlohmann::json& item);
// "the session worker sent a malformed result", code "internal-error", status 70.
Failure malformed_result();

}  // namespace pelk::exec::report
