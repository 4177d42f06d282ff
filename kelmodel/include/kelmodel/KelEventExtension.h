#pragma once
// Base of the extension events (byte 1 with its low six bits set): holds the
// extension channel 1-4, coded in the top two bits of byte 1.

#include "KelEvent.h"

namespace kel::model {

class KelEventExtension : public KelEvent {
public:
    int getExtChannel() const { return m_extChannel; }
    // Channels outside 1-4 would be written as a note; they raise a logic error.
    int setExtChannel(int extChannel);

protected:
    explicit KelEventExtension(int extChannel);
    // Takes the delta time and extension channel from the first two of at
    // least minSize bytes.
    KelEventExtension(KelByteSpan bytes, std::size_t minSize);
    KelEventExtension(const KelEventExtension&) = default;
    KelEventExtension& operator=(const KelEventExtension&) = default;

    // Appends delta time, extension channel code and class byte.
    void appendHead(KelBytes& out, std::uint8_t classByte) const;

private:
    int m_extChannel;
};

}  // namespace kel::model
