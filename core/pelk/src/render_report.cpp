#include "pelk/render_report.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace pelk::exec::report {

using nlohmann::json;
using pelkrender_adapters::engine::Record;
using pelkrender_adapters::engine::Severity;

namespace {

json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

json page_json(const std::filesystem::path& output_dir, const ReportPage& p) {
    json j = {{"number", p.number},
              {"size_pt", {{"height", finite_or_null(p.height_pt)}, {"width", finite_or_null(p.width_pt)}}}};
    if (p.file) j["file"] = report_output_path(output_dir, *p.file);
    if (p.pixels) j["pixel_size"] = {{"height", p.pixels->height}, {"width", p.pixels->width}};
    if (p.sheet) j["sheet"] = *p.sheet;
    return j;
}

json font_substitutions_json(std::span<const pelkrender_adapters::engine::FontSubstitution> subs) {
    json list = json::array();
    for (const auto& s : subs) {
        json j = {{"reason", s.reason}, {"requested", s.requested}, {"used", s.used}};
        if (s.occurrences) j["occurrences"] = *s.occurrences;
        list.push_back(std::move(j));
    }
    return list;
}

json warnings_json(std::span<const pelkrender_adapters::engine::Warning> warnings) {
    json list = json::array();
    for (const auto& w : warnings) {
        json j = {{"code", w.code}, {"message", w.message}};
        if (w.locator) j["locator"] = *w.locator;
        list.push_back(std::move(j));
    }
    return list;
}

}  // namespace

json severity_counts(std::span<const std::span<const Record>> lists) {
    std::uint64_t info = 0, warning = 0, error = 0;
    for (const auto& list : lists) {
        for (const Record& r : list) {
            switch (r.severity) {
                case Severity::Info: ++info; break;
                case Severity::Warning: ++warning; break;
                case Severity::Error: ++error; break;
            }
        }
    }
    return {{"error", error}, {"info", info}, {"total", info + warning + error}, {"warning", warning}};
}

std::string report_output_path(const std::filesystem::path& output_dir, std::string_view name) {
    if (name == "-") return "-";
    return base::utf8::lossy((output_dir / std::filesystem::path(std::string(name))).native());
}

json render_report_json(const request::Request& request, std::span<const input::LoadedInput> inputs,
                        std::span<const ReportOutput> outputs) {
    const std::filesystem::path output_dir(request.output_dir);
    std::vector<std::size_t> sources;
    for (const ReportOutput& o : outputs) sources.push_back(o.source);
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    json input_list = json::array();
    for (std::size_t position : sources) {
        const input::LoadedInput& in = inputs[position];
        input_list.push_back({{"format", std::string(pelkrender_contract::request::name(in.format))},
                              {"path", base::utf8::lossy(in.path.native())},
                              {"sha256", in.sha256}});
    }

    json output_list = json::array();
    std::vector<std::span<const Record>> omissions, approximations;
    std::uint64_t pages = 0, substitutions = 0, warnings = 0;
    for (const ReportOutput& o : outputs) {
        json page_list = json::array();
        for (const ReportPage& p : o.pages) page_list.push_back(page_json(output_dir, p));
        output_list.push_back({{"approximations", omissions_json(o.approximations)},
                               {"font_substitutions", font_substitutions_json(o.font_substitutions)},
                               {"format", o.format},
                               {"omissions", omissions_json(o.omissions)},
                               {"page_count", o.page_count},
                               {"pages", std::move(page_list)},
                               {"path", report_output_path(output_dir, o.path)},
                               {"sha256", o.sha256},
                               {"source", base::utf8::lossy(inputs[o.source].path.native())},
                               {"warnings", warnings_json(o.warnings)}});
        omissions.push_back(o.omissions);
        approximations.push_back(o.approximations);
        pages += o.page_count;
        substitutions += o.font_substitutions.size();
        warnings += o.warnings.size();
    }

    json report = {
        {"contract_version", "v1"},
        {"document_kind", "render-report"},
        {"generator", identity::core().to_json()},
        {"inputs", std::move(input_list)},
        {"outputs", std::move(output_list)},
        {"summary",
         {{"approximations", severity_counts(approximations)},
          {"font_substitutions", substitutions},
          {"omissions", severity_counts(omissions)},
          {"outputs", outputs.size()},
          {"pages", pages},
          {"warnings", warnings}}},
        {"verb", std::string(base::wire::name(request.verb))},
    };
    if (request.options.docx_render) report["docx_render"] = request::docx_render_json(*request.options.docx_render);
    return report;
}

}  // namespace pelk::exec::report
