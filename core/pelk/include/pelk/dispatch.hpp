#pragma once
// One document conversion: the routes decided by target and main content type
// (variant targets, same-format retyping, xlsx to csv with calculation) around
// the conversion by the linked engines.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/zip.hpp"
#include "pelk/exec.hpp"
#include "pelkrender_adapters/engine.hpp"
#include "pelkrender_contract/engine.hpp"
#include "pelkrender_contract/request.hpp"

namespace pelk::exec::dispatch {

using pelkrender_contract::engine::EngineError;
using pelkrender_contract::request::Format;

struct ConversionRequest {
    std::string input_path;
    base::ByteView input_bytes;  // borrowed for the call
    std::string target;          // as the request names it; empty when absent
    Environment settings;
    std::optional<std::string> sheet;
    Format input_format = Format::Xlsx;
};

struct Conversion {
    base::Bytes bytes;
    std::vector<pelkrender_adapters::engine::Record> omissions;
    std::vector<pelkrender_adapters::engine::Record> approximations;
    std::vector<pelkrender_adapters::engine::FontSubstitution> font_substitutions;
    std::vector<pelkrender_adapters::engine::Warning> warnings;
};

using Result = std::expected<Conversion, EngineError>;

// The engines linked in, each absent (unsupported) until it is built: the
// spreadsheet conversion, the document converter and the ODT package reader.
struct LinkedEngines {
    std::function<Result(const ConversionRequest& request, Format target)> spreadsheet;
    std::function<Result(const ConversionRequest& request, Format target)> document;
    std::function<std::expected<void, EngineError>(base::ByteView odt)> odt_reader;
};

// The thread's engine table: the one a live `UseEngines` installed, else the
// built-in one.
const LinkedEngines& linked_engines();

// Installs a table on the calling thread for its lifetime.
class UseEngines {
public:
    explicit UseEngines(LinkedEngines engines);
    ~UseEngines();
    UseEngines(const UseEngines&) = delete;
    UseEngines& operator=(const UseEngines&) = delete;

private:
    LinkedEngines engines_;
    const LinkedEngines* previous_;
};

// One conversion by the engine that performs the pair; the ODT re-pack for
// odt to odt; unsupported for every other pair.
Result convert_linked(const ConversionRequest& request, std::string_view source_format, Format target);
// As convert_linked with the request's input format and its target name.
Result convert_with_linked_engines(const ConversionRequest& request);

// The internal error of a package that cannot be read during a conversion.
EngineError convert_unreadable_package(std::string_view target, const base::zip::Error& error);

// The entry's whole content; none when absent or unreadable.
std::optional<base::Bytes> read_member(const base::zip::Archive& archive, std::string_view name);

// Whether an xlsx package may hold formulas ("f" elements); an unreadable
// package counts as holding some.
bool may_hold_formulas(base::ByteView xlsx);

Result dispatch_conversion(const ConversionRequest& request);

}  // namespace pelk::exec::dispatch
