#pragma once
// Owned secret bytes: a fixed capacity that is overwritten with zeros before
// it is released, whichever way the owner goes out of scope.
#include <cstddef>
#include <memory>
#include <span>

#include "base/bytes.hpp"

namespace pelkxl_crypto {

class SecretBytes {
public:
    SecretBytes() = default;
    // `size` zero bytes; the capacity is `size` too.
    explicit SecretBytes(std::size_t size);
    static SecretBytes copy_of(base::ByteView bytes);

    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes();

    base::Byte* data() { return data_.get(); }
    const base::Byte* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    std::span<base::Byte> span() { return {data_.get(), size_}; }
    base::ByteView view() const { return {data_.get(), size_}; }

    // Keeps the first `size` bytes (no more than there are); the capacity
    // stays and the dropped bytes are wiped at once.
    void shrink(std::size_t size);

private:
    void wipe();

    std::unique_ptr<base::Byte[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace pelkxl_crypto
