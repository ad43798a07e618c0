#include "pelk/admission.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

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
