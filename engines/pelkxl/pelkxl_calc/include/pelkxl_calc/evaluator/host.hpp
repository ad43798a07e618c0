#pragma once
// What an evaluation reads from its host, shared formula texts and scoped
// name lists.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelkxl_calc::evaluator {

// The host's clock: now as a 1900-system serial (days plus the fraction of
// the day elapsed).
struct HostContext {
    double now_serial = 0;
};

// The clock of PELKXL_TEST_EPOCH (seconds since 1970-01-01, trimmed, read as
// wall-clock time) when it is set and valid, else the local date and time.
HostContext host_context_default();

// A byte span of an immutable text shared by reference count.
class FormulaText {
public:
    FormulaText() : text_(std::make_shared<const std::string>()) {}
    FormulaText(std::shared_ptr<const std::string> text, std::size_t begin, std::size_t end)
        : text_(std::move(text)), begin_(begin), end_(end) {}

    std::string_view view() const { return std::string_view(*text_).substr(begin_, end_ - begin_); }
    const std::shared_ptr<const std::string>& shared() const { return text_; }

private:
    std::shared_ptr<const std::string> text_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// The whole text, its storage moved into the shared buffer.
FormulaText formula_text_from_string(std::string text);

// A defined name with its sheet scope (absent: workbook level).
struct ScopedName {
    std::optional<std::string> scope;
    std::string name;
};

// A record with the key's scope (both absent, or both present and equal)
// and name, byte for byte.
bool contains_scoped_name(const ScopedName& key, std::span<const ScopedName> list);

}  // namespace pelkxl_calc::evaluator
