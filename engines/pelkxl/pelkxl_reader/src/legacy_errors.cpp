#include <string>

#include "pelkxl_reader/xls.hpp"
#include "pelkxl_reader/xls_chart.hpp"

namespace pelkxl_reader {

namespace xls {

XlsError XlsError::cfb_container(std::string_view text) {
    return {Kind::Container, "failed to parse CFB container: " + std::string(text)};
}

XlsError XlsError::ovba_stream(std::string_view text) {
    return {Kind::Container, "failed to process MS-OVBA stream: " + std::string(text)};
}

std::string XlsError::to_string() const {
    switch (kind) {
        case Kind::Io: return "xls read failed: " + detail;
        case Kind::Container: return "xls container read failed: " + detail;
        case Kind::Biff8: return "xls BIFF8 read failed: " + detail;
        case Kind::Format: return "xls BIFF8 format error: " + detail;
        case Kind::UnsupportedFormula: return "unsupported XLS formula bytecode";
    }
    return detail;
}

}  // namespace xls

namespace xls_chart {

std::string XlsChartError::to_string() const {
    switch (kind) {
        case Kind::Truncated: return "truncated " + std::string(what);
        case Kind::Malformed: return "malformed " + std::string(what);
        case Kind::BudgetExceeded: return std::string(what) + " exceeds the reader budget";
        case Kind::Other: return text;
    }
    return text;
}

}  // namespace xls_chart

}  // namespace pelkxl_reader
