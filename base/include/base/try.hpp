#pragma once
// Passing errors on. PELK_TRY(expr) evaluates `expr`, a std::expected, and
// returns its error from the enclosing function when it holds one:
//
//     std::expected<Page, Error> read_page(Source& s) {
//         PELK_TRY(s.open());
//         ...
//     }
//
// The enclosing function returns std::expected<_, E> with the same E (or one
// that E converts to).
#include <expected>
#include <utility>

#define PELK_TRY(expr)                                                    \
    do {                                                                  \
        if (auto&& pelk_try_r_ = (expr); !pelk_try_r_.has_value())        \
            return std::unexpected(std::move(pelk_try_r_).error());       \
    } while (0)

// PELK_TRY_ASSIGN(lhs, expr): as PELK_TRY, and on success moves the value of
// `expr` into `lhs`:
//
//     PELK_TRY_ASSIGN(page.header, read_header(s));
#define PELK_TRY_ASSIGN(lhs, expr)                                        \
    do {                                                                  \
        auto&& pelk_try_r_ = (expr);                                      \
        if (!pelk_try_r_.has_value())                                     \
            return std::unexpected(std::move(pelk_try_r_).error());       \
        lhs = *std::move(pelk_try_r_);                                    \
    } while (0)
