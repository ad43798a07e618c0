// Decoding 100 MB of windows-1252, Shift_JIS and gb18030 text to UTF-8, beside
// ICU's converters on the same bytes; and ASCII-only windows-1252 beside a
// plain copy of the bytes.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/encoding.hpp"
#include "base/utf8.hpp"

namespace enc = base::encoding;
using enc::Encoding;

namespace {

constexpr std::size_t target_size = 100u << 20;

// Characters of the encoding: every two-byte sequence it decodes.
std::vector<char32_t> repertoire(Encoding e, unsigned lead_lo, unsigned lead_hi) {
    std::vector<char32_t> out;
    for (unsigned l = lead_lo; l <= lead_hi; ++l)
        for (unsigned t = 0x40; t <= 0xFE; ++t) {
            base::Byte seq[2] = {static_cast<base::Byte>(l), static_cast<base::Byte>(t)};
            if (auto text = enc::decode_strict(base::ByteView(seq, 2), e)) {
                std::size_t pos = 0;
                if (auto c = base::utf8::next(*text, pos); c && pos == text->size()) out.push_back(*c);
            }
        }
    return out;
}

// Text of words: `wide` of every 100 characters come from `chars`, the rest
// are ASCII letters and spaces. Encoded in `e`, grown to 100 MB.
base::Bytes sample(Encoding e, const std::vector<char32_t>& chars, unsigned wide) {
    std::mt19937 rng(42);
    std::string text;
    while (text.size() < (1u << 20)) {
        for (int i = 0; i < 100; ++i) {
            if (rng() % 100 < wide)
                base::utf8::append(text, chars[rng() % chars.size()]);
            else
                text += rng() % 6 == 0 ? ' ' : static_cast<char>('a' + rng() % 26);
        }
        text += '\n';
    }
    base::Bytes block = enc::encode(text, e)->bytes;
    base::Bytes out;
    out.reserve(target_size + block.size());
    while (out.size() < target_size) out.insert(out.end(), block.begin(), block.end());
    return out;
}

const base::Bytes& input(Encoding e) {
    static const base::Bytes w1252 = [] {
        std::vector<char32_t> latin;
        for (char32_t c : {0xE9, 0xE8, 0xE0, 0xFC, 0xF6, 0xE4, 0xDF, 0xE7, 0xF1, 0x20AC, 0x201C, 0x201D, 0x2013})
            latin.push_back(c);
        return sample(Encoding::Windows1252, latin, 5);
    }();
    static const base::Bytes sjis = sample(Encoding::ShiftJis, repertoire(Encoding::ShiftJis, 0x81, 0x9F), 70);
    static const base::Bytes gb = [] {
        auto chars = repertoire(Encoding::Gb18030, 0xB0, 0xF7);
        for (char32_t c = 0x0400; c < 0x0450; ++c) chars.push_back(c);  // four-byte sequences
        return sample(Encoding::Gb18030, chars, 70);
    }();
    return e == Encoding::Windows1252 ? w1252 : e == Encoding::ShiftJis ? sjis : gb;
}

const base::Bytes& ascii_input() {
    static const base::Bytes ascii = sample(Encoding::Windows1252, {'x'}, 0);
    return ascii;
}

void BM_Decode(benchmark::State& state, Encoding e) {
    const base::Bytes& in = input(e);
    for (auto _ : state) {
        std::string out = enc::decode(in, e);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void icu_decode(benchmark::State& state, const base::Bytes& in, const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* from = ucnv_open(name, &status);
    UConverter* to = ucnv_open("UTF-8", &status);
    if (U_FAILURE(status)) {
        state.SkipWithError("ICU converter unavailable");
        return;
    }
    for (auto _ : state) {
        std::size_t cap = in.size() * 3 + 16;
        std::unique_ptr<char[]> out(new char[cap]);
        char* target = out.get();
        const char* source = reinterpret_cast<const char*>(in.data());
        UErrorCode s = U_ZERO_ERROR;
        ucnv_convertEx(to, from, &target, out.get() + cap, &source, source + in.size(), nullptr, nullptr, nullptr,
                       nullptr, true, true, &s);
        benchmark::DoNotOptimize(target);
    }
    ucnv_close(from);
    ucnv_close(to);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_IcuDecode(benchmark::State& state, Encoding e, const char* name) { icu_decode(state, input(e), name); }

void BM_DecodeAscii(benchmark::State& state) {
    const base::Bytes& in = ascii_input();
    for (auto _ : state) {
        std::string out = enc::decode(in, Encoding::Windows1252);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_CopyAscii(benchmark::State& state) {
    const base::Bytes& in = ascii_input();
    for (auto _ : state) {
        std::string out(base::as_text(in));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Decode, windows_1252, Encoding::Windows1252)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IcuDecode, windows_1252, Encoding::Windows1252, "windows-1252")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, shift_jis, Encoding::ShiftJis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IcuDecode, shift_jis, Encoding::ShiftJis, "Shift_JIS")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, gb18030, Encoding::Gb18030)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IcuDecode, gb18030, Encoding::Gb18030, "gb18030")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAscii)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
