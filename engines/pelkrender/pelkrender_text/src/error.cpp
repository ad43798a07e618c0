#include "pelkrender_text/error.hpp"

#include <fmt/format.h>

#include "base/debug_text.hpp"
#include "base/numtext.hpp"

namespace pelkrender_text::error {

namespace {

struct Display {
    std::string operator()(const MisplacedRun& e) const {
        return fmt::format("run {} covers {}..{} but must start at byte {}", e.run_index, e.start, e.end,
                           e.expected_start);
    }
    std::string operator()(const UncoveredText& e) const {
        return fmt::format("runs cover {} bytes of a {}-byte text", e.covered, e.text_length);
    }
    std::string operator()(const NotCharBoundary& e) const {
        return fmt::format("byte offset {} is not a character boundary of the text", e.offset);
    }
    std::string operator()(const InvalidSize& e) const {
        const std::string size = base::numtext::plain(e.size);
        if (e.run_index) return fmt::format("run {} has size {}; sizes must be finite and positive", *e.run_index, size);
        return fmt::format("size {} is not finite and positive", size);
    }
    std::string operator()(const LineOutsideParagraph& e) const {
        return fmt::format("line {}..{} is not a range inside one bidi paragraph of the text", e.start, e.end);
    }
    std::string operator()(const InvalidScriptTag& e) const {
        return fmt::format("{} is not an ISO 15924 script tag", base::debug_quoted(e.text));
    }
};

}  // namespace

std::string TextError::message() const { return std::visit(Display{}, kind); }

}  // namespace pelkrender_text::error
