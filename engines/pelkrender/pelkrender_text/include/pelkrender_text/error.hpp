#pragma once
// The one error of the text module: bidi lines, runs, sizes and script tags.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace pelkrender_text::error {

struct MisplacedRun {
    std::size_t run_index = 0;
    std::uint64_t expected_start = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const MisplacedRun&) const = default;
};
struct UncoveredText {
    std::uint64_t covered = 0;
    std::uint64_t text_length = 0;
    bool operator==(const UncoveredText&) const = default;
};
struct NotCharBoundary {
    std::uint64_t offset = 0;
    bool operator==(const NotCharBoundary&) const = default;
};
struct InvalidSize {
    double size = 0;
    std::optional<std::size_t> run_index;
    bool operator==(const InvalidSize&) const = default;
};
struct LineOutsideParagraph {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const LineOutsideParagraph&) const = default;
};
struct InvalidScriptTag {
    std::string text;
    bool operator==(const InvalidScriptTag&) const = default;
};

struct TextError {
    using Kind = std::variant<MisplacedRun, UncoveredText, NotCharBoundary, InvalidSize, LineOutsideParagraph,
                              InvalidScriptTag>;
    Kind kind;

    // The display form, e.g. "byte offset 3 is not a character boundary of the text".
    std::string message() const;
    std::string to_string() const { return message(); }
    bool operator==(const TextError&) const = default;
};

}  // namespace pelkrender_text::error

namespace pelkrender_text {
using error::TextError;
}
