// A large generated sheet read within a fixed amount of memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "pelkrender_agent/xml.hpp"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's allocator interface (g++ ships no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace xml = pelkrender_agent::xml;

namespace {

constexpr std::uint64_t kTwoGiB = std::uint64_t{2} << 30;
constexpr std::size_t kRows = 1000000;
constexpr std::size_t kCells = 10;

#if defined(__SANITIZE_ADDRESS__)
std::atomic<std::uint64_t> g_live{0};
std::atomic<std::uint64_t> g_peak{0};

void on_malloc(const volatile void*, std::size_t size) {
    const std::uint64_t live = g_live.fetch_add(size) + size;
    std::uint64_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
}

void on_free(const volatile void* p) { g_live.fetch_sub(__sanitizer_get_allocated_size(p)); }
#endif

// Rows of ten numeric cells, as a spreadsheet program writes them.
std::string sheet() {
    std::string text(kRows * 300, '\0');
    char* out = text.data();
    auto put = [&](std::string_view s) {
        std::memcpy(out, s.data(), s.size());
        out += s.size();
    };
    auto number = [&](std::size_t v) { out = std::to_chars(out, out + 24, v).ptr; };
    put("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>");
    for (std::size_t r = 1; r <= kRows; ++r) {
        put("<row r=\"");
        number(r);
        put("\">");
        for (std::size_t c = 0; c < kCells; ++c) {
            put("<c r=\"");
            *out++ = static_cast<char>('A' + c);
            number(r);
            put("\"><v>");
            number(c);
            put("</v></c>");
        }
        put("</row>");
    }
    put("</sheetData></worksheet>");
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

// 0 when the sheet parses whole; run in a child process.
int parse_sheet() {
    const std::string text = sheet();
    auto doc = xml::parse(text, "xl/worksheets/sheet1.xml");
    if (!doc) return 1;
    const std::size_t last = doc->elements().size() - 1;
    if (last + 1 != 2 + kRows * (1 + 2 * kCells)) return 2;
    const xml::Element v = doc->element(last);
    if (v.name() != "v" || v.text() != std::to_string(kCells - 1)) return 2;
    if (doc->element(*v.parent()).attr("r") != "J" + std::to_string(kRows)) return 2;
    return 0;
}

}  // namespace

// The address sanitizer's shadow needs far more address space than the limit,
// so under it the child counts the heap bytes live at the peak instead of
// running under RLIMIT_AS.
TEST(XmlLarge, MillionRowSheetWithinTwoGiB) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
        int code = parse_sheet();
        if (code == 0 && g_peak.load() > kTwoGiB - (std::uint64_t{256} << 20)) code = 3;
#else
        const rlimit limit{kTwoGiB, kTwoGiB};
        int code = setrlimit(RLIMIT_AS, &limit) == 0 ? parse_sheet() : 4;
#endif
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refused, 2: wrong elements, 3: peak heap beyond the limit";
}
