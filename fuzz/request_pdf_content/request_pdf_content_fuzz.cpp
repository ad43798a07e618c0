// Content-stream bytes through the token reader as the hidden-content scan
// reads them (operand stack of 4,096, inline images skipped, string operands
// decoded), and the same bytes as a PDF text string.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "pelk/visibility.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelk::visibility;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!base::utf8::valid(decode_pdf_text_string(bytes))) __builtin_trap();
    ContentReader reader(bytes);
    std::vector<Token> operands;
    std::string text;
    for (std::size_t steps = 0;; ++steps) {
        if (steps > size + 16) __builtin_trap();  // every token consumes input
        Token t = reader.next();
        if (std::holds_alternative<EndOfStream>(t.value)) break;
        if (std::holds_alternative<EndMarker>(t.value)) continue;
        if (const auto* op = std::get_if<Operator>(&t.value)) {
            if (op->bytes == "ID") reader.skip_inline_image();
            if (op->bytes == "Tj" || op->bytes == "TJ" || op->bytes == "'" || op->bytes == "\"")
                for (const Token& o : operands) string_operand_text(o, text);
            operands.clear();
            continue;
        }
        if (operands.size() < 4096) operands.push_back(std::move(t));
    }
    if (!base::utf8::valid(text)) __builtin_trap();
    return 0;
}
