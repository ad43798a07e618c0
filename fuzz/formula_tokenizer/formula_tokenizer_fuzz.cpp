// Tokenize, render, parse references and translate arbitrary formula text.
// Tokenizing then rendering must give the text back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pelkxl_formula/openformula.hpp"
#include "pelkxl_formula/reference.hpp"
#include "pelkxl_formula/tokenizer.hpp"
#include "pelkxl_formula/translate.hpp"

namespace {

using namespace pelkxl_formula;

void check_round_trip(std::string_view text) {
    auto tokens = tokenizer::tokenize(text);
    if (!tokens) {
        (void)tokens.error().message();
        return;
    }
    std::string back = tokenizer::render(*tokens);
    if (text.size() > 1 || (text.size() == 1 && text[0] != '=')) {
        if (back != text) std::abort();
    }
    for (const auto& t : *tokens) {
        if (t.kind != tokenizer::TokenKind::Operand || t.subkind != tokenizer::TokenSubkind::Range) continue;
        auto ref = reference::parse_ref(t.value);
        (void)ref.render();
        (void)reference::strip_sheet_prefix(t.value);
    }
}

void translate_all(std::string_view text) {
    translate::RefDelta fill = translate::RefDelta::empty();
    fill.row_delta = -3;
    fill.col_delta = 2;
    fill.row_from = 1;
    fill.col_from = 1;
    fill.keep_absolute = true;
    (void)translate::translate_with_meta(text, fill);

    (void)translate::shift(text, translate::AxisShift{5, 2, false, false});
    (void)translate::shift(text, translate::AxisShift{3, -2, true, false});

    translate::RefDelta del = translate::RefDelta::empty();
    del.row_delta = -3;
    del.row_from = 8;
    del.deleted = translate::Rect{5, 7, 1, reference::kMaxCol};
    (void)translate::translate_with_meta(text, del);

    translate::RefDelta cols = translate::RefDelta::empty();
    cols.col_delta = -2;
    cols.col_from = 4;
    cols.deleted = translate::Rect{1, reference::kMaxRow, 2, 3};
    cols.edit_sheet = "Sheet1";
    (void)translate::translate_with_meta(text, cols);

    translate::RefDelta move = translate::RefDelta::empty();
    move.moved = translate::Rect{1, 10, 1, 3};
    move.move_to_row = reference::kMaxRow - 2;
    move.move_to_col = 20;
    move.home_sheet = "Sheet1";
    (void)translate::translate_with_meta(text, move);

    (void)translate::rename_sheet(text, "Sheet1", "It's new");
    (void)openformula::normalize_openformula(text);
    (void)openformula::normalize_openformula_reference(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    check_round_trip(text);
    translate_all(text);
    if (text.empty() || text[0] != '=') {
        std::string eq = "=" + std::string(text);
        check_round_trip(eq);
        translate_all(eq);
    }
    return 0;
}
