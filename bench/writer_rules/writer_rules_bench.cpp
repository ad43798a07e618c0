// percentile of 1 million values beside numpy's linear percentile, and the
// conditional-format and data-validation elements of 10,000 rules and 10,000
// validations beside python3-xlsxwriter writing a workbook that holds the
// same rules and validations. The references run in the same process run
// (a python3 child); main prints the ratios. Also the comments part and VML
// drawing of 100,000 notes beside xlsxwriter writing a workbook with the same
// notes, and the rich-value parts of 100,000 picture cells.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../side_by_side.hpp"
#include "pelkxl_writer/refs.hpp"
#include "pelkxl_writer/emit/conditional_formats.hpp"
#include "pelkxl_writer/emit/cell_image_metadata.hpp"
#include "pelkxl_writer/emit/cell_image_rich_values.hpp"
#include "pelkxl_writer/emit/comments_xml.hpp"
#include "pelkxl_writer/emit/data_validations.hpp"
#include "pelkxl_writer/emit/drawings_vml.hpp"

namespace mw = pelkxl_writer::model::worksheet;
namespace mc = pelkxl_writer::model::conditional;

namespace {

constexpr std::size_t kValues = 1000000;
constexpr std::size_t kRules = 10000;

std::vector<double> values(bool with_nan) {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> d(0, 1000);
    std::vector<double> v(kValues);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = with_nan && i % 97 == 0 ? std::numeric_limits<double>::quiet_NaN() : d(rng);
    return v;
}

mw::Worksheet rule_sheet() {
    mw::Worksheet s("Sheet1");
    for (std::size_t i = 0; i < kRules; ++i) {
        const std::string r = std::to_string(i + 1);
        mc::ConditionalRule rule;
        switch (i % 4) {
            case 0: rule.kind = mc::CellIs{"1", std::to_string(i), mc::CellIsOperator::Between}; break;
            case 1:
                rule.kind = mc::ColorScale{{{"FFF8696B", mc::CfvoMin{}}, {"FFFFEB84", mc::CfvoPercentile{50}},
                                            {"FF63BE7B", mc::CfvoMax{}}}};
                break;
            case 2: rule.kind = mc::DataBar{.color = "FF638EC6", .min = mc::CfvoAutoMin{}, .max = mc::CfvoAutoMax{}}; break;
            default: rule.kind = mc::Expression{"MOD(ROW(),2)=0"};
        }
        rule.dxf_id = 0;
        s.conditional_formats.push_back({std::string("ABCD").substr(i % 4, 1) + r, {rule}});
        s.data_validations.push_back({.sqref = "E" + r,
                                      .validation_type = mw::DataValidationType::Whole,
                                      .op = mw::DataValidationOperator::Between,
                                      .formula1 = "1",
                                      .formula2 = "10",
                                      .show_input_message = true,
                                      .show_error_message = true,
                                      .prompt_title = "Enter",
                                      .prompt = "a whole number"});
    }
    return s;
}

std::size_t emit_rules(const mw::Worksheet& s) {
    std::string out;
    pelkxl_writer::emit::conditional_formats::emit(out, s);
    pelkxl_writer::emit::conditional_formats::emit_x14_extension(out, s);
    pelkxl_writer::emit::data_validations::emit(out, s);
    return out.size();
}

void BM_Percentile(benchmark::State& state) {
    const auto v = values(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(mc::percentile(v, 37.5));
}
BENCHMARK(BM_Percentile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_EmitRulesAndValidations(benchmark::State& state) {
    const auto s = rule_sheet();
    std::size_t bytes = 0;
    for (auto _ : state) bytes = emit_rules(s);
    state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
}
BENCHMARK(BM_EmitRulesAndValidations)->Unit(benchmark::kMillisecond);

double best_of(int rounds, const auto& f) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const double t0 = side_by_side::thread_seconds();
        benchmark::DoNotOptimize(f());
        best = std::min(best, side_by_side::thread_seconds() - t0);
    }
    return best;
}

// The python3 reference's best seconds, or a negative number when it fails.
double reference(const std::string& args) {
    const std::string cmd = "/usr/bin/python3 '" PELK_BENCH_DIR "/reference.py' " + args + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    char line[128] = {};
    const bool ok = std::fgets(line, sizeof line, p) != nullptr;
    const int status = ::pclose(p);
    return ok && status == 0 ? std::atof(line) : -1;
}

constexpr std::size_t kComments = 100000;

struct CommentBook {
    mw::Worksheet sheet{"Sheet1"};
    pelkxl_writer::model::workbook::CommentAuthors authors;
};

CommentBook comment_book() {
    CommentBook b;
    for (std::size_t i = 0; i < 7; ++i) b.authors.intern("Author " + std::to_string(i));
    for (std::size_t i = 0; i < kComments; ++i) {
        const std::string ref = pelkxl_writer::refs::format_a1(std::uint32_t(i / 10 + 1), std::uint32_t(i % 10 + 1)).value();
        b.sheet.comments[ref] = {.text = "note number " + std::to_string(i), .author_id = std::uint32_t(i % 7)};
    }
    return b;
}

std::size_t emit_comments(const CommentBook& b) {
    return pelkxl_writer::emit::comments_xml::emit(b.sheet, b.authors).size() +
           pelkxl_writer::emit::drawings_vml::emit_for_sheet_with_image_rids(b.sheet, 0, {}).size();
}

pelkxl_writer::model::workbook::Workbook picture_book() {
    pelkxl_writer::model::workbook::Workbook w;
    w.sheets.emplace_back("Sheet1");
    for (std::uint32_t i = 0; i < 100000; ++i) {
        namespace cl = pelkxl_writer::model::cell;
        cl::RichValueImage img{.bytes = {std::uint8_t(i)}, .extension = "png"};
        if (i % 3 == 0) img.alt_text = "picture " + std::to_string(i);
        w.sheets[0].set_cell(i + 1, 1, {.value = cl::Box<cl::RichValueImage>(std::move(img))});
    }
    // As the emission does: the counts are recorded after the compactions.
    const auto r = w.compact_rich_values().value_or(0);
    w.compacted_counts = pelkxl_writer::model::workbook::CompactedCounts{.rich_values = r};
    return w;
}

std::size_t emit_rich_value_parts(const pelkxl_writer::model::workbook::Workbook& w) {
    namespace ri = pelkxl_writer::emit::cell_image_rich_values;
    return pelkxl_writer::emit::cell_image_metadata::emit(w).size() + ri::rich_value_data(w).size() +
           ri::rich_value_structures(w).size() + ri::rich_value_rels(w).size() +
           ri::rich_value_rel_relationships(w, 1).size();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (bool nan : {false, true}) {
        const auto v = values(nan);
        const double ours = best_of(5, [&] { return mc::percentile(v, 37.5); });
        const double numpy = reference("percentile " + std::to_string(kValues) + (nan ? " 1" : " 0"));
        std::printf("percentile of 1M values%s: %.1f ms; numpy.percentile (linear): %.1f ms; ratio %.2f (goal %s)\n",
                    nan ? " with NaN" : "", ours * 1e3, numpy * 1e3, ours / numpy, nan ? "2" : "1");
    }
    const auto s = rule_sheet();
    const double ours = best_of(5, [&] { return emit_rules(s); });
    const double xlsxwriter = reference("rules " + std::to_string(kRules));
    std::printf("10,000 rules and 10,000 validations: %.2f ms; python3-xlsxwriter workbook: %.1f ms; speed-up %.0fx "
                "(goal 20)\n",
                ours * 1e3, xlsxwriter * 1e3, xlsxwriter / ours);
    const auto book = comment_book();
    const double comments = best_of(3, [&] { return emit_comments(book); });
    const double xlsx_comments = reference("comments " + std::to_string(kComments));
    std::printf("comments part and VML drawing of 100,000 notes: %.1f ms; python3-xlsxwriter workbook: %.1f ms; "
                "speed-up %.0fx (goal 20)\n",
                comments * 1e3, xlsx_comments * 1e3, xlsx_comments / comments);
    const auto pictures = picture_book();
    std::size_t bytes = 0;
    const double parts = best_of(3, [&] { return bytes = emit_rich_value_parts(pictures); });
    std::printf("rich-value parts of 100,000 picture cells: %.1f ms, %.1f MB, %.0f MB/s\n", parts * 1e3, double(bytes) / 1e6,
                double(bytes) / 1e6 / parts);
    benchmark::Shutdown();
    return 0;
}
