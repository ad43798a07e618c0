#pragma once
// Memo cache of derived values.
#include <cstdint>

namespace pelkrender_agent::memo {

// A value kept in the memo cache.
class MemoValue {
public:
    virtual ~MemoValue() = default;
    // Estimate of the heap bytes the value holds.
    virtual std::uint64_t heap_bytes() const = 0;
    // Whether `other` is interchangeable with this value for the cache.
    virtual bool same(const MemoValue& other) const = 0;
};

}  // namespace pelkrender_agent::memo
