/*
 * Converts the wave format between its stored byte and the format number used in memory, through
 * one table for both directions. parse indexes the table by byte, and getData searches it for the
 * format, so the two cannot disagree. setFormat checks nothing; a format without a byte is refused
 * when getData runs.
 */
#include "kelmodel/KelHeaderWave.h"

#include <cstdint>
#include <utility>

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrWaveSize = 10125;
constexpr std::uint32_t kErrWaveUnknownByte = 10126;
constexpr std::uint32_t kErrNoFormat = 10127;

// Formats 0 and 1 are stored swapped: 13K speech as byte 1, IMA ADPCM as byte 0.
constexpr int kFormatOfByte[] = {1, 0, 2};

}  // namespace

std::unique_ptr<KelHeaderWave> KelHeaderWave::parse(KelByteSpan data) {
    if (data.size() != 1) throw KelRuntimeError(kErrWaveSize);
    // Guards the table index: bytes 0 to 2 have an entry, and 3 is the first one refused.
    if (data[0] >= std::size(kFormatOfByte)) throw KelRuntimeError(kErrWaveUnknownByte);
    auto wave = std::make_unique<KelHeaderWave>();
    wave->m_format = kFormatOfByte[data[0]];
    return wave;
}

std::unique_ptr<KelHeaderSubchunk> KelHeaderWave::clone() const {
    return std::make_unique<KelHeaderWave>(*this);
}

void KelHeaderWave::getData(KelBytes& out) const {
    // The index found is the byte to write: format 1 is found at index 0, so byte 0 goes out, the
    // byte that parse turns into format 1.
    for (std::uint8_t byte = 0; byte < std::size(kFormatOfByte); ++byte) {
        if (kFormatOfByte[byte] == m_format) {
            out.assign(1, byte);
            return;
        }
    }
    throw KelRuntimeError(kErrNoFormat);
}

int KelHeaderWave::setFormat(int format) {
    return std::exchange(m_format, format);
}

}  // namespace kel::model
