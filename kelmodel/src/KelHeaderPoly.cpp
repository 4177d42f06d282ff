/*
 * Converts the polyphony mode between its single stored byte and an int. parse takes exactly one
 * byte from 0 to 7, while setMode stores whatever it is given. getData therefore tests the range
 * again and throws where the mode has no byte.
 */
#include "kelmodel/KelHeaderPoly.h"

#include <cstdint>
#include <utility>

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrNoMode = 10182;
constexpr std::uint32_t kErrPolySize = 10183;
constexpr std::uint32_t kErrPolyUnknownByte = 10184;

constexpr int kLastMode = 7;

}  // namespace

std::unique_ptr<KelHeaderPoly> KelHeaderPoly::parse(KelByteSpan data) {
    if (data.size() != 1) throw KelRuntimeError(kErrPolySize);
    if (data[0] > kLastMode) throw KelRuntimeError(kErrPolyUnknownByte);
    auto poly = std::make_unique<KelHeaderPoly>();
    poly->m_mode = data[0];
    return poly;
}

std::unique_ptr<KelHeaderSubchunk> KelHeaderPoly::clone() const {
    return std::make_unique<KelHeaderPoly>(*this);
}

void KelHeaderPoly::getData(KelBytes& out) const {
    // Tested before the cast, which would otherwise write a mode of 256 as byte 0.
    if (m_mode < 0 || m_mode > kLastMode) throw KelRuntimeError(kErrNoMode);
    out.assign(1, static_cast<std::uint8_t>(m_mode));
}

int KelHeaderPoly::setMode(int mode) {
    return std::exchange(m_mode, mode);
}

}  // namespace kel::model
