#include "pelkxl_writer/emit/data_validations.hpp"

#include "base/utf8.hpp"
#include "pelkxl_core/formula_prefix.hpp"
#include "pelkxl_writer/xml_escape.hpp"
#include "setup_text.hpp"

namespace pelkxl_writer::emit::data_validations {

using model::worksheet::DataValidation;
using model::worksheet::DataValidationErrorStyle;
using model::worksheet::DataValidationOperator;
using model::worksheet::DataValidationType;

namespace {

bool blank(std::string_view s) { return base::utf8::trim_white_space(s).empty(); }

void formula(std::string& out, std::string_view element, const std::string& text) {
    out += '<';
    out += element;
    out += '>';
    const auto stored = pelkxl_core::formula_prefix::storage_formula(text);
    xml_escape::push_escaped_text(out, stored.text());
    out += "</";
    out += element;
    out += '>';
}

}  // namespace

void emit(std::string& out, const model::worksheet::WorksheetContent& sheet) {
    std::size_t count = 0;
    for (const auto& v : sheet.data_validations)
        if (!blank(v.sqref)) ++count;
    if (count == 0) return;
    out += "<dataValidations";
    setup_text::flag(out, "disablePrompts", sheet.data_validations_disable_prompts);
    if (sheet.data_validations_x_window) {
        out += " xWindow=\"" + base::numtext::integer(std::int64_t(*sheet.data_validations_x_window)) + "\"";
    }
    if (sheet.data_validations_y_window) {
        out += " yWindow=\"" + base::numtext::integer(std::int64_t(*sheet.data_validations_y_window)) + "\"";
    }
    setup_text::number(out, "count", std::uint64_t(count));
    out += '>';
    for (const DataValidation& v : sheet.data_validations) {
        if (blank(v.sqref)) continue;
        out += "<dataValidation";
        if (v.validation_type != DataValidationType::None) {
            out += " type=\"";
            out += base::wire::name(v.validation_type);
            out += '"';
        }
        out += " operator=\"";
        out += base::wire::name(v.op);
        out += '"';
        if (v.allow_blank) out += " allowBlank=\"1\"";
        if (v.show_drop_down) out += " showDropDown=\"1\"";
        if (v.show_input_message) out += " showInputMessage=\"1\"";
        if (v.show_error_message) out += " showErrorMessage=\"1\"";
        if (v.error_style == DataValidationErrorStyle::Warning) out += " errorStyle=\"warning\"";
        if (v.error_style == DataValidationErrorStyle::Information) out += " errorStyle=\"information\"";
        setup_text::text(out, "imeMode", v.ime_mode);
        setup_text::text(out, "errorTitle", v.error_title);
        setup_text::text(out, "error", v.error);
        setup_text::text(out, "promptTitle", v.prompt_title);
        setup_text::text(out, "prompt", v.prompt);
        out += " sqref=\"";
        out += xml_escape::attr(v.sqref);
        out += "\">";
        if (v.formula1) formula(out, "formula1", *v.formula1);
        if ((v.op == DataValidationOperator::Between || v.op == DataValidationOperator::NotBetween) && v.formula2)
            formula(out, "formula2", *v.formula2);
        out += "</dataValidation>";
    }
    out += "</dataValidations>";
}

}  // namespace pelkxl_writer::emit::data_validations
