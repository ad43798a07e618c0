// Writes and reads back a page of 100,000 mixed operations.
#include <cstddef>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "pelkrender_ir/backend/page_spill.hpp"

namespace {

namespace ir = pelkrender_ir;
namespace ps = ir::backend::page_spill;

constexpr int kOps = 100000;

ir::document::Page mixed_page() {
    using namespace ir;
    document::Page page;
    page.size = {595, 842};
    page.label = "1";
    page.ops.reserve(kOps);
    for (int i = 0; i < kOps; ++i) {
        const double x = i % 500;
        const double y = (i / 500) % 800;
        switch (i % 5) {
            case 0:
                page.ops.push_back(op::Fill{path::Path::rect({x, y, 10, 12}), path::FillRule::NonZero,
                                            paint::Rgba{static_cast<std::uint8_t>(i), 20, 30, 255}});
                break;
            case 1: {
                paint::StrokeStyle style;
                style.width = paint::UserSpace{0.75};
                style.dash = paint::Dash{{3, 2}, 0};
                page.ops.push_back(op::Stroke{path::Path::line({x, y}, {x + 40, y + 3}), style,
                                              paint::Rgba{0, 0, 0, 255}});
                break;
            }
            case 2: {
                text::GlyphRun run;
                run.font = {static_cast<std::uint32_t>(i % 4)};
                run.size = 11;
                run.origin = {x, y};
                run.text = "Spill page text";
                text::ShapedGlyphs g;
                for (std::uint32_t k = 0; k < 15; ++k) {
                    g.glyph_ids.push_back(36 + k);
                    g.advances.push_back(5.5);
                    g.offsets.push_back({0, 0});
                    g.clusters.push_back(k);
                }
                run.shaping = std::move(g);
                run.fill = paint::Rgba{0, 0, 0, 255};
                page.ops.push_back(std::move(run));
                break;
            }
            case 3:
                page.ops.push_back(op::ImageOp{{static_cast<std::uint32_t>(i % 7)}, {x, y, 50, 40}});
                break;
            default: {
                op::Group g;
                g.transform = geometry::Affine::translate(x, y);
                g.opacity = 0.5;
                g.clip = op::Clip::rect({0, 0, 20, 20});
                g.ops.push_back(op::Fill{path::Path::rect({0, 0, 5, 5}), path::FillRule::EvenOdd,
                                         paint::Rgba{255, 0, 0, 128}});
                page.ops.push_back(std::move(g));
            }
        }
    }
    return page;
}

const ir::document::Page& page() {
    static const ir::document::Page p = mixed_page();
    return p;
}

void BM_WritePage(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto rec = ps::encode_page_record(page());
        if (!rec) state.SkipWithError(rec.error().message.c_str());
        bytes = rec->size();
        benchmark::DoNotOptimize(rec->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kOps);
    state.counters["record_bytes"] = static_cast<double>(bytes);
}

void BM_ReadPage(benchmark::State& state) {
    const auto rec = ps::encode_page_record(page());
    for (auto _ : state) {
        auto p = ps::read_page_record(base::ByteView(*rec));
        if (!p) state.SkipWithError(p.error().message.c_str());
        benchmark::DoNotOptimize(p->ops.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rec->size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kOps);
}

void BM_WireWalk(benchmark::State& state) {
    const auto rec = ps::encode_page_record(page());
    const base::ByteView value = base::ByteView(*rec).subspan(ps::kFrameSize);
    for (auto _ : state) {
        ps::SpillDeserializer de(value);
        auto st = ps::WireValidator::skip_value(de, 0);
        if (!st) state.SkipWithError(st.error().message.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * value.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kOps);
}

BENCHMARK(BM_WritePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
