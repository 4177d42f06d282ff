#pragma once
// A DLS instrument bank ("DLS "): the bytes of a whole DLS file.

#include "KelChunk.h"

namespace kel::model {

class KelChunkDLS : public KelChunk {
public:
    KelChunkDLS() = default;
    // Holds the chunk data as the bank.
    explicit KelChunkDLS(KelByteSpan chunkData);
    KelChunkDLS(const KelChunkDLS&) = default;

    std::unique_ptr<KelChunk> clone() const override;
    int getType() const override { return kTypeDLS; }
    void getData(KelBytes& out) const override;

    void getBankData(KelBytes& out) const { out = m_bank; }
    void setData(KelByteSpan bank);

private:
    KelBytes m_bank;
};

}  // namespace kel::model
