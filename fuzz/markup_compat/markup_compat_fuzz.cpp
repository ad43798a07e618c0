// A pull-reader read filtered by the markup-compatibility selection; the
// selection's scopes follow the reader's element depth.
#include <cstdint>
#include <string_view>

#include "base/xml_pull.hpp"
#include "test_support/test_support.hpp"
#include "pelkxl_rels/markup_compat.hpp"

namespace mc = pelkxl_rels::markup_compat;
namespace xp = base::xml_pull;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first byte chooses which namespaces are understood.
    const std::uint8_t mode = size ? data[0] : 0;
    mc::McSelection sel(
        [mode](std::string_view uri) {
            if (mode & 1) return true;
            return (mode & 2) != 0 && uri.size() % 2 == 0;
        },
        "fuzz");
    xp::Options options;
    options.max_depth = 4096;
    xp::Reader reader(text, options);
    for (;;) {
        auto ev = reader.next();
        if (!ev || ev->kind == xp::EventKind::Eof) break;
        auto visible = sel.event(*ev);
        if (!visible) break;
        test_support::check(sel.scopes().size() == reader.depth());
    }
    return 0;
}
