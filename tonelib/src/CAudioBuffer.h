#pragma once
// Decoded PCM with the format it was asked for.

#include <cstdint>
#include <vector>

#include "ByteCursor.h"
#include "com/ComObject.h"
#include "tone/ToneInterfaces.h"

namespace kel::tone {

class CAudioBuffer final : public kel::com::ComObject<IAudioBuffer, IAudioFormat> {
public:
    CAudioBuffer(std::vector<std::uint8_t> format, std::vector<std::uint8_t> pcm);

    HRESULT GetOffset(UI8* pOffset) override { return m_pcm.getOffset(pOffset); }
    HRESULT GetLength(UI8* pLength) override { return m_pcm.getLength(pLength); }
    HRESULT SetPosition(UI8 position) override { return m_pcm.setPosition(position); }
    HRESULT Read(I1** ppBuffer, UI4 ulSize, UI4* pBytesRead) override {
        return m_pcm.read(ppBuffer, ulSize, pBytesRead);
    }
    HRESULT Write(I1*, UI4, UI4*) override { return kel::base::E_NOTIMPL; }

    HRESULT GetFormatSize(UI4* pSize) override;
    HRESULT GetFormat(I1** ppBuffer, UI4 ulSize) override;
    HRESULT SetFormat(I1*, UI4) override { return kel::base::E_NOTIMPL; }

private:
    std::vector<std::uint8_t> m_format;
    ByteCursor m_pcm;
};

// The format block's length and a copy of it into a caller's buffer, as IAudioFormat gives them.
HRESULT formatSizeOf(const std::vector<std::uint8_t>& format, UI4* size);
HRESULT copyFormat(const std::vector<std::uint8_t>& format, I1** buffer, UI4 size);

}  // namespace kel::tone
