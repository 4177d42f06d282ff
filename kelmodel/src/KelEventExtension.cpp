/*
 * Holds what the extension events share: a channel 1-4 kept in the top two bits of the second
 * byte, and the three-byte head that derived classes write before their own data.
 */
#include "kelmodel/KelEventExtension.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrExtensionBadValue = 10197;

void checkExtChannel(int extChannel) {
    if (extChannel < 1 || extChannel > 4) throw KelLogicError(kErrExtensionBadValue);
}

}  // namespace

KelEventExtension::KelEventExtension(int extChannel) : m_extChannel(extChannel) {
    checkExtChannel(extChannel);
}

// At least 2 bytes are asked for, because bytes[1] is read here.
KelEventExtension::KelEventExtension(KelByteSpan bytes, std::size_t minSize)
    : KelEvent(bytes, minSize < 2 ? 2 : minSize), m_extChannel((bytes[1] >> 6) + 1) {}

int KelEventExtension::setExtChannel(int extChannel) {
    checkExtChannel(extChannel);
    const int previous = m_extChannel;
    m_extChannel = extChannel;
    return previous;
}

void KelEventExtension::appendHead(KelBytes& out, std::uint8_t classByte) const {
    out.push_back(static_cast<std::uint8_t>(getDeltaTime()));
    // Key bits of 0x3F mark an extension event, which KelEventNote refuses as a note. Channel 1
    // gives 0x3F and channel 4 gives 0xFF.
    out.push_back(static_cast<std::uint8_t>((m_extChannel - 1) << 6 | 0x3F));
    out.push_back(classByte);
}

}  // namespace kel::model
