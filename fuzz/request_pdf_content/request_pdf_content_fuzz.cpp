// Content-stream bytes through the token reader as the hidden-content scan
// reads them (operand stack of 4,096, inline images skipped, string operands
// decoded), through the scan itself over a file whose form draws the same
// bytes again (nesting stops at 32), and the same bytes as a PDF text string.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <map>
#include <vector>

#include "base/utf8.hpp"
#include "pelk/visibility.hpp"

namespace {

namespace obj = pelkpdf_ir::object;

// Group 1 is off and named "L"; form 2 shows the fuzz input again.
class SelfFile : public pelkpdf_ir::file::PdfFile {
public:
    explicit SelfFile(std::string_view content) {
        group_ = obj::Object{std::make_shared<const obj::Dict>(
            obj::Dict{{{"Type", obj::Object{obj::Name{"OCG"}}}, {"Name", obj::Object{obj::String{"L"}}}}})};
        obj::Dict form_dict;
        form_dict.entries["Subtype"] = obj::Object{obj::Name{"Form"}};
        form_ = obj::Object{std::make_shared<const obj::Stream>(obj::Stream{form_dict, base::to_bytes(content)})};
    }
    obj::Object load_object(obj::Ref ref) const override {
        if (ref.num == 1) return group_;
        if (ref.num == 2) return form_;
        if (ref.num == 3) return obj::Object{obj::Ref{3, 0}};  // a reference to itself
        return obj::Object{obj::Null{}};
    }
    std::expected<base::Bytes, std::string> decode_stream(const obj::Stream& s) const override { return s.raw; }

private:
    obj::Object group_, form_;
};

}  // namespace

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

    if (size > 4096) return 0;  // the scan below reads the input up to 33 times
    SelfFile file(bytes);
    obj::Dict resources;
    resources.entries["Properties"] = obj::Object{std::make_shared<const obj::Dict>(obj::Dict{
        {{"L1", obj::Object{obj::Ref{1, 0}}}, {"Loop", obj::Object{obj::Ref{3, 0}}}}})};
    resources.entries["XObject"] = obj::Object{std::make_shared<const obj::Dict>(obj::Dict{
        {{"Fm", obj::Object{obj::Ref{2, 0}}}, {"Loop", obj::Object{obj::Ref{3, 0}}}}})};
    const OffSet off{obj::Ref{1, 0}};
    HiddenTextMap hidden;
    ScanContext ctx{file, off, hidden};
    scan_pdf_content(ctx, bytes, resources, std::nullopt, 0);
    for (const auto& [label, collected] : hidden)
        if (!base::utf8::valid(label) || !base::utf8::valid(collected)) __builtin_trap();
    return 0;
}
