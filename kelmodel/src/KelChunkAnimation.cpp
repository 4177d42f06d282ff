/*
 * Splits the data of an ANIM chunk into a head byte, holding id and type, and the bytes after it,
 * and joins them again for writing. Head codes 0 and 3 become types 1 and 2, and getData maps them
 * back; the other codes become type 0, for which no data is kept.
 */
#include "kelmodel/KelChunkAnimation.h"

#include <cstdint>

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrChunkAnimationShortData = 10000;

// Head byte: bits 7-3 the animation id, bits 1-0 the type code.
constexpr std::uint8_t kIdShift = 3;
constexpr std::uint8_t kIdMask = 0x1F;
constexpr std::uint8_t kTypeMask = 0x03;
constexpr std::uint8_t kTypeCodeWex = 0x00;
constexpr std::uint8_t kTypeCodeSvg = 0x03;

}  // namespace

KelChunkAnimation::KelChunkAnimation(KelByteSpan chunkData) {
    if (chunkData.empty()) throw KelRuntimeError(kErrChunkAnimationShortData);
    const std::uint8_t head = chunkData[0];
    // The upper five bits give 0 to 31: head 0x2B is id 5 with code 3, so type 2.
    m_animationId = head >> kIdShift;
    switch (head & kTypeMask) {
        case kTypeCodeWex:
            m_animationType = 1;
            break;
        case kTypeCodeSvg:
            m_animationType = 2;
            break;
        default:
            m_animationType = 0;
            return;
    }
    m_data.assign(chunkData.begin() + 1, chunkData.end());
}

KelChunkAnimation::KelChunkAnimation(int animationId, int animationType, KelByteSpan data)
    : m_animationId(animationId), m_animationType(animationType), m_data(data.begin(), data.end()) {}

std::unique_ptr<KelChunk> KelChunkAnimation::clone() const {
    return std::make_unique<KelChunkAnimation>(*this);
}

void KelChunkAnimation::getData(KelBytes& out) const {
    out.clear();
    kelbytes::appendId(out, "ANIM");
    if (m_animationType != 1 && m_animationType != 2) {
        kelbytes::appendBe32(out, 0);
        return;
    }
    out.reserve(9 + m_data.size());
    // The length counts the head byte as well as the data.
    kelbytes::appendBe32(out, static_cast<std::uint32_t>(m_data.size() + 1));
    const std::uint8_t typeCode = m_animationType == 2 ? kTypeCodeSvg : kTypeCodeWex;
    // An id above 31 keeps only its low five bits, so 33 is written as 1.
    out.push_back(static_cast<std::uint8_t>((m_animationId & kIdMask) << kIdShift | typeCode));
    out.insert(out.end(), m_data.begin(), m_data.end());
}

}  // namespace kel::model
