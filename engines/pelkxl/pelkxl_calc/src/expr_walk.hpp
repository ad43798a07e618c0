#pragma once
// A search over an expression's operands, callees and arguments.
#include <vector>

#include "pelkxl_calc/parser.hpp"

namespace pelkxl_calc::detail {

// Whether `found` holds for the expression or any node below it; walks with
// an explicit stack.
template <class Pred>
bool any_node(const parser::Expr& e, Pred found) {
    std::vector<const parser::Expr*> stack{&e};
    while (!stack.empty()) {
        const parser::Expr* x = stack.back();
        stack.pop_back();
        if (found(*x)) return true;
        if (const auto* u = x->as<parser::Expr::Unary>()) {
            if (u->operand) stack.push_back(u->operand.get());
        } else if (const auto* in = x->as<parser::Expr::Infix>()) {
            if (in->left) stack.push_back(in->left.get());
            if (in->right) stack.push_back(in->right.get());
        } else if (const auto* c = x->as<parser::Expr::Call>()) {
            if (c->callee) stack.push_back(c->callee.get());
            for (const auto& a : c->args) stack.push_back(&a);
        } else if (const auto* f = x->as<parser::Expr::Function>()) {
            for (const auto& a : f->args) stack.push_back(&a);
        }
    }
    return false;
}

}  // namespace pelkxl_calc::detail
