// Admission (read_input + check) of a 200,000-entry archive beside `unzip -l`
// listing the same file, alternately, wall-clock time; main prints the best of
// each and the median ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/zip.hpp"
#include "pelk/admission.hpp"

namespace {

double wall(auto f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "pelk_admission_bench.zip";
    {
        base::zip::Writer writer;
        (void)writer.add({.name = "[Content_Types].xml"}, base::as_bytes(std::string_view("<Types/>")));
        char name[32];
        for (int i = 1; i < 200000; ++i) {
            std::snprintf(name, sizeof name, "d%03d/p%06d.xml", i % 1000, i);
            (void)writer.add({.name = name, .method = base::zip::Method::Stored}, base::as_bytes(std::string_view("<a/>")));
        }
        (void)writer.finish();
        const base::Bytes bytes = writer.take_bytes();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    const std::string unzip = "unzip -l '" + path.string() + "' > /dev/null";
    std::vector<double> ours, theirs, ratios;
    for (int round = 0; round < 5; ++round) {
        bool ok = false;
        const double a = wall([&] {
            auto bytes = pelk::admission::read_input(path.string());
            ok = bytes && pelk::admission::check(*bytes).has_value();
        });
        if (!ok) {
            std::fprintf(stderr, "admission refused the archive\n");
            return 1;
        }
        const double b = wall([&] { (void)std::system(unzip.c_str()); });
        ours.push_back(a), theirs.push_back(b), ratios.push_back(a / b);
    }
    std::ranges::sort(ratios);
    std::printf("200,000 entries: admission best %.1f ms, unzip -l best %.1f ms, median ratio %.3f (goal 0.2)\n",
                *std::ranges::min_element(ours) * 1000, *std::ranges::min_element(theirs) * 1000, ratios[2]);
    std::filesystem::remove(path);
    return 0;
}
