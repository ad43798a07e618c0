#include "pelk/stage.hpp"

#include "pelk/report.hpp"

namespace pelk::exec::stage {

std::vector<std::pair<std::string, std::string>> delivered_outputs(std::span<const StagedInput> staged,
                                                                   std::span<const StagedFile> extra,
                                                                   const std::filesystem::path& output_dir) {
    std::vector<std::pair<std::string, std::string>> out;
    auto add = [&](const StagedFile& f) { out.emplace_back(report::output_path_text(output_dir, f.name), f.format); };
    for (const StagedInput& s : staged)
        for (const StagedFile& f : s.files) add(f);
    for (const StagedFile& f : extra) add(f);
    return out;
}

std::vector<const report::ReportOutput*> render_records(std::span<const StagedInput> staged) {
    std::vector<const report::ReportOutput*> out;
    for (const StagedInput& s : staged)
        if (s.report_output) out.push_back(&*s.report_output);
    return out;
}

}  // namespace pelk::exec::stage
