#include "pelkxl_formula/openformula.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "pelkxl_formula/reference.hpp"
#include "pelkxl_formula/tokenizer.hpp"

namespace pelkxl_formula::openformula {

namespace {

using tokenizer::TokenKind;
using tokenizer::TokenSubkind;

bool is_cell(std::string_view s) { return reference::parse_cell(s).has_value(); }

std::optional<std::string> convert_part(std::string_view part) {
    if (part.starts_with("$.")) part.remove_prefix(2);
    if (!part.empty() && part[0] == '.' && is_cell(part.substr(1))) return std::string(part.substr(1));
    if (is_cell(part)) return std::string(part);
    std::size_t dot = std::string_view::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] == '\'') {
            quoted = !quoted;
        } else if (part[i] == '.' && !quoted) {
            dot = i;
        }
    }
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view cell = part.substr(dot + 1);
    if (!is_cell(cell)) return std::nullopt;
    std::string_view sheet = part.substr(0, dot);
    if (!sheet.empty() && sheet[0] == '$') sheet.remove_prefix(1);
    if (sheet.empty()) return std::string(cell);
    return fmt::format("{}!{}", sheet, cell);
}

std::optional<std::string> convert_reference(std::string_view ref) {
    if (ref.find('#') != std::string_view::npos) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t colon = ref.find(':', start);
        std::string_view part = ref.substr(start, colon == std::string_view::npos ? std::string_view::npos
                                                                                  : colon - start);
        auto conv = convert_part(part);
        if (!conv) return std::nullopt;
        parts.push_back(std::move(*conv));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (parts.size() == 2) {
        std::size_t b0 = parts[0].rfind('!');
        std::size_t b1 = parts[1].rfind('!');
        if (b0 != std::string::npos && b1 != std::string::npos &&
            std::string_view(parts[0]).substr(0, b0) == std::string_view(parts[1]).substr(0, b1)) {
            parts[1] = parts[1].substr(b1 + 1);
        }
    }
    std::string out = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) {
        out.push_back(':');
        out += parts[i];
    }
    return out;
}

bool all_alnum(std::string_view s) {
    for (char c : s) {
        if (!base::ascii::is_alnum(c)) return false;
    }
    return true;
}

}  // namespace

std::string normalize_openformula_reference(std::string_view ref) {
    auto r = convert_reference(ref);
    return r ? std::move(*r) : std::string(ref);
}

std::string normalize_openformula(std::string_view formula) {
    if (!formula.empty() && formula[0] == '=') formula.remove_prefix(1);
    std::size_t ns = formula.find(":=");
    if (ns != std::string_view::npos && ns != 0 && all_alnum(formula.substr(0, ns))) {
        formula.remove_prefix(ns + 2);
    }
    std::string text = fmt::format("={}", formula);
    auto tokens = tokenizer::tokenize(text);
    if (!tokens) return text;
    std::size_t array_depth = 0;
    for (tokenizer::Token& t : *tokens) {
        if (t.kind == TokenKind::Array) {
            if (t.subkind == TokenSubkind::Open) {
                ++array_depth;
            } else if (array_depth > 0) {
                --array_depth;
            }
        } else if (t.kind == TokenKind::Operand && t.subkind == TokenSubkind::Range && t.value.size() >= 2 &&
                   t.value.front() == '[' && t.value.back() == ']') {
            if (auto conv = convert_reference(std::string_view(t.value).substr(1, t.value.size() - 2))) {
                t.value = std::move(*conv);
            }
        } else if (t.kind == TokenKind::Sep && t.subkind == TokenSubkind::Row && array_depth == 0) {
            t.value = ",";
            t.subkind = TokenSubkind::Arg;
        }
    }
    // An empty token list renders as nothing; the result still begins with "=".
    if (tokens->empty()) return text;
    return tokenizer::render(*tokens);
}

}  // namespace pelkxl_formula::openformula
