/*
 * Holds a format block and its PCM, passing reads to the cursor and format queries to two free
 * functions.
 */
#include "CAudioBuffer.h"

#include <cstring>

namespace kel::tone {

using namespace kel::base;

CAudioBuffer::CAudioBuffer(std::vector<std::uint8_t> format, std::vector<std::uint8_t> pcm)
    : m_format(std::move(format)), m_pcm(std::move(pcm)) {}

HRESULT CAudioBuffer::GetFormatSize(UI4* pSize) {
    return formatSizeOf(m_format, pSize);
}

HRESULT CAudioBuffer::GetFormat(I1** ppBuffer, UI4 ulSize) {
    return copyFormat(m_format, ppBuffer, ulSize);
}

HRESULT formatSizeOf(const std::vector<std::uint8_t>& format, UI4* size) {
    if (size == nullptr) return E_POINTER;
    *size = static_cast<UI4>(format.size());
    return S_OK;
}

HRESULT copyFormat(const std::vector<std::uint8_t>& format, I1** buffer, UI4 size) {
    if (buffer == nullptr) return E_POINTER;
    // All or nothing: an 18-byte format asked for with size 16 copies no bytes.
    if (size < format.size()) return E_OUTOFMEMORY;
    // Tested before *buffer, so an empty format succeeds even with a null destination.
    if (format.empty()) return S_OK;
    if (*buffer == nullptr) return E_POINTER;
    std::memcpy(*buffer, format.data(), format.size());
    return S_OK;
}

}  // namespace kel::tone
