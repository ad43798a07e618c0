// Request bytes through the bounded JSON reader and the request reader: a
// usage error or a request. An accepted request serialises, reads back to the
// same serialised form, and resolves its environment.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "pelk/exec.hpp"
#include "pelk/request.hpp"
#include "pelkrender_agent/digest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelk;
    if (size > (1 << 20)) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto request = request::read_request(bytes);
    if (!request) {
        if (request.error().message.empty()) __builtin_trap();
        return 0;
    }
    const nlohmann::json serial = request::request_json(*request);
    const std::string text = pelkrender_agent::digest::canonical_json(serial);
    if (request::request_canonical_text(*request) != text) __builtin_trap();
    auto again = request::Request::from_json(serial);
    if (!again) __builtin_trap();
    if (pelkrender_agent::digest::canonical_json(request::request_json(*again)) != text) __builtin_trap();
    (void)request::request_identity(*request);
    const exec::ProcessState quiet{[](const char*) -> std::optional<std::string> { return std::nullopt; },
                                   [] { return std::int64_t{0}; }};
    (void)exec::environment_to_json(exec::resolve_environment(request->determinism, true, quiet));
    for (auto family : {request::EditFamily::Docx, request::EditFamily::Pptx})
        (void)request::check_edit_scopes(*request, family);
    return 0;
}
