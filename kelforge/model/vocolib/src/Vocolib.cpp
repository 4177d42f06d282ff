// The speech-codec plug-in over the suite's own 13K codec in its fixed full-rate mode.

#include <atomic>
#include <cstddef>
#include <new>
#include <span>

#include "SpeechFrames.h"
#include "vocolib/Vocolib.h"

namespace {

using kel::com::HRESULT;
using kel::com::IID;
using kel::vocolib::IVocolibFrCodec;
namespace hr = kel::base;

// Lifetime is governed by the reference count alone. That count is atomic but m_direction is a
// plain field, so callers must order SetDirection against Process themselves.
class FrCodec final : public IVocolibFrCodec {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (object == nullptr) return hr::E_POINTER;
        *object = nullptr;
        // An unknown iid leaves *object null and the count untouched, so the caller has nothing to
        // release.
        if (iid != kel::com::IUnknown::kIid && iid != IVocolibFrCodec::kIid) return hr::E_NOINTERFACE;
        *object = static_cast<IVocolibFrCodec*>(this);
        AddRef();
        return hr::S_OK;
    }
    kel::com::ULONG AddRef() override { return ++m_references; }
    kel::com::ULONG Release() override {
        // The new count is kept in a local because the member no longer exists after delete.
        const kel::com::ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }
    HRESULT SetDirection(std::int32_t direction) override {
        if (direction != kel::vocolib::kEncode && direction != kel::vocolib::kDecode) return hr::E_INVALIDARG;
        m_direction = direction;
        return hr::S_OK;
    }
    HRESULT GetDirection(std::int32_t* direction) override {
        if (direction == nullptr) return hr::E_POINTER;
        *direction = m_direction;
        return hr::S_OK;
    }
    HRESULT Process(std::int32_t frames, const void* input, void* output) override {
        if (frames < 0) return hr::E_INVALIDARG;
        // Zero frames succeeds before the pointer checks, so null buffers are accepted in that
        // case.
        if (frames == 0) return hr::S_OK;
        if (input == nullptr || output == nullptr) return hr::E_POINTER;
        const auto n = static_cast<std::size_t>(frames);
        const auto* samples = static_cast<const std::int16_t*>(input);
        const auto* packets = static_cast<const std::uint8_t*>(input);
        // Whatever the codec throws becomes E_FAIL here, so no exception crosses the plug-in
        // boundary.
        try {
            // SetDirection admits only two values, so the else branch means decoding. With 3
            // frames, encoding reads 480 samples and writes 105 bytes; decoding does the reverse.
            if (m_direction == kel::vocolib::kEncode)
                kel::forge::encodeSpeechFrames(
                    std::span(samples, n * kel::vocolib::kFrameSamples),
                    std::span(static_cast<std::uint8_t*>(output), n * kel::vocolib::kPacketBytes));
            else
                kel::forge::decodeSpeechFrames(
                    std::span(packets, n * kel::vocolib::kPacketBytes),
                    std::span(static_cast<std::int16_t*>(output), n * kel::vocolib::kFrameSamples));
        } catch (...) {
            return hr::E_FAIL;
        }
        return hr::S_OK;
    }

private:
    // Private, so outside code cannot delete the object and must go through Release.
    ~FrCodec() = default;
    // Starts at one: the creator's own reference.
    std::atomic<kel::com::ULONG> m_references{1};
    std::int32_t m_direction = kel::vocolib::kDecode;
};

}  // namespace

extern "C" [[gnu::visibility("default")]] HRESULT VocolibCreateInstance(const kel::com::CLSID& clsid,
                                                                        const IID& iid, void** object) {
    if (object == nullptr) return hr::E_POINTER;
    *object = nullptr;
    if (clsid != kel::vocolib::kClsidVocolibFrCodec) return hr::CLASS_E_CLASSNOTAVAILABLE;
    auto* codec = new (std::nothrow) FrCodec;
    if (codec == nullptr) return hr::E_OUTOFMEMORY;
    const HRESULT result = codec->QueryInterface(iid, object);
    // Drops the creator's reference. On success the count goes 1, 2, 1 and the caller owns the
    // last one; if QueryInterface refused the iid, it goes 1, 0 and the codec is deleted.
    codec->Release();
    return result;
}
