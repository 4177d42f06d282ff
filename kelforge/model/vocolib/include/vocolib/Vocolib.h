#pragma once
// The speech-codec plug-in (libvocolib.so) as its hosts see it: one exported entry,
// "VocolibCreateInstance", makes the 13K full-rate frame codec behind IVocolibFrCodec. Any codec
// of 35-byte IS-733 full-rate packets of 160 samples at 8000 Hz may sit behind these calls.

#include <cstdint>

#include "com/Unknown.h"

namespace kel::vocolib {

inline constexpr kel::com::CLSID kClsidVocolibFrCodec =
    kel::base::makeGuid("{ED11797D-5981-11D3-A1B4-00805F9B5695}");

inline constexpr std::int32_t kEncode = 1;
inline constexpr std::int32_t kDecode = 2;
inline constexpr std::size_t kPacketBytes = 35;
inline constexpr std::size_t kFrameSamples = 160;

struct IVocolibFrCodec : kel::com::IUnknown {
    static constexpr kel::com::IID kIid = kel::base::makeGuid("{ED11797E-5981-11D3-A1B4-00805F9B5695}");
    using Base = kel::com::IUnknown;

    // kEncode or kDecode; anything else gives E_INVALIDARG.
    virtual kel::com::HRESULT SetDirection(std::int32_t direction) = 0;
    virtual kel::com::HRESULT GetDirection(std::int32_t* direction) = 0;
    // Encoding reads frames x 160 samples and writes frames x 35 bytes; decoding reads
    // frames x 35 bytes and writes frames x 160 samples.
    virtual kel::com::HRESULT Process(std::int32_t frames, const void* input, void* output) = 0;

protected:
    ~IVocolibFrCodec() = default;
};

}  // namespace kel::vocolib

extern "C" {
// 0 and the interface in *object, or an error code and null.
using VocolibCreateInstanceEntry = kel::com::HRESULT(const kel::com::CLSID& clsid, const kel::com::IID& iid,
                                                     void** object);
}
