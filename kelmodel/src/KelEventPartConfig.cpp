/*
 * Models a part configuration event by splitting its value byte into a flag, a part number and a
 * contents code.
 */
#include "kelmodel/KelEventPartConfig.h"

namespace kel::model {

namespace {

constexpr std::uint8_t kPartConfigClassByte = 0xB9;

}  // namespace

KelEventPartConfig::KelEventPartConfig() : KelEventExtensionB(kPartConfigClassByte, 0) {
    decode();
}

KelEventPartConfig::KelEventPartConfig(KelByteSpan bytes) : KelEventExtensionB(bytes) {
    decode();
}

std::unique_ptr<KelEvent> KelEventPartConfig::clone() const {
    return std::make_unique<KelEventPartConfig>(*this);
}

void KelEventPartConfig::decode() {
    // 0xA2 gives the flag set, part 4 and contents 2.
    m_flag = (m_valueByte & 0x80) != 0;
    m_part = (m_valueByte >> 3) & 0x0F;
    const int contents = m_valueByte & 0x07;
    // Codes 0 and 5-7 all become 0, but m_valueByte keeps the code that was read.
    m_contents = contents >= 1 && contents <= 4 ? contents : 0;
}

}  // namespace kel::model
