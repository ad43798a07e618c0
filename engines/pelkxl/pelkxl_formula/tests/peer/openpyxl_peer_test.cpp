// Compares the token stream with openpyxl's formula tokenizer, which follows the
// same token model, over the formulas of the xlsx corpus and a generated set.
//
// Known, documented differences (each mismatch must fall under one of them):
//  ws-run      openpyxl keeps only the first character of a whitespace run as the
//              token value; whitespace tokens are compared by their first character.
//  ws-chars    openpyxl treats only blank and line feed as whitespace (tab and
//              carriage return are operand characters) and a line feed does not end
//              a pending operand, so the whitespace token comes before it.
//  spill       the postfix spill operator "#" (A1#, F(1)#): openpyxl fails.
//  unclosed    openpyxl accepts a formula that ends with open parentheses or braces.
//  nesting     openpyxl has no nesting limit (ours is 1,024).
//  str-colon   a double-quoted string after pending text ending in ":" (A1:"x"):
//              openpyxl emits the string before the pending text; we keep text order.
//  number      Python's float() also accepts "_" between digits and non-ASCII digits
//              and blanks, so such operands are Number there and Range here.
//  sci         the mantissa "1.E" takes the exponent sign here (1.E+2 is one Number);
//              openpyxl wants a digit after the point.
//  bracket-q   inside [...] after a table name a single quote escapes the next
//              character here; openpyxl counts every bracket.
//  at-quote    a single-quoted sheet name after "@" (@'My Sheet'!A1) is accepted here.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "pelkxl_formula/tokenizer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelkxl_formula::tokenizer;

const char* kPython = "/usr/bin/python3";

std::string script_path() {
    return std::string(PELK_SOURCE_ROOT) + "/engines/pelkxl/pelkxl_formula/tests/peer/openpyxl_tokens.py";
}

bool openpyxl_available() {
    if (!fs::exists(kPython)) return false;
    return std::system("/usr/bin/python3 -c 'import openpyxl.formula.tokenizer' >/dev/null 2>&1") == 0;
}

fs::path temp_dir() {
    fs::path d = fs::temp_directory_path() / ("pelkxl_formula_peer_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
}

std::string quote_arg(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}

struct Peer {
    std::string formula;
    bool ok = false;
    std::vector<Token> tokens;
    std::string error;
};

TokenKind kind_from(const std::string& n) {
    for (int i = 0; i <= 9; ++i) {
        if (name(static_cast<TokenKind>(i)) == n) return static_cast<TokenKind>(i);
    }
    ADD_FAILURE() << "unknown kind " << n;
    return TokenKind::Literal;
}

TokenSubkind subkind_from(const std::string& n) {
    for (int i = 0; i <= 9; ++i) {
        if (name(static_cast<TokenSubkind>(i)) == n) return static_cast<TokenSubkind>(i);
    }
    ADD_FAILURE() << "unknown subkind " << n;
    return TokenSubkind::None;
}

std::vector<Peer> read_peer(const fs::path& path) {
    std::vector<Peer> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        auto j = nlohmann::json::parse(line);
        Peer p;
        p.formula = j.at("formula").get<std::string>();
        p.ok = j.at("ok").get<bool>();
        if (p.ok) {
            for (const auto& t : j.at("tokens")) {
                p.tokens.push_back(Token{t.at(0).get<std::string>(), kind_from(t.at(1).get<std::string>()),
                                         subkind_from(t.at(2).get<std::string>())});
            }
        } else {
            p.error = j.at("error").get<std::string>();
        }
        out.push_back(std::move(p));
    }
    return out;
}

bool same_tokens(const std::vector<Token>& a, const std::vector<Token>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].subkind != b[i].subkind) return false;
        if (a[i].kind == TokenKind::Whitespace) {
            if (a[i].value.substr(0, 1) != b[i].value.substr(0, 1)) return false;  // ws-run
        } else if (a[i].value != b[i].value) {
            return false;
        }
    }
    return true;
}

bool has_range_with(const std::vector<Token>& ts, char a, char b) {
    for (const Token& t : ts) {
        if (t.kind == TokenKind::Operand && t.value.find(a) != std::string::npos &&
            t.value.find(b) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Operands that differ only as Number here versus Range there (or back) and hold
// characters that Python's float() accepts beyond the number grammar.
bool only_number_grammar(const std::vector<Token>& ours, const std::vector<Token>& theirs) {
    if (ours.size() != theirs.size()) return false;
    bool any = false;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const Token& a = ours[i];
        const Token& b = theirs[i];
        if (a.kind != b.kind || a.value != b.value) return false;
        if (a.subkind == b.subkind) continue;
        bool unusual = false;
        for (char c : a.value) unusual |= c == '_' || static_cast<unsigned char>(c) >= 0x80;
        if (!unusual) return false;
        any = true;
    }
    return any;
}

// The documented difference that explains a mismatch, or "" when none does.
std::string explain(const std::string& f, const std::expected<std::vector<Token>, TokenizeError>& ours,
                    const Peer& peer) {
    if (f.find_first_of("\t\r\n") != std::string::npos) return "ws-chars";
    if (!ours) {
        if (!peer.ok) return "agree";
        if (ours.error().tag() == TokenizeError{TokenizeError::UnclosedSubexpression{}}.tag()) return "unclosed";
        if (ours.error().tag() == TokenizeError{TokenizeError::NestingTooDeep{0}}.tag()) return "nesting";
        if (ours.error().tag() == TokenizeError{TokenizeError::UnterminatedBracket{0}}.tag() &&
            f.find('\'') != std::string::npos) {
            return "bracket-q";
        }
        return "";
    }
    if (peer.ok && same_tokens(*ours, peer.tokens)) return "agree";
    for (const Token& t : *ours) {
        if (t.kind == TokenKind::OpPost && t.value == "#") return "spill";
    }
    if (f.find(":\"") != std::string::npos) return "str-colon";
    if (f.find("@'") != std::string::npos) return "at-quote";
    if (has_range_with(*ours, '[', '\'')) return "bracket-q";
    for (const Token& t : *ours) {
        const std::string& v = t.value;
        bool sci = v.size() >= 4 && v[0] >= '1' && v[0] <= '9' && v[1] == '.' && (v[2] == 'e' || v[2] == 'E') &&
                   (v[3] == '+' || v[3] == '-');
        if (t.kind == TokenKind::Operand && sci) return "sci";
    }
    if (peer.ok && only_number_grammar(*ours, peer.tokens)) return "number";
    return "";
}

std::string describe(const std::vector<Token>& ts) {
    std::string out;
    for (const Token& t : ts) {
        out += std::string(name(t.kind)) + "." + std::string(name(t.subkind)) + "[" + t.value + "] ";
    }
    return out;
}

// Runs openpyxl over the peer output and checks every formula; returns counts by category.
std::map<std::string, int> compare_all(const std::vector<Peer>& peers) {
    std::map<std::string, int> counts;
    int shown = 0;
    for (const Peer& p : peers) {
        auto ours = tokenize(p.formula);
        std::string why = explain(p.formula, ours, p);
        if (why.empty()) {
            ++counts["UNEXPLAINED"];
            if (shown++ < 20) {
                ADD_FAILURE() << "token streams differ for " << p.formula << "\n  ours:     "
                              << (ours ? describe(*ours) : "error " + ours.error().message())
                              << "\n  openpyxl: " << (p.ok ? describe(p.tokens) : "error " + p.error);
            }
        } else {
            ++counts[why];
        }
        // Whatever openpyxl says, what we tokenize renders back to the text.
        if (ours && p.formula.size() > 1) {
            EXPECT_EQ(render(*ours), p.formula);
        }
    }
    return counts;
}

void print_counts(const char* what, std::size_t total, const std::map<std::string, int>& counts) {
    std::printf("%s: %zu formulas;", what, total);
    for (const auto& [k, v] : counts) std::printf(" %s %d;", k.c_str(), v);
    std::printf("\n");
}

// Formulas of realistic shape, built from a fixed seed.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    std::string formula() { return "=" + expr(0); }

    // One random edit that keeps the text valid UTF-8.
    std::string mutate(const std::string& f) {
        for (int tries = 0; tries < 8; ++tries) {
            std::string m = mutate_once(f);
            if (base::utf8::valid(m)) return m;
        }
        return f;
    }

private:
    std::string mutate_once(std::string f) {
        static const std::string specials = "\"'[]{}()#,;:!$@%+- E.";
        int kind = pick(4);
        std::size_t at = 1 + pick(static_cast<int>(f.size()));
        if (at > f.size()) at = f.size();
        switch (kind) {
        case 0:
            if (at < f.size()) f.erase(at, 1);
            break;
        case 1:
            f.insert(at, 1, specials[pick(static_cast<int>(specials.size()))]);
            break;
        case 2:
            if (at < f.size()) f.insert(at, 1, f[at]);
            break;
        default:
            if (at + 1 < f.size()) std::swap(f[at], f[at + 1]);
            break;
        }
        return f;
    }

    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
    template <typename T>
    const T& one(const std::vector<T>& v) { return v[pick(static_cast<int>(v.size()))]; }

    std::string col() {
        static const std::vector<std::string> cols = {"A", "B", "C", "Z", "AA", "AB", "XFD", "b", "xe"};
        return one(cols);
    }
    std::string row() { return std::to_string(1 + pick(pick(2) ? 100 : 1048576)); }
    std::string cell() {
        return std::string(pick(4) == 0 ? "$" : "") + col() + (pick(4) == 0 ? "$" : "") + row();
    }
    std::string sheet() {
        static const std::vector<std::string> sheets = {"Sheet1!", "Data!", "'My Sheet'!", "'It''s'!",
                                                        "Sheet1:Sheet3!", "'Q1 2024'!", "Résumé!"};
        return one(sheets);
    }
    std::string reference() {
        std::string p = pick(4) == 0 ? sheet() : "";
        switch (pick(7)) {
        case 0: return p + cell() + ":" + cell();
        case 1: return p + std::string(pick(2) ? "$" : "") + row() + ":" + row();
        case 2: return p + col() + ":" + std::string(pick(2) ? "$" : "") + col();
        case 3: return one(std::vector<std::string>{"Table1[Col]", "Table1[[#This Row],[Amount]]", "[@Qty]",
                                                    "Sales[[#Totals],[Amount]]", "Table1[#Data]"});
        case 4: return one(std::vector<std::string>{"MyName", "_xlnm.Print_Area", "TAX2023", "rate"});
        default: return p + cell();
        }
    }
    std::string literal() {
        switch (pick(8)) {
        case 0: return std::to_string(pick(1000));
        case 1: return std::to_string(pick(100)) + "." + std::to_string(pick(100));
        case 2: return one(std::vector<std::string>{"1.5E-3", "2E+10", "0.5E-3", "12E+3", ".5", "3e-2"});
        case 3: return one(std::vector<std::string>{"\"text\"", "\"\"", "\"a\"\"b\"", "\"A1\"", "\"é ü\""});
        case 4: return pick(2) ? "TRUE" : "FALSE";
        case 5: return one(std::vector<std::string>{"#N/A", "#REF!", "#DIV/0!", "#VALUE!", "#NAME?", "#NUM!",
                                                    "#NULL!", "Sheet1!#REF!"});
        case 6: return "{1,2;3,4}";
        default: return reference();
        }
    }
    std::string args(int depth) {
        int n = pick(4);
        std::string out;
        for (int i = 0; i < n; ++i) {
            if (i) out += pick(5) == 0 ? ", " : ",";
            out += expr(depth + 1);
        }
        return out;
    }
    std::string expr(int depth) {
        static const std::vector<std::string> funcs = {"SUM(", "IF(", "INDEX(", "VLOOKUP(", "_xlfn.XLOOKUP(",
                                                       "AND(", "CONCATENATE(", "COUNTIFS(", "ROUND("};
        static const std::vector<std::string> ops = {"+", "-", "*", "/", "^", "&", "=", "<>", "<=", ">=", "<",
                                                     ">", " + ", " & "};
        int k = depth >= 4 ? 0 : pick(10);
        switch (k) {
        case 0: case 1: case 2: return literal();
        case 3: return one(funcs) + args(depth) + ")";
        case 4: return "(" + expr(depth + 1) + ")";
        case 5: return (pick(2) ? "-" : "+") + expr(depth + 1);
        case 6: return expr(depth + 1) + "%";
        default: return expr(depth + 1) + one(ops) + expr(depth + 1);
        }
    }

    std::mt19937 rng_;
};

std::vector<Peer> run_openpyxl(const std::vector<std::string>& args_after_mode) {
    fs::path dir = temp_dir();
    fs::path out = dir / "peer.jsonl";
    std::string cmd = std::string(kPython) + " " + quote_arg(script_path());
    for (const auto& a : args_after_mode) cmd += " " + quote_arg(a);
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << cmd;
    auto peers = read_peer(args_after_mode.at(0) == "formulas" ? fs::path(args_after_mode.at(2))
                                                               : fs::path(args_after_mode.at(1)));
    fs::remove_all(dir);
    return peers;
}

TEST(OpenpyxlPeer, CorpusFormulas) {
    if (!openpyxl_available()) GTEST_SKIP() << "python3 with openpyxl not found at /usr/bin/python3";
    fs::path corpus = fs::path(PELK_SOURCE_ROOT "/../shared/corpus");
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "corpus folder absent: " << corpus;
    fs::path dir = temp_dir();
    std::string out = (dir / "corpus.jsonl").string();
    auto peers = run_openpyxl({"corpus", out, (corpus / "xlsx-excel").string(),
                               (corpus / "spreadsheets-mixed").string()});
    auto counts = compare_all(peers);
    print_counts("corpus", peers.size(), counts);
    EXPECT_EQ(counts.count("UNEXPLAINED"), 0u);
}

TEST(OpenpyxlPeer, GeneratedFormulas) {
    if (!openpyxl_available()) GTEST_SKIP() << "python3 with openpyxl not found at /usr/bin/python3";
    Generator gen(20261217);
    std::vector<std::string> formulas;
    for (int i = 0; i < 6000; ++i) {
        std::string f = gen.formula();
        formulas.push_back(f);
        formulas.push_back(gen.mutate(f));
        formulas.push_back(gen.mutate(gen.mutate(f)));
    }
    // The documented differences, so that each stays visible in the counts.
    for (std::string f : std::vector<std::string>{"=A1\t+1", "=A1\n+1", "=A1#", "=(1", "=" + std::string(1100, '(') + std::string(1100, ')'),
                          "=A1:\"x\"", "=1_0", "=1.E+2", "=T[a'[b]", "=@'My Sheet'!A1", "=A1   +  1"}) {
        formulas.push_back(f);
    }
    fs::path dir = temp_dir();
    fs::path in = dir / "generated.txt";
    {
        std::ofstream o(in);
        for (const auto& f : formulas) o << nlohmann::json(f).dump() << "\n";
    }
    std::string out = (dir / "generated.jsonl").string();
    auto peers = run_openpyxl({"formulas", in.string(), out});
    ASSERT_EQ(peers.size(), formulas.size());
    auto counts = compare_all(peers);
    print_counts("generated", peers.size(), counts);
    EXPECT_EQ(counts.count("UNEXPLAINED"), 0u);
    EXPECT_GT(counts["agree"], static_cast<int>(formulas.size() * 3 / 4));
}

}  // namespace
