/*
 * Turns a caller's raw bytes into audio objects and PCM buffer objects. The two audio calls walk
 * the same handler list and stop at the first handler that both recognises the bytes and makes an
 * object from them. CreateAudioBuffer copies its two blocks and hands the copies to
 * makeAudioBuffer, which moves them into the new object. Each call clears the destination pointer
 * once the null checks are passed, before any other work.
 */
#include "CAudioFactory.h"

#include <exception>
#include <new>
#include <span>

#include "CAudioBuffer.h"

namespace kel::tone {

using namespace kel::base;

namespace {

// A WAVEFORMATEX with its cbSize.
constexpr UI4 kFormatBytes = 18;

std::span<const std::uint8_t> bytesOf(const I1* p, UI4 size) {
    return {reinterpret_cast<const std::uint8_t*>(p), size};
}

}  // namespace

CAudioFactory::CAudioFactory() : m_handlers(makeAudioTypeHandlers()) {}

HRESULT CAudioFactory::CreateAudioFromBuffer(I1* c_pBuffer, UI4 c_ulSize, IBaseAudio** ppDst) {
    if (c_pBuffer == nullptr || ppDst == nullptr) return E_POINTER;
    *ppDst = nullptr;
    const auto bytes = bytesOf(c_pBuffer, c_ulSize);
    // List order decides between two handlers that both claim the bytes.
    for (const auto& handler : m_handlers) {
        // One that knows the bytes but cannot make an object lets the next one try.
        if (handler->isMyBuffer(bytes) == S_OK && SUCCEEDED(handler->createFromBuffer(bytes, ppDst)))
            return S_OK;
    }
    return E_FAIL;
}

HRESULT CAudioFactory::CreateAudioFromFormat(I1* c_pBuffer, UI4 c_ulSize, IBaseAudio** ppDst) {
    if (c_pBuffer == nullptr || ppDst == nullptr) return E_POINTER;
    *ppDst = nullptr;
    // Exactly 18 bytes are accepted: a 20-byte block, a header with two extra bytes, gets E_FAIL
    // before a handler sees it.
    if (c_ulSize != kFormatBytes) return E_FAIL;
    const auto format = bytesOf(c_pBuffer, c_ulSize);
    for (const auto& handler : m_handlers) {
        if (handler->isMyFormat(format) == S_OK && SUCCEEDED(handler->createFromFormat(format, ppDst)))
            return S_OK;
    }
    return E_FAIL;
}

HRESULT CAudioFactory::CreateAudioBuffer(I1* c_pFmt, UI4 c_ulFmtSize, I1* c_pBfr, UI4 c_ulBfrSize,
                                         IAudioBuffer** ppDst) {
    if (c_pFmt == nullptr || c_pBfr == nullptr || ppDst == nullptr) return E_POINTER;
    *ppDst = nullptr;
    std::vector<std::uint8_t> format;
    std::vector<std::uint8_t> pcm;
    // Both copies are made inside the try, so running out of memory reaches the caller as an
    // HRESULT and not as an exception.
    try {
        const auto formatBytes = bytesOf(c_pFmt, c_ulFmtSize);
        const auto pcmBytes = bytesOf(c_pBfr, c_ulBfrSize);
        format.assign(formatBytes.begin(), formatBytes.end());
        pcm.assign(pcmBytes.begin(), pcmBytes.end());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return makeAudioBuffer(std::move(format), std::move(pcm), ppDst);
}

HRESULT CAudioFactory::makeAudioBuffer(std::vector<std::uint8_t> format, std::vector<std::uint8_t> pcm,
                                       IAudioBuffer** ppDst) {
    if (ppDst == nullptr) return E_POINTER;
    *ppDst = nullptr;
    CAudioBuffer* buffer = nullptr;
    try {
        buffer = new CAudioBuffer(std::move(format), std::move(pcm));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception&) {
        return E_FAIL;
    }
    // This reference is held across the query. Once it is released, the caller's reference keeps
    // the buffer alive, or after a failed query nothing here does.
    buffer->NonDelegatingAddRef();
    const HRESULT hr =
        buffer->NonDelegatingQueryInterface(IAudioBuffer::kIid, reinterpret_cast<void**>(ppDst));
    buffer->NonDelegatingRelease();
    return hr;
}

}  // namespace kel::tone
