#pragma once
// Bidirectional analysis of one UTF-8 text (the Unicode Bidirectional
// Algorithm): paragraphs, a class and an embedding level per byte, and the
// runs of one line in display order.
//
// Offsets are bytes of the text; ranges are half-open. A byte that is not part
// of well-formed UTF-8 counts as one character (U+FFFD).
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "pelkrender_text/error.hpp"

namespace pelkrender_text::bidi {

// The requested base direction of every paragraph of a text.
enum class BaseDirection : std::uint8_t {
    LeftToRight = 0,
    RightToLeft = 1,
    Auto = 2,  // per paragraph, from its first strong character outside isolates; 0 without one
};

// Bidi_Class values.
enum class BidiClass : std::uint8_t {
    L, R, AL, EN, ES, ET, AN, CS, NSM, BN, B, S, WS, ON,
    LRE, LRO, RLE, RLO, PDF, LRI, RLI, FSI, PDI,
};

struct Paragraph {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint8_t level = 0;  // 0 or 1
    bool operator==(const Paragraph&) const = default;
};

// One run of a line in display order. Odd levels are displayed right to left;
// the characters inside a run stay in logical order.
struct VisualRun {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint8_t level = 0;
    bool operator==(const VisualRun&) const = default;
};

// Immutable after construction; borrows the text, which must outlive it.
class BidiText {
public:
    // Never fails; any text, the empty one included.
    BidiText(std::string_view text, BaseDirection direction);

    // The runs of the line start..end, left to right: the empty list for an
    // empty line; LineOutsideParagraph when the line is reversed, runs past
    // the text or crosses a paragraph end; NotCharBoundary for an end inside
    // a character (start checked first).
    std::expected<std::vector<VisualRun>, TextError> visual_runs(std::uint64_t start, std::uint64_t end) const;

    // Levels of the line start..end after the line's trailing white space and
    // separators are reset to the paragraph level; the same checks as
    // visual_runs. One entry per byte.
    std::expected<std::vector<std::uint8_t>, TextError> line_levels(std::uint64_t start, std::uint64_t end) const;

    std::string_view text() const { return text_; }
    // One per byte; a first-strong isolate holds LRI or RLI as its content decides.
    const std::vector<BidiClass>& classes() const { return classes_; }
    // One per byte: the resolved embedding level, 0 to 126.
    const std::vector<std::uint8_t>& levels() const { return levels_; }
    // Consecutive, covering the text, none empty.
    const std::vector<Paragraph>& paragraphs() const { return paragraphs_; }

private:
    std::expected<std::size_t, TextError> check_line(std::uint64_t start, std::uint64_t end) const;

    std::string_view text_;
    std::vector<BidiClass> classes_;
    std::vector<std::uint8_t> levels_;
    std::vector<Paragraph> paragraphs_;
};

}  // namespace pelkrender_text::bidi
