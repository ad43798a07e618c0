#include "pelkxl_core/formula_prefix.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/ascii.hpp"

namespace pelkxl_core::formula_prefix {

namespace {

constexpr PrefixEntry kTable[] = {
    {"ACOT", false},
    {"ACOTH", false},
    {"AGGREGATE", false},
    {"ANCHORARRAY", false},
    {"ARABIC", false},
    {"ARRAYTOTEXT", false},
    {"BASE", false},
    {"BETA.DIST", false},
    {"BETA.INV", false},
    {"BINOM.DIST", false},
    {"BINOM.DIST.RANGE", false},
    {"BINOM.INV", false},
    {"BITAND", false},
    {"BITLSHIFT", false},
    {"BITOR", false},
    {"BITRSHIFT", false},
    {"BITXOR", false},
    {"BYCOL", false},
    {"BYROW", false},
    {"CEILING.MATH", false},
    {"CEILING.PRECISE", false},
    {"CHISQ.DIST", false},
    {"CHISQ.DIST.RT", false},
    {"CHISQ.INV", false},
    {"CHISQ.INV.RT", false},
    {"CHISQ.TEST", false},
    {"CHOOSECOLS", false},
    {"CHOOSEROWS", false},
    {"COMBINA", false},
    {"CONCAT", false},
    {"CONFIDENCE.NORM", false},
    {"CONFIDENCE.T", false},
    {"COPILOT", false},
    {"COT", false},
    {"COTH", false},
    {"COVARIANCE.P", false},
    {"COVARIANCE.S", false},
    {"CSC", false},
    {"CSCH", false},
    {"DAYS", false},
    {"DBCS", false},
    {"DECIMAL", false},
    {"DETECTLANGUAGE", false},
    {"DROP", false},
    {"ENCODEURL", false},
    {"ERF.PRECISE", false},
    {"ERFC.PRECISE", false},
    {"EXPAND", false},
    {"EXPON.DIST", false},
    {"F.DIST", false},
    {"F.DIST.RT", false},
    {"F.INV", false},
    {"F.INV.RT", false},
    {"F.TEST", false},
    {"FIELDVALUE", false},
    {"FILTER", true},
    {"FILTERXML", false},
    {"FLOOR.MATH", false},
    {"FLOOR.PRECISE", false},
    {"FORECAST.ETS", false},
    {"FORECAST.ETS.CONFINT", false},
    {"FORECAST.ETS.SEASONALITY", false},
    {"FORECAST.ETS.STAT", false},
    {"FORECAST.LINEAR", false},
    {"FORMULATEXT", false},
    {"GAMMA", false},
    {"GAMMA.DIST", false},
    {"GAMMA.INV", false},
    {"GAMMALN.PRECISE", false},
    {"GAUSS", false},
    {"GROUPBY", false},
    {"HSTACK", false},
    {"HYPGEOM.DIST", false},
    {"IFNA", false},
    {"IFS", false},
    {"IMAGE", false},
    {"IMCOSH", false},
    {"IMCOT", false},
    {"IMCSC", false},
    {"IMCSCH", false},
    {"IMSEC", false},
    {"IMSECH", false},
    {"IMSINH", false},
    {"IMTAN", false},
    {"ISFORMULA", false},
    {"ISOMITTED", false},
    {"ISOWEEKNUM", false},
    {"LAMBDA", false},
    {"LET", false},
    {"LOGNORM.DIST", false},
    {"LOGNORM.INV", false},
    {"LONGTEXT", false},
    {"MAKEARRAY", false},
    {"MAP", false},
    {"MAXIFS", false},
    {"MINIFS", false},
    {"MODE.MULT", false},
    {"MODE.SNGL", false},
    {"MUNIT", false},
    {"NEGBINOM.DIST", false},
    {"NORM.DIST", false},
    {"NORM.INV", false},
    {"NORM.S.DIST", false},
    {"NORM.S.INV", false},
    {"NOW_", false},
    {"NUMBERVALUE", false},
    {"PDURATION", false},
    {"PERCENTILE.EXC", false},
    {"PERCENTILE.INC", false},
    {"PERCENTOF", false},
    {"PERCENTRANK.EXC", false},
    {"PERCENTRANK.INC", false},
    {"PERMUTATIONA", false},
    {"PHI", false},
    {"PHONETIC", false},
    {"PIVOTBY", false},
    {"POISSON.DIST", false},
    {"PQSOURCE", false},
    {"PYTHON_STR", false},
    {"PYTHON_TYPE", false},
    {"PYTHON_TYPENAME", false},
    {"QUARTILE.EXC", false},
    {"QUARTILE.INC", false},
    {"QUERYSTRING", false},
    {"RANDARRAY", false},
    {"RANK.AVG", false},
    {"RANK.EQ", false},
    {"REDUCE", false},
    {"REGEXEXTRACT", false},
    {"REGEXREPLACE", false},
    {"REGEXTEST", false},
    {"RRI", false},
    {"SCAN", false},
    {"SEC", false},
    {"SECH", false},
    {"SEQUENCE", false},
    {"SHEET", false},
    {"SHEETS", false},
    {"SKEW.P", false},
    {"SORT", true},
    {"SORTBY", false},
    {"STDEV.P", false},
    {"STDEV.S", false},
    {"STOCKHISTORY", false},
    {"SWITCH", false},
    {"T.DIST", false},
    {"T.DIST.2T", false},
    {"T.DIST.RT", false},
    {"T.INV", false},
    {"T.INV.2T", false},
    {"T.TEST", false},
    {"TAKE", false},
    {"TEXTAFTER", false},
    {"TEXTBEFORE", false},
    {"TEXTJOIN", false},
    {"TEXTSPLIT", false},
    {"TOCOL", false},
    {"TOROW", false},
    {"TRANSLATE", false},
    {"TRIMRANGE", false},
    {"UNICHAR", false},
    {"UNICODE", false},
    {"UNIQUE", false},
    {"VALUETOTEXT", false},
    {"VAR.P", false},
    {"VAR.S", false},
    {"VSTACK", false},
    {"WEBSERVICE", false},
    {"WEIBULL.DIST", false},
    {"WRAPCOLS", false},
    {"WRAPROWS", false},
    {"XLOOKUP", false},
    {"XMATCH", false},
    {"XOR", false},
    {"Z.TEST", false},
};
static_assert(std::size(kTable) == 175);

using base::ascii::is_alpha;
using base::ascii::is_digit;
bool ident_start(unsigned char c) { return is_alpha(c) || c == '\\' || c == '_' || c >= 0x80; }
bool ident_byte(unsigned char c) { return ident_start(c) || is_digit(c) || c == '.' || c == '?'; }

using base::ascii::equals_ignore_case;
using base::ascii::starts_with_ignore_case;
using base::ascii::to_upper;

struct Token {
    std::size_t start;
    std::size_t end;
    bool before_paren;
    bool standalone;
};

// Position after the quoted run starting at `i`, or npos when unterminated.
std::size_t skip_quoted(std::string_view s, std::size_t i) {
    const char q = s[i];
    std::size_t j = i + 1;
    while (true) {
        const std::size_t k = s.find(q, j);
        if (k == std::string_view::npos) return std::string_view::npos;
        if (k + 1 < s.size() && s[k + 1] == q) {
            j = k + 2;
            continue;
        }
        return k + 1;
    }
}

// Position after the bracketed run starting at `i`, or npos when unterminated.
std::size_t skip_bracketed(std::string_view s, std::size_t i) {
    int depth = 0;
    for (std::size_t j = i; j < s.size(); ++j) {
        const char c = s[j];
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (--depth == 0) return j + 1;
        } else if (c == '\'') {
            ++j;
        }
    }
    return std::string_view::npos;
}

std::vector<Token> scan_identifiers(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\'') {
            i = skip_quoted(s, i);
            if (i == std::string_view::npos) break;
        } else if (is_digit(c)) {
            ++i;
            while (i < n) {
                const auto d = static_cast<unsigned char>(s[i]);
                if (!(is_digit(d) || is_alpha(d) || d == '.' || d == '\\' || d == '_' || d >= 0x80)) break;
                ++i;
            }
        } else if (c == '[') {
            i = skip_bracketed(s, i);
            if (i == std::string_view::npos) break;
        } else if (ident_start(c)) {
            const std::size_t start = i++;
            while (i < n && ident_byte(static_cast<unsigned char>(s[i]))) ++i;
            const bool before_paren = i < n && s[i] == '(';
            const bool standalone = start == 0 || (s[start - 1] != '!' && s[start - 1] != '$');
            out.push_back({start, i, before_paren, standalone});
        } else {
            ++i;
        }
    }
    return out;
}

std::optional<Edit> prefix_edit(std::string_view s, const Token& t) {
    const std::string_view id = s.substr(t.start, t.end - t.start);
    if (id.size() > 32) return std::nullopt;
    std::array<char, 32> buf{};
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (static_cast<unsigned char>(id[i]) >= 0x80) return std::nullopt;
        buf[i] = to_upper(id[i]);
    }
    const std::string_view key(buf.data(), id.size());
    const auto* it = std::lower_bound(std::begin(kTable), std::end(kTable), key,
                                      [](const PrefixEntry& e, std::string_view k) { return e.name < k; });
    if (it == std::end(kTable) || it->name != key) return std::nullopt;
    return Edit{it->xlws ? "_xlfn._xlws." : "_xlfn.", t.start, t.end, true, false};
}

bool is_binder(std::string_view id) {
    if (starts_with_ignore_case(id, "_xlfn.")) id.remove_prefix(6);
    return equals_ignore_case(id, "LET") || equals_ignore_case(id, "LAMBDA");
}

struct Span {
    std::size_t start;
    std::size_t end;
};

// For each opening bracket, "(" or "{", the position of the closing bracket,
// ")" or "}", that brings the bracket count back to its level; npos when there
// is none. Quoted and bracketed runs are skipped as the scanner skips them.
std::vector<std::size_t> match_brackets(std::string_view s) {
    std::vector<std::size_t> match(s.size(), std::string_view::npos);
    std::vector<std::size_t> open;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            i = skip_quoted(s, i);
            if (i == std::string_view::npos) break;
            continue;
        }
        if (c == '[') {
            i = skip_bracketed(s, i);
            if (i == std::string_view::npos) break;
            continue;
        }
        if (c == '(' || c == '{') {
            open.push_back(i);
        } else if ((c == ')' || c == '}') && !open.empty()) {
            match[open.back()] = i;
            open.pop_back();
        }
        ++i;
    }
    return match;
}

// Arguments of the call whose "(" is at `open`; `call_end` gets the position of
// the closing parenthesis, or the text's end. A bracket group opened at depth 1
// or more leaves the depth where it was once it closes, and nothing inside it
// splits or ends the call, so the walk steps over it.
std::vector<Span> split_args(std::string_view s, std::size_t open, const std::vector<std::size_t>& match,
                             std::size_t& call_end) {
    std::vector<Span> args;
    int depth = 0;
    std::size_t arg_start = open + 1;
    std::size_t i = open;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            i = skip_quoted(s, i);
            if (i == std::string_view::npos) break;
            continue;
        }
        if (c == '[') {
            i = skip_bracketed(s, i);
            if (i == std::string_view::npos) break;
            continue;
        }
        if (c == '(' || c == '{') {
            if (depth >= 1) {
                if (match[i] == std::string_view::npos) break;  // never closes
                i = match[i] + 1;
                continue;
            }
            ++depth;
        } else if (c == '}') {
            if (depth > 0) --depth;
        } else if (c == ',' && depth == 1) {
            args.push_back({arg_start, i});
            arg_start = i + 1;
        } else if (c == ')') {
            if (depth == 1) {
                args.push_back({arg_start, i});
                call_end = i;
                return args;
            }
            if (depth > 1) --depth;
        }
        ++i;
    }
    args.push_back({std::min(arg_start, s.size()), s.size()});
    call_end = s.size();
    return args;
}

bool trim_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = to_upper(c);
    return out;
}

// Scopes of the bindings of one name (ASCII case folded), sorted by start, with
// the furthest end among each scope and those before it.
struct Scopes {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::vector<std::size_t> reach;

    bool covers(std::size_t start, std::size_t end) const {
        auto it = std::upper_bound(spans.begin(), spans.end(), start,
                                   [](std::size_t v, const auto& sp) { return v < sp.first; });
        if (it == spans.begin()) return false;
        return reach[static_cast<std::size_t>(it - spans.begin()) - 1] >= end;
    }
};

void parameter_pass(std::string_view s, std::vector<Edit>& edits) {
    const std::vector<Token> tokens = scan_identifiers(s);
    const std::vector<std::size_t> match = match_brackets(s);
    std::vector<Binding> bindings;
    for (const Token& t : tokens) {
        if (!t.standalone || !t.before_paren) continue;
        const std::string_view id = s.substr(t.start, t.end - t.start);
        if (!is_binder(id)) continue;
        const bool lambda = equals_ignore_case(starts_with_ignore_case(id, "_xlfn.") ? id.substr(6) : id, "LAMBDA");
        std::size_t call_end = s.size();
        const std::vector<Span> args = split_args(s, t.end, match, call_end);
        auto add_param = [&](Span p, std::size_t scope_start, std::size_t scope_end) {
            while (p.start < p.end && trim_byte(s[p.start])) ++p.start;
            while (p.end > p.start && trim_byte(s[p.end - 1])) --p.end;
            if (p.start == p.end || !ident_start(static_cast<unsigned char>(s[p.start]))) return;
            for (std::size_t k = p.start + 1; k < p.end; ++k) {
                if (!ident_byte(static_cast<unsigned char>(s[k]))) return;
            }
            const std::string_view text = s.substr(p.start, p.end - p.start);
            if (starts_with_ignore_case(text, "_xlpm.")) {
                bindings.push_back({text.substr(6), scope_start, scope_end});
            } else {
                edits.push_back({"_xlpm.", p.start, p.end, false, false});
                bindings.push_back({text, scope_start, scope_end});
            }
        };
        if (lambda) {
            if (args.size() >= 2) {
                const Span body = args.back();
                for (std::size_t k = 0; k + 1 < args.size(); ++k) add_param(args[k], body.start, body.end);
            }
        } else {
            for (std::size_t k = 0; k + 1 < args.size(); k += 2) add_param(args[k], args[k + 1].end, call_end);
        }
    }
    std::unordered_map<std::string, Scopes> scopes;
    for (const Binding& b : bindings) scopes[upper_ascii(b.name)].spans.emplace_back(b.scope_start, b.scope_end);
    for (auto& [name, sc] : scopes) {
        std::sort(sc.spans.begin(), sc.spans.end());
        sc.reach.reserve(sc.spans.size());
        for (const auto& sp : sc.spans) {
            sc.reach.push_back(sc.reach.empty() ? sp.second : std::max(sc.reach.back(), sp.second));
        }
    }
    for (const Token& t : tokens) {
        if (!t.standalone) continue;
        const std::string_view id = s.substr(t.start, t.end - t.start);
        if (starts_with_ignore_case(id, "_xlpm.")) continue;
        const auto it = scopes.find(upper_ascii(id));
        const bool bound = it != scopes.end() && it->second.covers(t.start, t.end);
        if (bound) {
            edits.push_back({"_xlpm.", t.start, t.end, false, false});
        } else if (t.before_paren) {
            if (auto e = prefix_edit(s, t)) edits.push_back(*e);
        }
    }
}

bool operand_start(unsigned char c) {
    return is_alpha(c) || is_digit(c) || c == '\\' || c == '_' || c >= 0x80 || c == '"' || c == '\'' ||
           c == '#' || c == '$' || c == '[';
}

bool intersection_end(char c) {
    switch (c) {
        case ' ': case '\t': case '\n': case '\f': case '\r': case '%': case '&': case '*': case '+':
        case ',': case '-': case '/': case ';': case '<': case '=': case '>': case '^':
            return true;
        default:
            return false;
    }
}

// An implicit intersection whose operand end is not known yet: the "@" and the
// bracket depth right after it.
struct PendingAt {
    std::size_t at;
    std::int64_t depth;
};

// Returns true when at least one edit was added.
//
// The operand of an "@" ends at the first operator or blank at its own depth or
// at an unmatched closing bracket. Quoted and bracketed runs start at the same
// bytes for that scan as for the walk itself, so the walk resolves every
// pending "@" as it goes instead of scanning ahead from each one.
bool spill_pass(std::string_view s, std::vector<Edit>& edits) {
    const std::size_t before = edits.size();
    const std::size_t n = s.size();
    std::size_t op_start = 0;
    bool prev_operand = false;
    std::vector<std::size_t> groups;
    std::vector<PendingAt> pending;  // depths never decrease towards the top
    std::int64_t depth = 0;          // opening minus closing brackets so far
    auto end_operands = [&](std::size_t j) {
        while (!pending.empty() && pending.back().depth == depth) {
            const std::size_t at = pending.back().at;
            pending.pop_back();
            if (j > at + 1) {
                edits.push_back({"_xlfn.SINGLE(", at, at + 1, false, true});
                edits.push_back({")", j, j, false, true});
            }
        }
    };
    std::size_t i = 0;
    while (i < n) {
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == '(' || c == '{') {
            groups.push_back(prev_operand ? op_start : i);
            prev_operand = false;
            ++depth;
            ++i;
        } else if (c == ')' || c == '}') {
            end_operands(i);
            --depth;
            if (groups.empty()) {
                prev_operand = false;
            } else {
                op_start = groups.back();
                groups.pop_back();
                prev_operand = true;
            }
            ++i;
        } else if (c == '#' && prev_operand) {
            edits.push_back({"_xlfn.ANCHORARRAY(", op_start, op_start, false, true});
            edits.push_back({")", i, i + 1, false, true});
            ++i;
        } else if (c == '@') {
            pending.push_back({i, depth});
            prev_operand = false;
            ++i;
        } else if (operand_start(u)) {
            const bool error_literal = c == '#';
            const std::size_t start = i;
            bool cut = false;
            while (i < n) {
                const char d = s[i];
                const auto du = static_cast<unsigned char>(d);
                if (d == '"' || d == '\'') {
                    i = skip_quoted(s, i);
                    if (i == std::string_view::npos) {
                        cut = true;
                        break;
                    }
                } else if (d == '[') {
                    i = skip_bracketed(s, i);
                    if (i == std::string_view::npos) {
                        cut = true;
                        break;
                    }
                } else if (ident_byte(du) || d == '!' || d == '$' || d == ':' || (i == start && d == '#')) {
                    ++i;
                } else if (error_literal && d == '/') {
                    end_operands(i);
                    ++i;
                } else {
                    break;
                }
            }
            if (cut) break;
            op_start = start;
            prev_operand = true;
        } else {
            if (intersection_end(c)) end_operands(i);
            prev_operand = false;
            ++i;
        }
    }
    // Operands still open run to the end of the text.
    while (!pending.empty()) {
        depth = pending.back().depth;
        end_operands(n);
    }
    return edits.size() > before;
}

}  // namespace

std::span<const PrefixEntry> prefix_table() { return kTable; }

StorageFormula storage_formula(std::string_view s) {
    StorageFormula out;
    out.borrowed = s;
    if (s.find_first_of("#(@") == std::string_view::npos) return out;

    std::vector<Edit> edits;
    bool binder = false;
    for (const Token& t : scan_identifiers(s)) {
        if (!t.standalone || !t.before_paren) continue;
        if (auto e = prefix_edit(s, t)) edits.push_back(*e);
        if (is_binder(s.substr(t.start, t.end - t.start))) binder = true;
    }
    if (binder) {
        edits.clear();
        parameter_pass(s, edits);
    }
    bool rewritten = false;
    if (s.find_first_of("#@") != std::string_view::npos) rewritten = spill_pass(s, edits);
    if (edits.empty()) return out;

    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    std::vector<Edit> kept;
    kept.reserve(edits.size());
    for (const Edit& e : edits) {
        if (!kept.empty() && kept.back().start == e.start && !kept.back().replace && !e.replace) continue;
        kept.push_back(e);
    }

    std::string text;
    text.reserve(s.size() + 12 * kept.size());
    std::size_t p = 0;
    for (const Edit& e : kept) {
        const std::size_t start = std::max(e.start, p);
        const std::size_t end = std::max(e.end, start);
        text.append(s, p, start - p);
        text += e.text;
        if (!e.replace) {
            for (std::size_t k = start; k < end; ++k) text.push_back(e.upper ? to_upper(s[k]) : s[k]);
        }
        p = end;
    }
    text.append(s, p, std::string_view::npos);
    out.owned = std::move(text);
    out.rewritten = rewritten;
    return out;
}

}  // namespace pelkxl_core::formula_prefix
