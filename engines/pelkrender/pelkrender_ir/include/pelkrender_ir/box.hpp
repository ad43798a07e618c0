#pragma once
// Box<T>: an owning pointer with value semantics. Copying a box copies the
// pointee, so a tree held through boxes is copied whole; an empty box means
// "absent" (like std::optional, but the value lives on the heap, which lets a
// type hold a box of a type that contains it).
#include <memory>
#include <optional>
#include <utility>

namespace pelkrender_ir {

// How a box frees its value; a type whose values nest through boxes
// overloads this in its own namespace to free them without deep recursion.
template <typename T>
void box_dispose(std::unique_ptr<T>& p) noexcept {
    p.reset();
}

template <typename T>
class Box {
public:
    Box() noexcept = default;
    Box(std::nullopt_t) noexcept {}
    Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        // Copy first: `other` may live inside the value this box owns.
        Box copy(other);
        std::swap(ptr_, copy.ptr_);  // the old value goes with `copy`
        return *this;
    }
    Box& operator=(Box&& other) noexcept {
        std::unique_ptr<T> taken = std::move(other.ptr_);
        std::unique_ptr<T> old = std::move(ptr_);
        ptr_ = std::move(taken);
        if (old) box_dispose(old);
        return *this;
    }
    ~Box() {
        if (ptr_) box_dispose(ptr_);
    }

    bool has_value() const noexcept { return ptr_ != nullptr; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }
    T* get() noexcept { return ptr_.get(); }
    const T* get() const noexcept { return ptr_.get(); }
    T& operator*() noexcept { return *ptr_; }
    const T& operator*() const noexcept { return *ptr_; }
    T* operator->() noexcept { return ptr_.get(); }
    const T* operator->() const noexcept { return ptr_.get(); }
    void reset() noexcept {
        if (ptr_) box_dispose(ptr_);
    }
    // Hands the value's ownership out, leaving the box empty.
    std::unique_ptr<T> release() noexcept { return std::move(ptr_); }
    template <typename... Args>
    T& emplace(Args&&... args) {
        std::unique_ptr<T> fresh = std::make_unique<T>(std::forward<Args>(args)...);
        std::swap(ptr_, fresh);
        if (fresh) box_dispose(fresh);
        return *ptr_;
    }

    friend bool operator==(const Box& a, const Box& b) {
        if (!a.ptr_ || !b.ptr_) return !a.ptr_ && !b.ptr_;
        return *a.ptr_ == *b.ptr_;
    }
    friend bool operator==(const Box& a, std::nullopt_t) noexcept { return !a.ptr_; }

private:
    std::unique_ptr<T> ptr_;
};

}  // namespace pelkrender_ir
