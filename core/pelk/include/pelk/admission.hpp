#pragma once
// Admission of input bytes: reading an input (from the thread's in-memory
// input table when one is installed, else from disk) under the input limit,
// and the refusals admission reports.
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_reactor/budget.hpp"
#include "pelkxl_rels/package_guard.hpp"

namespace pelk::admission {

inline constexpr std::uint64_t kInputLimit = 536870912;

struct UnreadableInput {
    std::string text;  // the I/O error's text
    friend bool operator==(const UnreadableInput&, const UnreadableInput&) = default;
};
struct InputTooLarge {
    friend bool operator==(const InputTooLarge&, const InputTooLarge&) = default;
};
struct InvalidZipDirectory {
    friend bool operator==(const InvalidZipDirectory&, const InvalidZipDirectory&) = default;
};
struct TruncatedZip {
    friend bool operator==(const TruncatedZip&, const TruncatedZip&) = default;
};
struct AmbiguousPartName {
    friend bool operator==(const AmbiguousPartName&, const AmbiguousPartName&) = default;
};
struct GuardVerdict {
    pelkxl_rels::package_guard::PackageGuardVerdict verdict;
    friend bool operator==(const GuardVerdict&, const GuardVerdict&) = default;
};
struct Budget {
    pelkrender_reactor::budget::Error error;
    friend bool operator==(const Budget&, const Budget&) = default;
};
struct Encrypted {
    friend bool operator==(const Encrypted&, const Encrypted&) = default;
};

// An admission refusal: a stable kebab-case code and a message.
struct Error {
    std::variant<UnreadableInput, InputTooLarge, InvalidZipDirectory, TruncatedZip, AmbiguousPartName, GuardVerdict,
                 Budget, Encrypted>
        value;

    std::string code() const;
    std::string to_string() const;
    friend bool operator==(const Error&, const Error&) = default;
};

// The code of a guard verdict: "package-opc-part-name" for every grammar
// verdict, else "package-" and the verdict's code with '-' for '_'.
std::string verdict_code(const pelkxl_rels::package_guard::PackageGuardVerdict& verdict);

// A thread's in-memory inputs: path to bytes, or to the error stored for it.
using MemoryInputs = std::map<std::string, std::expected<base::Bytes, Error>, std::less<>>;

// Restores the table installed before it when dropped.
class MemoryInputsGuard {
public:
    MemoryInputsGuard(MemoryInputsGuard&&) = delete;
    MemoryInputsGuard& operator=(MemoryInputsGuard&&) = delete;
    ~MemoryInputsGuard();

private:
    friend MemoryInputsGuard memory_inputs(std::vector<std::pair<std::string, base::Bytes>> inputs);
    explicit MemoryInputsGuard(MemoryInputs* previous) : previous_(previous) {}
    MemoryInputs* previous_;
};

// Installs `inputs` as this thread's table (of two inputs with one path the
// later is kept; an input above the limit is stored as input too large).
[[nodiscard]] MemoryInputsGuard memory_inputs(std::vector<std::pair<std::string, base::Bytes>> inputs);

// The input's bytes: taken out of the installed table (a path is read once),
// or read from disk under the input limit.
std::expected<base::Bytes, Error> read_input(std::string_view path);

}  // namespace pelk::admission

namespace pelk::admission {

// One central-directory entry as the check records it (one trailing '/' removed).
struct EntryRecord {
    std::string name;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t compressed_size = 0;
};

// Whether a structurally valid ZIP is an ODF package (stored "mimetype" of one
// of the six ODF media types, no "[Content_Types].xml").
std::expected<bool, Error> package_is_odf(base::ByteView bytes, std::span<const EntryRecord> entries);

// Size, password protection, a strict walk of anything that looks like a ZIP,
// the package guard, and the budget check.
std::expected<void, Error> check(base::ByteView bytes);

}  // namespace pelk::admission
