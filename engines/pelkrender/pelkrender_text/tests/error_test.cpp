#include "pelkrender_text/error.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace pelkrender_text::error {
namespace {

TEST(TextError, Messages) {
    struct Case {
        TextError error;
        std::string text;
    };
    const Case cases[] = {
        {{MisplacedRun{1, 4, 5, 9}}, "run 1 covers 5..9 but must start at byte 4"},
        {{UncoveredText{3, 10}}, "runs cover 3 bytes of a 10-byte text"},
        {{NotCharBoundary{7}}, "byte offset 7 is not a character boundary of the text"},
        {{InvalidSize{0, 2}}, "run 2 has size 0; sizes must be finite and positive"},
        {{InvalidSize{12, std::nullopt}}, "size 12 is not finite and positive"},
        {{InvalidSize{-0.25, std::nullopt}}, "size -0.25 is not finite and positive"},
        {{InvalidSize{1e21, std::nullopt}}, "size 1000000000000000000000 is not finite and positive"},
        {{InvalidSize{std::numeric_limits<double>::infinity(), 0}}, "run 0 has size inf; sizes must be finite and positive"},
        {{LineOutsideParagraph{5, 3}}, "line 5..3 is not a range inside one bidi paragraph of the text"},
        {{InvalidScriptTag{"Latin1"}}, "\"Latin1\" is not an ISO 15924 script tag"},
        {{InvalidScriptTag{"a\"b\\\n"}}, "\"a\\\"b\\\\\\n\" is not an ISO 15924 script tag"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

}  // namespace
}  // namespace pelkrender_text::error
