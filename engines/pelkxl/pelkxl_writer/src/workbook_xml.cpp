#include "pelkxl_writer/emit/workbook_xml.hpp"

#include "pelkxl_core/formula_prefix.hpp"
#include "pelkxl_writer/emit/calc_chain_xml.hpp"
#include "pelkxl_writer/parse/workbook_security.hpp"
#include "pelkxl_writer/xml_escape.hpp"
#include "setup_text.hpp"
#include "sheet_text.hpp"

namespace pelkxl_writer {

namespace mb = model::workbook;
namespace mw = model::worksheet;
using sheet_text::append_uint;

namespace {

void set_flag(std::string& out, std::string_view name, bool on) {
    if (on) setup_text::cat(out, " ", name, "=\"1\"");
}

void defined_names(std::string& out, const mb::Workbook& wb) {
    bool any_print_area = false;
    for (const auto& s : wb.sheets) any_print_area = any_print_area || s.print_area.has_value();
    if (wb.defined_names.empty() && !any_print_area) {
        out += "<definedNames/>";
        return;
    }
    out += "<definedNames>";
    for (const auto& n : wb.defined_names) {
        setup_text::cat(out, "<definedName name=\"", xml_escape::attr(n.written_name()), "\"");
        if (n.local_sheet) setup_text::number(out, "localSheetId", *n.local_sheet);
        setup_text::text(out, "comment", n.comment);
        setup_text::text(out, "customMenu", n.custom_menu);
        setup_text::text(out, "description", n.description);
        setup_text::text(out, "help", n.help);
        setup_text::text(out, "statusBar", n.status_bar);
        setup_text::text(out, "shortcutKey", n.shortcut_key);
        set_flag(out, "hidden", n.hidden);
        set_flag(out, "function", n.function.value_or(false));
        set_flag(out, "vbProcedure", n.vb_procedure.value_or(false));
        set_flag(out, "xlm", n.xlm.value_or(false));
        setup_text::number(out, "functionGroupId", n.function_group_id);
        set_flag(out, "publishToServer", n.publish_to_server.value_or(false));
        set_flag(out, "workbookParameter", n.workbook_parameter.value_or(false));
        out += '>';
        xml_escape::push_escaped_text(out, pelkxl_core::formula_prefix::storage_formula(n.formula).text());
        out += "</definedName>";
    }
    for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
        const auto& sheet = wb.sheets[i];
        if (!sheet.print_area) continue;
        bool named = false;
        for (const auto& n : wb.defined_names)
            named = named || (n.kind == mb::DefinedNameKind::PrintArea && n.local_sheet == std::uint64_t(i));
        if (named) continue;
        out += "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"";
        append_uint(out, i);
        out += "\">";
        xml_escape::push_escaped_text(out, refs::quote_sheet_name_if_needed(sheet.name) + "!" + *sheet.print_area);
        out += "</definedName>";
    }
    out += "</definedNames>";
}

}  // namespace

std::string parse::workbook_security::emit_file_sharing(const mb::FileSharing& f) {
    if (f == mb::FileSharing{}) return {};
    std::string out = "<fileSharing";
    set_flag(out, "readOnlyRecommended", f.read_only_recommended);
    setup_text::text(out, "userName", f.user_name);
    setup_text::text(out, "reservationPassword", f.reservation_password);
    setup_text::text(out, "algorithmName", f.algorithm_name);
    setup_text::text(out, "hashValue", f.hash_value);
    setup_text::text(out, "saltValue", f.salt_value);
    setup_text::number(out, "spinCount", f.spin_count);
    out += "/>";
    return out;
}

std::string parse::workbook_security::emit_workbook_protection(const mb::WorkbookProtection& p) {
    if (p == mb::WorkbookProtection{}) return {};
    std::string out = "<workbookProtection";
    setup_text::text(out, "workbookPassword", p.workbook_password);
    setup_text::text(out, "workbookPasswordCharacterSet", p.workbook_password_character_set);
    setup_text::text(out, "revisionsPassword", p.revisions_password);
    setup_text::text(out, "revisionsPasswordCharacterSet", p.revisions_password_character_set);
    setup_text::text(out, "workbookAlgorithmName", p.workbook_algorithm_name);
    setup_text::text(out, "workbookHashValue", p.workbook_hash_value);
    setup_text::text(out, "workbookSaltValue", p.workbook_salt_value);
    setup_text::number(out, "workbookSpinCount", p.workbook_spin_count);
    setup_text::text(out, "revisionsAlgorithmName", p.revisions_algorithm_name);
    setup_text::text(out, "revisionsHashValue", p.revisions_hash_value);
    setup_text::text(out, "revisionsSaltValue", p.revisions_salt_value);
    setup_text::number(out, "revisionsSpinCount", p.revisions_spin_count);
    set_flag(out, "lockStructure", p.lock_structure);
    set_flag(out, "lockWindows", p.lock_windows);
    set_flag(out, "lockRevision", p.lock_revision);
    out += "/>";
    return out;
}

std::string emit::workbook_xml::emit(const mb::Workbook& wb) {
    std::string out;
    out.reserve(1024 + 96 * wb.sheets.size());
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<fileVersion appName=\"xl\" lastEdited=\"7\" lowestEdited=\"7\" rupBuild=\"10000\"/>";
    if (wb.file_sharing) out += parse::workbook_security::emit_file_sharing(*wb.file_sharing);
    out += wb.date1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr/>";
    if (wb.workbook_protection) out += parse::workbook_security::emit_workbook_protection(*wb.workbook_protection);
    else out += "<workbookProtection/>";
    out += "<bookViews><workbookView visibility=\"visible\" minimized=\"0\" showHorizontalScroll=\"1\" "
           "showVerticalScroll=\"1\" showSheetTabs=\"1\" tabRatio=\"600\" firstSheet=\"0\" activeTab=\"0\" "
           "autoFilterDateGrouping=\"1\"/></bookViews><sheets>";
    for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
        const auto& sheet = wb.sheets[i];
        setup_text::cat(out, "<sheet name=\"", xml_escape::attr(sheet.name), "\" sheetId=\"");
        append_uint(out, i + 1);
        out += "\" r:id=\"rId";
        append_uint(out, i + 1);
        out += '"';
        if (sheet.state == mw::SheetState::Hidden) out += " state=\"hidden\"";
        else if (sheet.state == mw::SheetState::VeryHidden) out += " state=\"veryHidden\"";
        out += "/>";
    }
    out += "</sheets>";
    defined_names(out, wb);
    out += "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
    return out;
}

std::expected<std::optional<std::string>, refs::OutOfRange> emit::calc_chain_xml::emit(const mb::Workbook& wb) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    bool any = false;
    for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
        mw::MergedCellView view(wb.sheets[i]);
        mw::MergedCell c;
        while (view.next(c)) {
            if (!std::holds_alternative<model::cell::Box<model::cell::FormulaCell>>(c.cell->value)) continue;
            const auto ref = refs::format_a1(c.row, c.column);
            if (!ref) return std::unexpected(ref.error());
            setup_text::cat(out, "<c r=\"", *ref, "\" i=\"");
            append_uint(out, i + 1);
            out += "\"/>";
            any = true;
        }
    }
    if (!any) return std::optional<std::string>{};
    out += "</calcChain>";
    return std::optional<std::string>(std::move(out));
}

}  // namespace pelkxl_writer
