#include "pelkxl_crypto/secret.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace pelkxl_crypto {

SecretBytes::SecretBytes(std::size_t size)
    : data_(size ? std::make_unique<base::Byte[]>(size) : nullptr), size_(size), capacity_(size) {}

SecretBytes SecretBytes::copy_of(base::ByteView bytes) {
    SecretBytes s(bytes.size());
    if (!bytes.empty()) std::memcpy(s.data(), bytes.data(), bytes.size());
    return s;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::move(other.data_)), size_(other.size_), capacity_(other.capacity_) {
    other.size_ = other.capacity_ = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        data_ = std::move(other.data_);
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

void SecretBytes::shrink(std::size_t size) {
    size = std::min(size, size_);
    if (size < size_) OPENSSL_cleanse(data_.get() + size, size_ - size);
    size_ = size;
}

void SecretBytes::wipe() {
    if (data_) OPENSSL_cleanse(data_.get(), capacity_);
    data_.reset();
    size_ = capacity_ = 0;
}

}  // namespace pelkxl_crypto
