#pragma once
// Bytes with a read position: the IFile of the audio objects and the IAudioBuffer of the
// PCM buffer object.

#include <cstdint>
#include <vector>

#include "tone/ToneInterfaces.h"

namespace kel::tone {

class ByteCursor {
public:
    ByteCursor() = default;
    explicit ByteCursor(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    HRESULT getOffset(UI8* offset) const;
    HRESULT getLength(UI8* length) const;
    // A position past the end is taken as the end.
    HRESULT setPosition(UI8 position);
    // Up to size bytes from the position into *buffer; the position moves past them.
    HRESULT read(I1** buffer, UI4 size, UI4* bytesRead);

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_position = 0;
};

}  // namespace kel::tone
