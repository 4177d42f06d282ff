/*
 * Holds the data of a DLS chunk as its own copy of the bytes, without looking into them, and
 * writes it back behind the id and a 32-bit big-endian length.
 */
#include "kelmodel/KelChunkDLS.h"

namespace kel::model {

KelChunkDLS::KelChunkDLS(KelByteSpan chunkData) : m_bank(chunkData.begin(), chunkData.end()) {}

std::unique_ptr<KelChunk> KelChunkDLS::clone() const {
    return std::make_unique<KelChunkDLS>(*this);
}

void KelChunkDLS::getData(KelBytes& out) const {
    out.clear();
    out.reserve(8 + m_bank.size());
    kelbytes::appendId(out, "DLS ");
    kelbytes::appendBe32(out, static_cast<std::uint32_t>(m_bank.size()));
    out.insert(out.end(), m_bank.begin(), m_bank.end());
}

void KelChunkDLS::setData(KelByteSpan bank) {
    m_bank.assign(bank.begin(), bank.end());
}

}  // namespace kel::model
