#pragma once
// Math faces a build waits for the host to supply at run time: one slot per
// awaited catalogue record, filled only by a file whose SHA-256 is the one the
// catalogue records.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_fonts/face.hpp"
#include "pelkrender_fonts/manifest.hpp"

namespace pelkrender_fonts::supplied {

struct NotAwaited {
    std::string file;
};
struct DigestMismatch {
    std::string file;
    std::string supplied;  // digest of the supplied bytes
    std::string expected;  // the catalogue's digest
};
struct Unreadable {
    std::string file;
    FontFaceError error;
};

struct SupplyError {
    std::variant<NotAwaited, DigestMismatch, Unreadable> kind;
    std::string message;

    static SupplyError not_awaited(std::string file);
    static SupplyError digest_mismatch(std::string file, std::string supplied, std::string expected);
    static SupplyError unreadable(std::string file, FontFaceError error);
    const std::string& to_string() const { return message; }
};

// One awaited record with its accepted bytes and the face made of them, each
// set at most once (the first completed store wins).
class SuppliedMathSlot {
public:
    explicit SuppliedMathSlot(manifest::MathManifestFace record) : record(std::move(record)) {}
    ~SuppliedMathSlot();
    SuppliedMathSlot(const SuppliedMathSlot&) = delete;
    SuppliedMathSlot& operator=(const SuppliedMathSlot&) = delete;

    const manifest::MathManifestFace record;
    const base::Bytes* bytes() const { return bytes_.load(std::memory_order_acquire); }
    const FontFace* face() const { return face_.load(std::memory_order_acquire); }

private:
    friend class SuppliedMathFaces;
    std::atomic<const base::Bytes*> bytes_{nullptr};
    std::atomic<const FontFace*> face_{nullptr};
};

// The slots of a list of awaited records, in their order.
class SuppliedMathFaces {
public:
    explicit SuppliedMathFaces(const std::vector<manifest::MathManifestFace>& awaited);

    // Accepts `bytes` as the file named `file` when a slot awaits it and the
    // digest matches; a slot that already has its face is left as it is.
    std::expected<void, SupplyError> supply_math_face(std::string_view file, base::Bytes bytes);
    // Copies of the records whose slot has no face yet, in slot order.
    std::vector<manifest::MathManifestFace> missing_math_faces() const;
    // The faces supplied so far, in slot order.
    std::vector<FontFace> supplied_faces() const;
    std::size_t size() const { return slots_.size(); }
    // The face of slot `i` once supplied, else null.
    const FontFace* face(std::size_t i) const { return slots_[i]->face(); }

private:
    std::vector<std::unique_ptr<SuppliedMathSlot>> slots_;
};

// The process-wide slots of the catalogue's `awaited_math_faces`.
std::expected<void, SupplyError> supply_math_face(std::string_view file, base::Bytes bytes);
std::vector<manifest::MathManifestFace> missing_math_faces();
std::vector<FontFace> supplied_math_faces();
const SuppliedMathFaces& supplied_math_slots();

}  // namespace pelkrender_fonts::supplied
