#pragma once
// An ICU break iterator of one kind with the root rules; opening one reads the
// rules, so callers keep one per thread.
#include <unicode/ubrk.h>

namespace pelkrender_text::detail {

struct BreakIterator {
    UBreakIterator* it = nullptr;  // null when ICU could not open one
    explicit BreakIterator(UBreakIteratorType type) {
        UErrorCode err = U_ZERO_ERROR;
        it = ubrk_open(type, "", nullptr, 0, &err);
        if (U_FAILURE(err)) it = nullptr;
    }
    ~BreakIterator() {
        if (it) ubrk_close(it);
    }
    BreakIterator(const BreakIterator&) = delete;
    BreakIterator& operator=(const BreakIterator&) = delete;
};

}  // namespace pelkrender_text::detail
