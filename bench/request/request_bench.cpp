// 100,000 request documents read, checked and given their identity, beside
// the JSON library parsing the same bytes alone; main prints the ratio and
// the requests per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pelk/request.hpp"

#include "../side_by_side.hpp"

namespace {

constexpr int kRequests = 100000;
constexpr int kDistinct = 1000;  // cycled: half three-input renders, half 50-edit edits

std::string render_request(int i) {
    std::string n = std::to_string(i);
    return R"({"contract_version":"v1","document_kind":"request","request_id":"render-)" + n +
           R"(","verb":"render","inputs":[{"path":"/data/in/report-)" + n +
           R"(.docx","format":"docx","sha256":"3b2c9a0f1e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a2f1e0d9c8b7a6f5e4d3c2b"},)"
           R"({"path":"/data/in/annex-)" + n + R"(.docx","format":"docx"},{"path":"/data/in/cover-)" + n +
           R"(.docx"}],"output_dir":"/data/out/)" + n +
           R"(","options":{"to":"png","dpi":150,"pages":{"first":1,"last":20},"comments":"balloons",)"
           R"("docx_render":{"dml_rendering_mode":"drawing_ml","numeral_format":"context"},"output_stem":"page"},)"
           R"("determinism":{"locale":"en-GB","clock":{"instant":"2026-01-01T00:00:00Z","timezone":"Europe/London"},)"
           R"("random_seed":42,"system_fonts":false,"font_dirs":["/usr/share/fonts/truetype"]},)"
           R"("limits":{"timeout_ms":60000,"max_pages":500},"durability":"synced","report_path":"/data/out/)" + n +
           R"(/report.json","receipt_path":"/data/out/)" + n + R"(/receipt.json"})";
}

std::string edit_request(int i) {
    std::string n = std::to_string(i);
    std::string edits;
    for (int k = 0; k < 50; ++k) {
        if (!edits.empty()) edits += ",";
        if (k % 5 == 4) {
            edits += R"({"op":"replace-bookmark-content","name":"Field_)" + std::to_string(k) +
                     R"(","text":"Value number )" + std::to_string(k * 7) + R"( for case )" + n + R"("})";
        } else {
            edits += R"({"op":"replace-text","find":"[[placeholder )" + std::to_string(k) +
                     R"(]]","replace":"Replacement text )" + std::to_string(k) +
                     R"(","scope":"all-text","occurrence":"all","whole_word":true,"match_case":false})";
        }
    }
    return R"({"contract_version":"v1","document_kind":"request","request_id":"edit-)" + n +
           R"(","verb":"edit","inputs":[{"path":"/data/in/contract-)" + n +
           R"(.docx","format":"docx"}],"output_dir":"/data/out/)" + n + R"(","options":{"output_stem":"contract","edits":[)" +
           edits + R"(]},"determinism":{"clock":{"instant":"2026-01-01T00:00:00Z","timezone":"UTC"},"random_seed":0}})";
}

const std::vector<std::string>& texts() {
    static const std::vector<std::string> t = [] {
        std::vector<std::string> v;
        for (int i = 0; i < kDistinct; ++i) v.push_back(i % 2 ? edit_request(i) : render_request(i));
        return v;
    }();
    return t;
}

std::size_t request_pass() {
    std::size_t sum = 0;
    const auto& t = texts();
    for (int i = 0; i < kRequests; ++i) {
        auto r = pelk::request::read_request(t[std::size_t(i) % t.size()]);
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().message.c_str());
            std::abort();
        }
        sum += pelk::request::request_identity(*r).size();
    }
    return sum;
}

std::size_t json_pass() {
    std::size_t sum = 0;
    const auto& t = texts();
    for (int i = 0; i < kRequests; ++i) {
        auto j = nlohmann::json::parse(t[std::size_t(i) % t.size()]);
        sum += j.size();
    }
    return sum;
}

void BM_ReadCheckIdentity100k(benchmark::State& state) {
    (void)texts();
    for (auto _ : state) benchmark::DoNotOptimize(request_pass());
    state.SetItemsProcessed(int64_t(state.iterations()) * kRequests);
}
void BM_JsonParseOnly100k(benchmark::State& state) {
    (void)texts();
    for (auto _ : state) benchmark::DoNotOptimize(json_pass());
    state.SetItemsProcessed(int64_t(state.iterations()) * kRequests);
}
BENCHMARK(BM_ReadCheckIdentity100k)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_JsonParseOnly100k)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::size_t bytes = 0;
    for (int i = 0; i < kRequests; ++i) bytes += texts()[std::size_t(i) % texts().size()].size();
    const side_by_side::Pair p = side_by_side::compare(request_pass, json_pass, 5);
    std::printf("%d requests (%.1f MB; three-input renders and 50-edit edits): read, checked and identified: best "
                "%.0f ms (%.0f requests/s); nlohmann-json parse alone: best %.0f ms (%.0f requests/s); median ratio "
                "%.2f (goal 2)\n",
                kRequests, double(bytes) / 1e6, p.best_a * 1e3, kRequests / p.best_a, p.best_b * 1e3,
                kRequests / p.best_b, p.median_ratio);
    benchmark::Shutdown();
    return 0;
}
