#pragma once
// The raw bytes a data object holds (wave, picture, animation and DLS bytes). They are
// either the object's own buffer or a shared, unchangeable block (a part of a mapped
// workspace file) held until the bytes are changed: every change first makes them the
// object's own (copy on write). Reading never copies. A copy of an object's own bytes copies
// them; a copy of shared bytes shares them.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "base/SharedBytes.h"

namespace kel::forge {

class KelRawData {
public:
    using value_type = std::uint8_t;
    using size_type = std::size_t;
    using iterator = const std::uint8_t*;
    using const_iterator = const std::uint8_t*;

    KelRawData() = default;
    // Implicit, so that a buffer is handed over as it was to the plain byte vector before.
    KelRawData(std::vector<std::uint8_t> bytes) : m_own(std::move(bytes)) {}  // NOLINT
    // Shares block (an empty block gives empty bytes of the object's own).
    explicit KelRawData(kel::base::SharedBytes block);
    KelRawData& operator=(std::vector<std::uint8_t> bytes);

    const std::uint8_t* data() const { return isShared() ? m_shared.data() : m_own.data(); }
    std::size_t size() const { return isShared() ? m_shared.size() : m_own.size(); }
    bool empty() const { return size() == 0; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + size(); }
    const std::uint8_t& operator[](std::size_t i) const { return data()[i]; }
    std::span<const std::uint8_t> span() const { return {data(), size()}; }
    // True while the bytes are a shared block rather than the object's own.
    bool isShared() const { return !m_shared.empty(); }

    // The object's own buffer, to change in place; shared bytes are copied into it first.
    std::vector<std::uint8_t>& edit();
    void assign(std::size_t count, std::uint8_t value) { edit().assign(count, value); }
    template <typename It>
    void assign(It first, It last) {
        // The source may lie in the shared block: copied before the block is let go.
        std::vector<std::uint8_t> bytes(first, last);
        *this = std::move(bytes);
    }
    void append(std::span<const std::uint8_t> bytes);
    void resize(std::size_t count) { edit().resize(count); }
    void clear();

    friend bool operator==(const KelRawData& a, const KelRawData& b);
    friend bool operator==(const KelRawData& a, const std::vector<std::uint8_t>& b);

private:
    std::vector<std::uint8_t> m_own;
    kel::base::SharedBytes m_shared;
};

}  // namespace kel::forge
