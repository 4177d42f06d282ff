/*
 * Holds a four-byte subchunk as one unsigned 32-bit number, read and written with the high byte
 * first. Bytes 00 00 01 02 become 258 and come out the same. Each 32-bit value is valid, so only
 * the size is checked.
 */
#include "kelmodel/KelHeaderWexo.h"

#include <utility>

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

// The polyphony subchunk's size message serves this one too.
constexpr std::uint32_t kErrWexoHeaderSize = 10183;

}  // namespace

std::unique_ptr<KelHeaderWexo> KelHeaderWexo::parse(KelByteSpan data) {
    if (data.size() != 4) throw KelRuntimeError(kErrWexoHeaderSize);
    auto wexo = std::make_unique<KelHeaderWexo>();
    wexo->m_value = kelbytes::readBe32(data, 0);
    return wexo;
}

std::unique_ptr<KelHeaderSubchunk> KelHeaderWexo::clone() const {
    return std::make_unique<KelHeaderWexo>(*this);
}

void KelHeaderWexo::getData(KelBytes& out) const {
    // The append below adds to the end, so old content would stay in front of the value.
    out.clear();
    kelbytes::appendBe32(out, m_value);
}

std::uint32_t KelHeaderWexo::setValue(std::uint32_t value) {
    return std::exchange(m_value, value);
}

}  // namespace kel::model
