// Decrypts any bytes with a fixed password. A compound file is taken as it is;
// other input is split into the two streams ([u16 LE info length][info][package])
// and wrapped in a compound file, so the decryption itself is reached often.
// Agile descriptors asking for more than 1,000 spins are skipped to keep runs fast.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/cfb.hpp"
#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_crypto/decrypt.hpp"
#include "pelkxl_crypto/header.hpp"
#include "test_support/test_support.hpp"

namespace {

using base::Bytes;
using base::ByteView;
using pelkxl_crypto::error::CryptoErrorKind;
using test_support::check;

bool too_many_spins(ByteView file) {
    auto info = pelkxl_cfb::compound::read_stream(file, "/EncryptionInfo");
    if (!info || info->size() < 8 || (*info)[0] != 4 || (*info)[2] != 4 || (*info)[1] || (*info)[3]) return false;
    auto d = pelkxl_crypto::read_agile_descriptor(base::as_text(ByteView(*info).subspan(8)));
    return d && d->password_key.spin_count > 1000;
}

Bytes wrap(ByteView data) {
    const std::size_t n = data.size() < 2 ? 0 : std::min<std::size_t>(data.size() - 2, data[0] | (data[1] << 8));
    const ByteView rest = data.size() < 2 ? ByteView{} : data.subspan(2);
    auto file = base::cfb::File::create(3, [] { return base::cfb::FileTime{0}; });
    check(file.has_value());
    check(pelkxl_cfb::compound::create_compound_stream(*file, "/EncryptionInfo", rest.subspan(0, n)).has_value());
    check(pelkxl_cfb::compound::create_compound_stream(*file, "/EncryptedPackage", rest.subspan(n)).has_value());
    return file->take_bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    const ByteView input(data, size);
    Bytes wrapped;
    ByteView file = input;
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) {
        wrapped = wrap(input);
        file = wrapped;
    }
    if (too_many_spins(file)) return 0;
    auto r = pelkxl_crypto::decrypt(file, "fuzz");
    if (r) {
        // The result is exactly StreamSize bytes, which the package stream held.
        auto package = pelkxl_cfb::compound::read_stream(file, "/EncryptedPackage");
        check(package && package->size() >= 8 + r->size());
        std::uint64_t declared = 0;
        for (int i = 7; i >= 0; --i) declared = (declared << 8) | (*package)[static_cast<std::size_t>(i)];
        check(declared == r->size());
        return 0;
    }
    const auto& e = r.error();
    const bool carries = e.kind == CryptoErrorKind::Malformed || e.kind == CryptoErrorKind::Unsupported;
    check(carries != e.detail.empty());
    check(!e.to_string().empty());
    return 0;
}
