#pragma once
// Refusal texts and saturating sums shared by the document state and the reactor.
#include <cstdint>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "pelkrender_agent/op_error.hpp"
#include "pelkrender_reactor/doc_id.hpp"

namespace pelkrender_reactor::text {

using pelkrender_agent::OpError;

inline constexpr std::string_view kHostRecovery = "close other documents or use a host with more memory";
inline constexpr std::string_view kDocumentRecovery = "save and close the document, then reopen it to drop its history";

inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
inline std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

inline OpError document_memory(std::string_view request, std::string_view document, std::string_view checked,
                               std::uint64_t floor, std::uint64_t request_bytes, std::uint64_t limit) {
    return OpError{fmt::format("{}: request={}; document={}; checked={}; floor_bytes={}; request_bytes={}; "
                               "DocBudget.held_bytes={}; recovery: {}",
                               "reactor-document-memory-limit", request, document, checked, floor, request_bytes,
                               limit, kDocumentRecovery),
                   std::nullopt, "reactor-document-memory-limit", 3};
}

inline OpError host_memory(std::string_view request, std::string_view document, std::string_view checked,
                           std::uint64_t floor, std::uint64_t request_bytes, std::uint64_t limit) {
    return OpError{fmt::format("{}: request={}; document={}; checked={}; host_floor_bytes={}; request_bytes={}; "
                               "HostBudget.held_bytes={}; recovery: {}",
                               "reactor-host-memory-limit", request, document, checked, floor, request_bytes, limit,
                               kHostRecovery),
                   std::nullopt, "reactor-host-memory-limit", 3};
}

inline OpError divergence(const DocId& id, std::string_view detail) {
    return OpError::internal(fmt::format("{}: document {}: {}", "reactor-verify-divergence", id, detail));
}

}  // namespace pelkrender_reactor::text
