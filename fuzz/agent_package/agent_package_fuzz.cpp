// Package reading, relationships and overlay writing on any archive bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/zip.hpp"
#include "pelkrender_agent/package.hpp"
#include "pelkrender_agent/store/archive.hpp"
#include "test_support/test_support.hpp"

namespace pkg = pelkrender_agent::package;
namespace ar = pelkrender_agent::store::archive;

using test_support::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const base::ByteView input(data, size);
    if (auto archive = base::zip::Archive::open(input)) {
        for (std::size_t i = 0; i < archive->size() && i < 64; ++i) {
            (void)ar::entry_at(*archive, i);
            (void)ar::read_entry(*archive, i);
        }
    }
    auto package = pkg::Package::read(input);
    if (!package) return 0;
    pkg::Overlay overlay;
    for (const auto& e : package->entries) (void)pkg::relationships(overlay, *package, e.name);
    if (!package->entries.empty()) overlay.set(package->entries[0].name, base::to_bytes("<changed/>"));
    if (package->entries.size() > 1) overlay.parts[package->entries[1].name] = std::nullopt;
    overlay.set("fuzz/added.xml", base::to_bytes("<added/>"));
    auto out = overlay.write(*package, input);
    if (!out) return 0;
    auto back = pkg::Package::read(*out);
    check(back.has_value());
    std::vector<std::string> names;
    for (const auto& e : back->entries) names.push_back(e.name);
    check(names == overlay.names(*package));
    for (const auto& name : names) check(back->get(name) && overlay.get(*package, name) &&
                                         std::ranges::equal(*back->get(name), *overlay.get(*package, name)));
    return 0;
}
