#include "pelkrender_fonts/supplied.hpp"

#include <fmt/format.h>

#include "base/sha256.hpp"
#include "face_check.hpp"
#include "fatal.hpp"

namespace pelkrender_fonts::supplied {

SupplyError SupplyError::not_awaited(std::string file) {
    std::string message = fmt::format("{} is not a font this build waits for", file);
    return SupplyError{NotAwaited{std::move(file)}, std::move(message)};
}

SupplyError SupplyError::digest_mismatch(std::string file, std::string supplied, std::string expected) {
    std::string message = fmt::format("{} has SHA-256 {}, not the manifest's {}; refused", file, supplied, expected);
    return SupplyError{DigestMismatch{std::move(file), std::move(supplied), std::move(expected)}, std::move(message)};
}

SupplyError SupplyError::unreadable(std::string file, FontFaceError error) {
    std::string message = fmt::format("{} is not a readable font: {}", file, error.to_string());
    return SupplyError{Unreadable{std::move(file), std::move(error)}, std::move(message)};
}

SuppliedMathSlot::~SuppliedMathSlot() {
    delete face_.load();
    delete bytes_.load();
}

SuppliedMathFaces::SuppliedMathFaces(const std::vector<manifest::MathManifestFace>& awaited) {
    slots_.reserve(awaited.size());
    for (const auto& r : awaited) slots_.push_back(std::make_unique<SuppliedMathSlot>(r));
}

std::expected<void, SupplyError> SuppliedMathFaces::supply_math_face(std::string_view file, base::Bytes bytes) {
    SuppliedMathSlot* slot = nullptr;
    for (const auto& s : slots_) {
        if (s->record.file == file) {
            slot = s.get();
            break;
        }
    }
    if (!slot) return std::unexpected(SupplyError::not_awaited(std::string(file)));
    std::string digest = base::to_hex(base::sha256(base::ByteView(bytes)));
    if (digest != slot->record.sha256)
        return std::unexpected(SupplyError::digest_mismatch(std::string(file), std::move(digest), slot->record.sha256));
    if (slot->face()) return {};

    // The first stored bytes win; a later buffer has the same digest.
    const base::Bytes* stored = slot->bytes();
    if (!stored) {
        auto* mine = new base::Bytes(std::move(bytes));
        const base::Bytes* expected = nullptr;
        if (slot->bytes_.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) {
            stored = mine;
        } else {
            delete mine;
            stored = expected;
        }
    }
    if (auto parsed = face::parse_face(*stored, 0); !parsed)
        return std::unexpected(SupplyError::unreadable(std::string(file), std::move(parsed.error())));
    auto* face = new FontFace(
        FontFace::from_static(slot->record.family, slot->record.style, slot->record.file, *stored));
    const FontFace* none = nullptr;
    if (!slot->face_.compare_exchange_strong(none, face, std::memory_order_acq_rel)) delete face;
    return {};
}

std::vector<manifest::MathManifestFace> SuppliedMathFaces::missing_math_faces() const {
    std::vector<manifest::MathManifestFace> out;
    for (const auto& s : slots_)
        if (!s->face()) out.push_back(s->record);
    return out;
}

std::vector<FontFace> SuppliedMathFaces::supplied_faces() const {
    std::vector<FontFace> out;
    for (const auto& s : slots_)
        if (const FontFace* f = s->face()) out.push_back(*f);
    return out;
}

namespace {

SuppliedMathFaces& process_slots() {
    static SuppliedMathFaces slots = [] {
        auto m = manifest::font_manifest();
        if (!m) detail::fatal(m.error().to_string());
        return SuppliedMathFaces(m->get().awaited_math_faces);
    }();
    return slots;
}

}  // namespace

std::expected<void, SupplyError> supply_math_face(std::string_view file, base::Bytes bytes) {
    return process_slots().supply_math_face(file, std::move(bytes));
}

std::vector<manifest::MathManifestFace> missing_math_faces() { return process_slots().missing_math_faces(); }

std::vector<FontFace> supplied_math_faces() { return process_slots().supplied_faces(); }

const SuppliedMathFaces& supplied_math_slots() { return process_slots(); }

}  // namespace pelkrender_fonts::supplied
