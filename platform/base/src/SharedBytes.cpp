/*
 * Shares one immutable buffer among views made of a pointer, a length and a common owner. Slicing
 * copies no bytes, and the buffer lives as long as any view of it. Empty views made here hold no
 * owner.
 */
#include "base/SharedBytes.h"

#include <functional>
#include <stdexcept>

#include "base/InputFile.h"

namespace kel::base {

SharedBytes::SharedBytes(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return;
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    // Taken before the owner is moved away on the last line.
    m_data = owner->data();
    m_size = owner->size();
    m_owner = std::move(owner);
}

SharedBytes SharedBytes::readFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    return SharedBytes(readInputFile(path, maxBytes));
}

SharedBytes SharedBytes::slice(std::size_t offset, std::size_t count) const {
    // Subtracting after the offset check avoids a wrapping sum.
    if (offset > m_size || count > m_size - offset)
        throw std::out_of_range("SharedBytes::slice past the end");
    SharedBytes part;
    if (count == 0) return part;
    part.m_owner = m_owner;
    part.m_data = m_data + offset;
    part.m_size = count;
    return part;
}

// An empty span counts as contained wherever it points; otherwise both its ends must lie within
// this view.
bool SharedBytes::contains(std::span<const std::uint8_t> bytes) const {
    if (bytes.empty()) return true;
    // Compared as addresses: pointers into different objects have no order of their own.
    const std::less<const std::uint8_t*> before;
    return !before(bytes.data(), m_data) && !before(end(), bytes.data() + bytes.size());
}

}  // namespace kel::base
