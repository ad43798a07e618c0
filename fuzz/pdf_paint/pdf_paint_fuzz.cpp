// Builds a render IR document from the input and writes it as PDF: once the
// document validates, writing never fails, the file is framed (header,
// cross-reference offsets that point at their objects, %%EOF) and painting it
// again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pelkrender_ir/validate.hpp"
#include "pelkrender_pdf/pdf.hpp"
#include "test_support/random_ir.hpp"

namespace ir = pelkrender_ir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    test_support::random_ir::Reader r{data, size};
    const auto doc = test_support::random_ir::document(r);
    if (!doc.validate()) return 0;
    const pelkrender_pdf::PdfBackend backend;
    auto out = pelkrender_pdf::PdfBackend::paint(backend, doc);
    if (!out || out->parts.size() != 1) __builtin_trap();
    const auto& bytes = std::get<ir::backend::WholeFile>(out->parts[0]).bytes;
    const std::string_view file(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (file.substr(0, 9) != "%PDF-1.7\n" || file.substr(file.size() - 6) != "%%EOF\n") __builtin_trap();
    // Every classic table entry points at "{n} 0 obj".
    const std::size_t xref = file.rfind("\nxref\n0 ");
    if (xref == std::string_view::npos) __builtin_trap();
    std::size_t at = file.find('\n', xref + 6) + 1 + 20;
    for (std::size_t n = 1; at + 20 <= file.size() && file[at + 17] == 'n'; ++n, at += 20) {
        const std::size_t offset = std::stoull(std::string(file.substr(at, 10)));
        const std::string head = std::to_string(n) + " 0 obj\n";
        if (file.substr(offset, head.size()) != head) __builtin_trap();
    }
    auto again = pelkrender_pdf::PdfBackend::paint(backend, doc);
    if (!again || *again != *out) __builtin_trap();
    return 0;
}
