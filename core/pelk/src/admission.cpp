#include "pelk/admission.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "base/zip.hpp"
#include "pelk/detect.hpp"
#include "pelkxl_package/admission.hpp"

namespace pelk::admission {
namespace {

thread_local MemoryInputs* installed = nullptr;

// The tables installed by live guards, innermost last.
thread_local std::vector<std::unique_ptr<MemoryInputs>> owned;

constexpr std::string_view kRefused = ": input refused before engine load";

std::string os_error_text(int error) { return std::strerror(error); }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string verdict_code(const pelkxl_rels::package_guard::PackageGuardVerdict& verdict) {
    if (verdict.grammar_kind()) return "package-opc-part-name";
    if (verdict.is_safe()) return "package-unexpected-safe-verdict";
    std::string code = "package-" + std::string(verdict.code());
    std::ranges::replace(code, '_', '-');
    return code;
}

std::string Error::code() const {
    struct Visit {
        std::string operator()(const UnreadableInput&) const { return "unreadable-input"; }
        std::string operator()(const InputTooLarge&) const { return "package-input-size-limit-exceeded"; }
        std::string operator()(const InvalidZipDirectory&) const { return "package-invalid-zip-directory"; }
        std::string operator()(const TruncatedZip&) const { return "package-truncated-zip"; }
        std::string operator()(const AmbiguousPartName&) const { return "package-ambiguous-part-name"; }
        std::string operator()(const GuardVerdict& g) const { return verdict_code(g.verdict); }
        std::string operator()(const Budget& b) const { return std::string(b.error.code()); }
        std::string operator()(const Encrypted&) const { return "invalid-input"; }
    };
    return std::visit(Visit{}, value);
}

std::string Error::to_string() const {
    if (const auto* u = std::get_if<UnreadableInput>(&value)) return u->text;
    if (const auto* g = std::get_if<GuardVerdict>(&value))
        return code() + " (" + std::string(g->verdict.code()) + ")" + std::string(kRefused);
    if (const auto* b = std::get_if<Budget>(&value)) return b->error.to_string();
    if (std::holds_alternative<Encrypted>(value))
        return "encrypted document; password-protected files are not supported";
    if (std::holds_alternative<TruncatedZip>(value))
        return code() +
               ": the zip ends before a complete end-of-central-directory record; input refused before engine load";
    return code() + std::string(kRefused);
}

MemoryInputsGuard::~MemoryInputsGuard() {
    if (!owned.empty()) owned.pop_back();
    installed = previous_;
}

MemoryInputsGuard memory_inputs(std::vector<std::pair<std::string, base::Bytes>> inputs) {
    auto table = std::make_unique<MemoryInputs>();
    for (auto& [path, bytes] : inputs) {
        if (bytes.size() > kInputLimit)
            table->insert_or_assign(path, std::unexpected(Error{InputTooLarge{}}));
        else
            table->insert_or_assign(path, std::move(bytes));
    }
    MemoryInputs* previous = installed;
    installed = table.get();
    owned.push_back(std::move(table));
    return MemoryInputsGuard(previous);
}

std::expected<base::Bytes, Error> read_input(std::string_view path) {
    auto unreadable = [](std::string text) { return std::unexpected(Error{UnreadableInput{std::move(text)}}); };
    if (installed != nullptr) {
        auto it = installed->find(path);
        if (it == installed->end())
            return unreadable(std::string(path) + " was not supplied as an in-memory input");
        auto held = std::move(it->second);
        installed->erase(it);
        return held;
    }
    if (path.find('\0') != std::string_view::npos) return unreadable("file name contained an unexpected NUL byte");
    Fd file{::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return unreadable(os_error_text(errno));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return unreadable(os_error_text(errno));
    if (static_cast<std::uint64_t>(st.st_size) > kInputLimit) return std::unexpected(Error{InputTooLarge{}});
    base::Bytes bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > kInputLimit) return std::unexpected(Error{InputTooLarge{}});
            bytes.resize(std::min<std::size_t>(bytes.size() * 2 + 4096, kInputLimit + 1));
        }
        const ssize_t n = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unreadable(os_error_text(errno));
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace pelk::admission

namespace pelk::admission {
namespace {

namespace zip = base::zip;
using Verdict = pelkxl_rels::package_guard::PackageGuardVerdict;

std::unexpected<Error> fail(auto kind) { return std::unexpected(Error{kind}); }
std::unexpected<Error> invalid() { return fail(InvalidZipDirectory{}); }
std::unexpected<Error> verdict(Verdict v) { return fail(GuardVerdict{v}); }

constexpr pelkxl_rels::package_guard::PackageLimits kAdmissionLimits{200000, 536870912, 4294967296, 1000};

bool signature_at(base::ByteView b, std::size_t p, std::uint32_t sig) {
    return p + 4 <= b.size() && zip::get32(b.data() + p) == sig;
}

// The entries of the central directory of the end record at `p`.
std::expected<std::vector<EntryRecord>, Error> walk(base::ByteView b, std::size_t p) {
    const std::uint8_t* e = b.data() + p;
    if (zip::get16(e + 4) != 0 || zip::get16(e + 6) != 0) return invalid();
    std::uint64_t count = zip::get16(e + 10);
    std::uint64_t size = zip::get32(e + 12);
    std::uint64_t offset = zip::get32(e + 16);
    const bool sentinel = count == zip::kMax16 || size == zip::kMax32 || offset == zip::kMax32;
    const bool locator = p >= 20 && signature_at(b, p - 20, zip::kZip64LocatorSignature);
    std::uint64_t start = 0;
    if (locator || sentinel) {
        if (p < 20 || !locator) return invalid();
        const std::uint8_t* l = b.data() + p - 20;
        if (zip::get32(l + 4) != 0 || zip::get32(l + 16) != 1) return invalid();
        const std::uint64_t at = zip::get64(l + 8);
        if (at > b.size() || b.size() - at < 56 || !signature_at(b, at, zip::kZip64EndRecordSignature)) return invalid();
        const std::uint8_t* z = b.data() + at;
        const std::uint64_t record = zip::get64(z + 4);
        if (record < 44 || at + 12 > p - 20 || record != p - 20 - (at + 12)) return invalid();
        if (zip::get32(z + 16) != 0 || zip::get32(z + 20) != 0) return invalid();
        const std::uint64_t here = zip::get64(z + 24), total = zip::get64(z + 32);
        if (here != total || (count != zip::kMax16 && total != count)) return invalid();
        const std::uint64_t size64 = zip::get64(z + 40), offset64 = zip::get64(z + 48);
        if ((size != zip::kMax32 && size64 != size) || (offset != zip::kMax32 && offset64 != offset)) return invalid();
        count = total, size = size64, offset = offset64;
        if (count > kAdmissionLimits.max_entries) return verdict(Verdict::Kind::PartLimitExceeded);
        if (at < size) return invalid();
        start = at - size;
    } else {
        if (zip::get16(e + 8) != count) return invalid();
        if (p < size) return invalid();
        start = p - size;
    }
    if (offset > start || count > size / 46) return invalid();
    std::vector<EntryRecord> entries;
    entries.reserve(static_cast<std::size_t>(count));
    const std::uint64_t end = start + size;
    std::uint64_t q = start;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (end - q < 46 || zip::get32(b.data() + q) != zip::kCentralHeaderSignature) return invalid();
        const std::uint8_t* h = b.data() + q;
        if (zip::get16(h + 34) != 0) return invalid();
        const std::uint64_t name_len = zip::get16(h + 28), extra_len = zip::get16(h + 30), comment_len = zip::get16(h + 32);
        if (end - q - 46 < name_len + extra_len + comment_len) return invalid();
        const std::string_view name = base::as_text(b.subspan(q + 46, name_len));
        if (!base::utf8::valid(name)) return fail(AmbiguousPartName{});
        std::uint64_t compressed = zip::get32(h + 20), uncompressed = zip::get32(h + 24);
        bool need_u = uncompressed == zip::kMax32, need_c = compressed == zip::kMax32, zip64_seen = false;
        base::ByteView extra = b.subspan(q + 46 + name_len, extra_len);
        while (!extra.empty()) {
            if (extra.size() < 4) return invalid();
            const std::uint16_t id = zip::get16(extra.data()), len = zip::get16(extra.data() + 2);
            if (extra.size() - 4 < len) return invalid();
            const base::ByteView data = extra.subspan(4, len);
            if (id == 0x7075) {
                if (data.size() < 5 || data[0] != 1 || base::as_text(data.subspan(5)) != name)
                    return fail(AmbiguousPartName{});
            } else if (id == zip::kZip64ExtraTag) {
                if (zip64_seen) return invalid();
                zip64_seen = true;
                std::size_t at = 0;
                if (need_u) {
                    if (data.size() < at + 8) return invalid();
                    uncompressed = zip::get64(data.data() + at), at += 8, need_u = false;
                }
                if (need_c) {
                    if (data.size() < at + 8) return invalid();
                    compressed = zip::get64(data.data() + at), at += 8, need_c = false;
                }
            }
            extra = extra.subspan(4 + len);
        }
        if (need_u || need_c) return invalid();
        if (uncompressed > kAdmissionLimits.max_entry_bytes) return verdict(Verdict::Kind::PartSizeLimitExceeded);
        if (uncompressed > 0 && (compressed == 0 || uncompressed / kAdmissionLimits.max_compression_ratio >= compressed))
            return verdict(Verdict::Kind::CompressionRatioLimitExceeded);
        std::string_view recorded = name;
        if (recorded.ends_with('/')) recorded.remove_suffix(1);
        if (recorded.ends_with('/')) return verdict(Verdict::Kind::UnsafePartPath);
        entries.push_back({std::string(recorded), uncompressed, compressed});
        q += 46 + name_len + extra_len + comment_len;
    }
    if (q != end) return invalid();
    return entries;
}

std::expected<void, Error> check_package(base::ByteView b, std::size_t p) {
    auto entries = walk(b, p);
    if (!entries) return std::unexpected(std::move(entries).error());
    std::vector<pelkxl_rels::package_guard::ZipEntryMetadata> metadata;
    metadata.reserve(entries->size());
    for (const EntryRecord& e : *entries) metadata.push_back({e.name, e.uncompressed_size, e.compressed_size});
    const Verdict v = pelkxl_rels::package_guard::guard_parts_with_limits(metadata, kAdmissionLimits);
    if (v.is_safe()) return {};
    if (v.grammar_kind()) {
        auto odf = package_is_odf(b, *entries);
        if (!odf) return std::unexpected(std::move(odf).error());
        if (*odf) return {};
    }
    return verdict(v);
}

}  // namespace

std::expected<bool, Error> package_is_odf(base::ByteView bytes, std::span<const EntryRecord> entries) {
    if (std::ranges::any_of(entries, [](const EntryRecord& e) {
            return base::ascii::equals_ignore_case(e.name, "[Content_Types].xml");
        }))
        return false;
    if (std::ranges::find(entries, std::string_view("mimetype"), &EntryRecord::name) == entries.end()) return false;
    auto archive = zip::Archive::open(bytes);
    if (!archive) return invalid();
    auto odf = pelkxl_package::admission::is_odf_package(*archive);
    if (!odf) return invalid();
    return *odf;
}

std::expected<void, Error> check(base::ByteView b) {
    if (b.size() > kInputLimit) return fail(InputTooLarge{});
    if (pelk::detect::is_encrypted_document(b)) return fail(Encrypted{});
    const std::size_t n = b.size();
    std::optional<std::size_t> found;
    if (n >= 22) {
        const std::size_t lowest = n >= 65557 ? n - 65557 : 0;
        for (std::size_t p = n - 22;; --p) {
            if (signature_at(b, p, zip::kEndRecordSignature) && p + 22 + zip::get16(b.data() + p + 20) == n) {
                found = p;
                break;
            }
            if (p == lowest) break;
        }
    }
    if (!found) {
        if (n < 2 || b[0] != 'P' || b[1] != 'K') {
            found.reset();
        } else {
            bool truncated = false;
            if (n >= 4) {
                const std::size_t lowest = n >= 131092 ? n - 131092 : 0;
                for (std::size_t q = n - 4;; --q) {
                    if (signature_at(b, q, zip::kEndRecordSignature)) {
                        if (n - q < 22 || q + 22 + zip::get16(b.data() + q + 20) > n) {
                            truncated = true;
                        } else {
                            if (n - (q + 22 + zip::get16(b.data() + q + 20)) > 65535) return invalid();
                            found = q;
                            break;
                        }
                    }
                    if (q == lowest) break;
                }
            }
            if (!found) {
                if (truncated || signature_at(b, 0, zip::kLocalHeaderSignature)) return fail(TruncatedZip{});
                return invalid();
            }
        }
    }
    if (found) {
        if (auto package = check_package(b, *found); !package) return package;
    }
    if (auto budget = pelkrender_reactor::budget::check_input(b); !budget) return fail(Budget{budget.error()});
    return {};
}

}  // namespace pelk::admission
