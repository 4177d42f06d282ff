/*
 * Reads forward through a byte vector, with m_position never beyond its end.
 */
#include "ByteCursor.h"

#include <algorithm>
#include <cstring>

namespace kel::tone {

using namespace kel::base;

HRESULT ByteCursor::getOffset(UI8* offset) const {
    if (offset == nullptr) return E_POINTER;
    *offset = m_position;
    return S_OK;
}

HRESULT ByteCursor::getLength(UI8* length) const {
    if (length == nullptr) return E_POINTER;
    *length = m_bytes.size();
    return S_OK;
}

HRESULT ByteCursor::setPosition(UI8 position) {
    // The clamp keeps the subtraction in read() from wrapping below zero.
    m_position = std::min<std::uint64_t>(position, m_bytes.size());
    return S_OK;
}

HRESULT ByteCursor::read(I1** buffer, UI4 size, UI4* bytesRead) {
    if (buffer == nullptr || bytesRead == nullptr) return E_POINTER;
    // With 10 bytes and the position at 8, a request for 5 gives 2; at the end it gives 0 and
    // still S_OK.
    const auto n = static_cast<UI4>(std::min<std::uint64_t>(size, m_bytes.size() - m_position));
    if (n > 0) {
        if (*buffer == nullptr) return E_POINTER;
        std::memcpy(*buffer, m_bytes.data() + m_position, n);
    }
    m_position += n;
    *bytesRead = n;
    return S_OK;
}

}  // namespace kel::tone
