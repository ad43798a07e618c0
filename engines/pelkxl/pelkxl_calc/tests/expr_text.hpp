#pragma once
// Compact text of a tree for table-driven checks.
#include <string>

#include "base/numtext.hpp"
#include "pelkxl_calc/parser.hpp"

namespace calc_test {

using pelkxl_calc::parser::Expr;

inline std::string value_text(const pelkxl_calc::value::ExcelValue& v) {
    using V = pelkxl_calc::value::ExcelValue;
    if (auto* n = std::get_if<V::Number>(&v.value)) return base::numtext::shortest(n->value);
    if (auto* t = std::get_if<V::Text>(&v.value)) return "\"" + t->value + "\"";
    if (auto* b = std::get_if<V::Logical>(&v.value)) return b->value ? "TRUE" : "FALSE";
    if (auto* e = std::get_if<V::Error>(&v.value)) return std::string(pelkxl_calc::value::error_text(e->kind));
    return "?";
}

inline std::string text(const Expr& e) {
    if (auto* n = e.as<Expr::Number>()) return base::numtext::shortest(n->value);
    if (auto* t = e.as<Expr::Text>()) return "\"" + t->value + "\"";
    if (auto* b = e.as<Expr::Bool>()) return b->value ? "TRUE" : "FALSE";
    if (auto* r = e.as<Expr::Reference>()) return "ref(" + r->text + ")";
    if (e.is<Expr::RelativeReference>()) return "rel";
    if (auto* n = e.as<Expr::Name>()) return "name(" + n->text + ")";
    if (e.is<Expr::Missing>()) return "_";
    if (auto* a = e.as<Expr::Array>()) {
        std::string out = "{";
        for (std::size_t i = 0; i < a->values.size(); ++i) {
            if (i > 0) out += (a->columns != 0 && i % a->columns == 0) ? ";" : ",";
            out += value_text(a->values[i]);
        }
        return out + "}";
    }
    if (auto* u = e.as<Expr::Unary>()) return std::string("(") + u->op + " " + text(*u->operand) + ")";
    if (auto* i = e.as<Expr::Infix>()) {
        std::string op(pelkxl_calc::parser::infix_text(i->op));
        if (op == " ") op = "isect";
        return "(" + op + " " + text(*i->left) + " " + text(*i->right) + ")";
    }
    auto args = [](const std::vector<Expr>& list) {
        std::string out;
        for (std::size_t k = 0; k < list.size(); ++k) out += (k ? ", " : "") + text(list[k]);
        return out;
    };
    if (auto* c = e.as<Expr::Call>()) return "call(" + text(*c->callee) + "; " + args(c->args) + ")";
    if (auto* f = e.as<Expr::Function>()) return f->name + "(" + args(f->args) + ")";
    return "?";
}

}  // namespace calc_test
