#pragma once
// OpenDocument formula syntax (OpenFormula) to A1 syntax.
#include <string>
#include <string_view>

namespace pelkxl_formula::openformula {

// Drops the namespace ("of:="), rewrites bracketed references ([.A1:.B2],
// [Sheet1.A1]) and turns the argument separator ";" into ","; always begins
// with "=". Never fails: what cannot be converted stays as written.
std::string normalize_openformula(std::string_view formula);

// Sheet1.A1:Sheet1.B2 -> Sheet1!A1:B2; the input unchanged when it does not convert.
std::string normalize_openformula_reference(std::string_view ref);

}  // namespace pelkxl_formula::openformula
