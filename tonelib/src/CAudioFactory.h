#pragma once
// The library's one creatable class: recognises content and makes audio objects and PCM
// buffer objects.

#include <memory>
#include <vector>

#include "AudioTypeHandler.h"
#include "com/ComObject.h"
#include "tone/ToneInterfaces.h"

namespace kel::tone {

class CAudioFactory final : public kel::com::ComObject<ICALFactory> {
public:
    CAudioFactory();

    HRESULT CreateAudioFromBuffer(I1* c_pBuffer, UI4 c_ulSize, IBaseAudio** ppDst) override;
    HRESULT CreateAudioFromFormat(I1* c_pBuffer, UI4 c_ulSize, IBaseAudio** ppDst) override;
    HRESULT CreateAudioBuffer(I1* c_pFmt, UI4 c_ulFmtSize, I1* c_pBfr, UI4 c_ulBfrSize,
                              IAudioBuffer** ppDst) override;

    // A PCM buffer object that takes over the caller's bytes instead of copying them: the
    // library's own decodes hand their PCM over this way when the factory is this class.
    static HRESULT makeAudioBuffer(std::vector<std::uint8_t> format, std::vector<std::uint8_t> pcm,
                                   IAudioBuffer** ppDst);

private:
    std::vector<std::unique_ptr<AudioTypeHandler>> m_handlers;
};

}  // namespace kel::tone
