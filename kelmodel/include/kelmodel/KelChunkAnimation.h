#pragma once
// An animation ("ANIM"): an animation id 0-31, a type (1 Wex, 2 SVG, 0 none,
// which keeps no data) and the animation data.

#include "KelChunk.h"

namespace kel::model {

class KelChunkAnimation : public KelChunk {
public:
    // Decodes chunk data; empty chunk data has no head byte and raises 10000.
    explicit KelChunkAnimation(KelByteSpan chunkData);
    KelChunkAnimation(int animationId, int animationType, KelByteSpan data);
    KelChunkAnimation(const KelChunkAnimation&) = default;

    std::unique_ptr<KelChunk> clone() const override;
    int getType() const override { return kTypeAnimation; }
    // Only the low five bits of the animation id are written; a type other
    // than 1 or 2 is written as type 0, without data.
    void getData(KelBytes& out) const override;

    void getAnimationData(KelBytes& out) const { out = m_data; }
    int getAnimationId() const { return m_animationId; }
    int getAnimationType() const { return m_animationType; }

private:
    int m_animationId = 0;
    int m_animationType = 0;
    KelBytes m_data;
};

}  // namespace kel::model
