#include "pelkxl_reader/xlsx/chartsheet.hpp"

#include <array>
#include <optional>
#include <string>

#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/sheet_services.hpp"
#include "pelkxl_reader/xlsx/worksheet_features.hpp"

namespace pelkxl_reader::xlsx::worksheet_parse::chartsheet {

namespace xml = base::xml_pull;
namespace attrs = attributes;
namespace wf = worksheet_features;
using models::ReaderError;

namespace {

std::string_view local_of(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The header/footer kind a text element captures, or -1.
int capture_kind(std::string_view local) {
    static constexpr std::array<std::string_view, 6> kNames = {"oddHeader",  "oddFooter",   "evenHeader",
                                                                "evenFooter", "firstHeader", "firstFooter"};
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (local == kNames[i]) return static_cast<int>(i);
    return -1;
}

// The content elements that are accepted and skipped with their content.
bool skipped_content(std::string_view local) {
    return local == "customSheetViews" || local == "picture" || local == "drawingHF" || local == "webPublishItems" ||
           local == "extLst";
}

}  // namespace

std::expected<models::WorksheetData, ReaderError> parse_chartsheet(std::string_view bytes) {
    xml::Reader reader(bytes);
    models::WorksheetData ws;
    std::size_t depth = 0;
    bool root_closed = false;
    int capture = -1;
    std::string buffer;
    // Depth at which a skipped element was opened; 0 when none is open.
    std::size_t skip_depth = 0;
    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected(ReaderError::xml("failed to parse chartsheet: " + ev.error().message));
        switch (ev->kind) {
            case xml::EventKind::Start:
            case xml::EventKind::Empty: {
                const bool start = ev->kind == xml::EventKind::Start;
                const std::string_view local = local_of(ev->name());
                if (skip_depth != 0) {
                    if (start) ++depth;
                    break;
                }
                if (depth == 0) {
                    if (local != "chartsheet" || root_closed)
                        return std::unexpected(ReaderError::xml("expected chartsheet root"));
                    if (start) ++depth;
                    else root_closed = true;
                    break;
                }
                if (local == "sheetPr") {
                    ws.sheet_properties = wf::parse_sheet_properties(*ev);
                } else if (local == "tabColor") {
                    if (!ws.sheet_properties) ws.sheet_properties.emplace();
                    wf::parse_tab_color(*ev, *ws.sheet_properties);
                } else if (local == "pageSetUpPr") {
                    if (!ws.sheet_properties) ws.sheet_properties.emplace();
                    const attrs::TagAttributes tag(*ev);
                    ws.sheet_properties->auto_page_breaks = attrs::attribute_bool(tag, "autoPageBreaks");
                    ws.sheet_properties->fit_to_page = attrs::attribute_bool(tag, "fitToPage");
                } else if (local == "sheetView") {
                    if (ws.sheet_views.empty()) ws.sheet_views.push_back(wf::parse_sheet_view(*ev));
                } else if (local == "sheetProtection") {
                    ws.sheet_protection = wf::parse_sheet_protection(*ev);
                } else if (local == "pageMargins") {
                    auto margins = sheet_services::parse_page_margins(*ev);
                    if (!margins) return std::unexpected(ReaderError::xml("invalid chartsheet pageMargins"));
                    ws.page_margins = *margins;
                } else if (local == "pageSetup") {
                    ws.page_setup = sheet_services::read_page_setup(*ev);
                } else if (local == "headerFooter") {
                    ws.header_footer = sheet_services::read_header_footer(*ev);
                } else if (const int kind = capture_kind(local); kind >= 0) {
                    if (start) {
                        buffer.clear();
                        capture = kind;
                    }
                } else if (skipped_content(local)) {
                    if (start) skip_depth = depth + 1;
                } else if (local != "sheetViews" && local != "drawing" && local != "legacyDrawing" &&
                           local != "legacyDrawingHF") {
                    return std::unexpected(ReaderError::invalid("chartsheet content <" + std::string(local) + ">"));
                }
                if (start) ++depth;
                break;
            }
            case xml::EventKind::Text:
            case xml::EventKind::CData:
                if (capture >= 0 && skip_depth == 0) buffer.append(ev->content);
                break;
            case xml::EventKind::GeneralRef:
                if (capture >= 0 && skip_depth == 0) {
                    std::array<char, 4> scratch{};
                    auto resolved = attrs::resolve_xml_entity(ev->content, scratch);
                    if (!resolved)
                        return std::unexpected(ReaderError::xml("chartsheet text: " + resolved.error().message));
                    buffer.append(*resolved);
                }
                break;
            case xml::EventKind::End: {
                const std::string_view local = local_of(ev->name());
                if (skip_depth != 0) {
                    if (depth == skip_depth) skip_depth = 0;
                    if (depth > 0) --depth;
                    break;
                }
                if (capture_kind(local) >= 0) {
                    if (capture >= 0 && ws.header_footer)
                        sheet_services::set_header_footer_item(*ws.header_footer, static_cast<std::size_t>(capture),
                                                               models::HeaderFooterItemInfo::from_text(buffer));
                }
                capture = -1;
                if (local == "chartsheet" && depth == 1) root_closed = true;
                if (depth > 0) --depth;
                break;
            }
            case xml::EventKind::Eof:
                if (depth == 0 && root_closed) return ws;
                return std::unexpected(ReaderError::xml("truncated chartsheet: EOF before </chartsheet> close tag"));
            default: break;
        }
    }
}

}  // namespace pelkxl_reader::xlsx::worksheet_parse::chartsheet
