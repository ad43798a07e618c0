// Lists any bytes as a VBA project within small source limits, and removes a
// worksheet module from them: the first listed module and Sheet2. A removal
// that succeeds must leave a project that lists one module fewer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pelkxl_cfb/vba/modules.hpp"

namespace {

constexpr std::size_t kModuleLimit = 1 << 16;
constexpr std::size_t kTotalLimit = 1 << 18;

void check_removal(base::ByteView bytes, const std::string& code_name, std::size_t modules_before) {
    namespace modules = pelkxl_cfb::vba::modules;
    auto removed = modules::remove_vba_worksheet_module(bytes, code_name);
    if (!removed) return;
    if (removed->size() > modules::kMaxRemovalProjectBytes) __builtin_trap();
    auto after = modules::inspect_bounded_vba_project(*removed, modules::kMaxRemovalSourceBytes + 256,
                                                      modules::kMaxRemovalTotalSourceBytes + 256 * modules_before);
    if (!after || after->modules.size() + 1 != modules_before) __builtin_trap();
    for (const auto& m : after->modules)
        if (m.matches(code_name) && m.kind == modules::VbaModuleKind::Document) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace modules = pelkxl_cfb::vba::modules;
    base::ByteView bytes(data, size);
    auto listed = modules::inspect_bounded_vba_project(bytes, kModuleLimit, kTotalLimit);
    if (!listed) {
        (void)modules::remove_vba_worksheet_module(bytes, "Sheet2");
        return 0;
    }
    std::size_t total = 0;
    for (const auto& m : listed->modules) {
        if (listed->is_protected != !m.source) __builtin_trap();
        if (m.source) {
            if (m.source->size() > kModuleLimit) __builtin_trap();
            total += m.source->size();
        }
    }
    if (total > kTotalLimit) __builtin_trap();
    // Removal reads sources under its own limits, which may refuse what the listing took.
    if (!listed->modules.empty()) check_removal(bytes, listed->modules.front().name, listed->modules.size());
    check_removal(bytes, "Sheet2", listed->modules.size());
    return 0;
}
