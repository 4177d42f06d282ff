#pragma once
// A counted reference to a COM interface: takes a reference when it starts sharing an
// object and gives it back when it lets go.

#include <cstddef>
#include <type_traits>
#include <utility>

#include "com/Unknown.h"

namespace kel::com {

template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Shares p: takes a reference of its own.
    ComPtr(T* p) noexcept : m_p(p) { addRef(); }
    ComPtr(const ComPtr& other) noexcept : m_p(other.m_p) { addRef(); }
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <typename U>
    requires std::is_convertible_v<U*, T*> ComPtr(const ComPtr<U>& other)
    noexcept : m_p(other.get()) { addRef(); }
    template <typename U>
    requires std::is_convertible_v<U*, T*> ComPtr(ComPtr<U>&& other)
    noexcept : m_p(other.detach()) {}
    ~ComPtr() { reset(); }

    ComPtr& operator=(ComPtr other) noexcept {
        swap(other);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    // Takes over a reference that the caller owns (from an out-parameter or a creation).
    static ComPtr adopt(T* p) noexcept {
        ComPtr result;
        result.m_p = p;
        return result;
    }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    // For an out-parameter of type T**: drops the current object and hands out the slot.
    T** put() noexcept {
        reset();
        return &m_p;
    }

    // For an out-parameter of type void** (QueryInterface, CoCreateInstance): the
    // pointer written by the call is taken over when the full expression ends.
    class VoidSlot {
    public:
        explicit VoidSlot(ComPtr& owner) noexcept : m_owner(owner) {}
        ~VoidSlot() { m_owner.m_p = static_cast<T*>(m_value); }
        VoidSlot(const VoidSlot&) = delete;
        VoidSlot& operator=(const VoidSlot&) = delete;
        operator void**() noexcept { return &m_value; }

    private:
        ComPtr& m_owner;
        void* m_value = nullptr;
    };
    VoidSlot putVoid() noexcept {
        reset();
        return VoidSlot(*this);
    }

    // Hands the reference to the caller.
    T* detach() noexcept { return std::exchange(m_p, nullptr); }
    void reset() noexcept {
        if (T* old = std::exchange(m_p, nullptr)) old->Release();
    }
    void swap(ComPtr& other) noexcept { std::swap(m_p, other.m_p); }

    // Asks the object for interface U; out is null unless the call succeeds.
    template <typename U>
    HRESULT queryInterface(ComPtr<U>& out) const noexcept {
        out.reset();
        if (m_p == nullptr) return kel::base::E_POINTER;
        void* raw = nullptr;
        const HRESULT hr = m_p->QueryInterface(U::kIid, &raw);
        if (SUCCEEDED(hr)) out = ComPtr<U>::adopt(static_cast<U*>(raw));
        return hr;
    }
    template <typename U>
    ComPtr<U> query() const noexcept {
        ComPtr<U> out;
        queryInterface(out);
        return out;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.m_p == b.m_p; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.m_p == nullptr; }

private:
    void addRef() noexcept {
        if (m_p != nullptr) m_p->AddRef();
    }

    T* m_p = nullptr;
};

}  // namespace kel::com
