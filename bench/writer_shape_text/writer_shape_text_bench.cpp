// Parse, check and bind 100,000 shapes with retained text bodies (one picture
// bullet and one picture-filled run each) beside a bare pull-reader pass over
// the same fragments, in the same process (rounds alternate; main prints the
// best times per shape and the median ratio).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "../side_by_side.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_writer/emit/shape_media.hpp"

namespace md = pelkxl_writer::model::drawing;

namespace {

constexpr std::size_t kShapes = 100000;

std::string body(std::size_t i) {
    const std::string n = std::to_string(i);
    return "<a:txBody xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<a:bodyPr vertOverflow=\"clip\" horzOverflow=\"clip\" wrap=\"square\" rtlCol=\"0\" anchor=\"t\"/>"
           "<a:lstStyle/><a:p><a:pPr algn=\"l\"><a:buBlip><a:blip r:embed=\"rIdB" + n + "\"/></a:buBlip></a:pPr>"
           "<a:r><a:rPr lang=\"en-US\" sz=\"1100\" b=\"1\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"
           "<a:latin typeface=\"Calibri\"/></a:rPr><a:t>Shape text number " + n + " &amp; more</a:t></a:r></a:p>"
           "<a:p><a:r><a:rPr lang=\"en-US\" sz=\"1100\"><a:blipFill><a:blip r:embed=\"rIdF" + n + "\"/></a:blipFill>"
           "</a:rPr><a:t>Second paragraph</a:t></a:r><a:endParaRPr lang=\"en-US\" sz=\"1100\"/></a:p></a:txBody>";
}

const std::vector<md::DrawingShape>& shapes() {
    static const std::vector<md::DrawingShape> list = [] {
        std::vector<md::DrawingShape> v;
        v.reserve(kShapes);
        for (std::size_t i = 0; i < kShapes; ++i) {
            md::DrawingShape s{"TextBox " + std::to_string(i), md::ShapeKind{}};
            s.text_body_xml = body(i);
            const std::string n = std::to_string(i);
            s.text_media = {{"rIdB" + n, md::DrawingFillImage{{1}, "png"}}, {"rIdF" + n, md::DrawingFillImage{{2}, "png"}}};
            v.push_back(std::move(s));
        }
        return v;
    }();
    return list;
}

// Copies are made outside the timing, as the package driver's copies are.
std::vector<md::DrawingShape>& copies() {
    static std::vector<md::DrawingShape> c;
    return c;
}

std::size_t bind_all() {
    auto& list = copies();
    std::size_t bytes = 0;
    std::deque<std::string> ids;
    for (std::size_t i = 0; i < list.size(); ++i) {
        ids.assign({"rId1", "rId2"});
        if (!pelkxl_writer::emit::drawings::bind_shape_media_relationships(list[i], ids)) std::abort();
        bytes += list[i].text_body_xml->size();
    }
    return bytes;
}

std::size_t pull_all() {
    std::size_t events = 0;
    for (const auto& s : shapes()) {
        base::xml_pull::Reader reader(*s.text_body_xml);
        while (true) {
            auto ev = reader.next();
            if (!ev) std::abort();
            ++events;
            if (ev->kind == base::xml_pull::EventKind::Eof) break;
        }
    }
    return events;
}


void BM_BindShapes(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        copies() = shapes();
        state.ResumeTiming();
        benchmark::DoNotOptimize(bind_all());
    }
    state.counters["us_per_shape"] =
        benchmark::Counter(double(kShapes) / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BindShapes)->Unit(benchmark::kMillisecond);

void BM_PullReaderPass(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(pull_all());
    state.counters["us_per_shape"] =
        benchmark::Counter(double(kShapes) / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PullReaderPass)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Side by side: each round copies the shapes untimed, then binds them and
    // reads the same fragments with the bare reader.
    std::vector<double> ratios;
    double best_bind = 1e30, best_pull = 1e30;
    for (int round = 0; round < 5; ++round) {
        copies() = shapes();
        const double tb = side_by_side::seconds_of(bind_all);
        const double tp = side_by_side::seconds_of(pull_all);
        best_bind = std::min(best_bind, tb);
        best_pull = std::min(best_pull, tp);
        ratios.push_back(tb / tp);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("parse, check and bind %zu shapes: best %.3f us per shape; bare pull-reader pass: best %.3f us per shape; "
                "median ratio %.2f (goal 2)\n",
                kShapes, best_bind / kShapes * 1e6, best_pull / kShapes * 1e6, ratios[ratios.size() / 2]);
    benchmark::Shutdown();
    return 0;
}
