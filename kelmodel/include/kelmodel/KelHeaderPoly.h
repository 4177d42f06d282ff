/*
 * Carries one mode number as a header subchunk, built from bytes by parse; clone lets KelFile copy
 * it through the base type.
 */
#pragma once
// The synthesizer's polyphony mode ("poly"): 0-7, -1 not set.

#include "KelHeaderSubchunk.h"

namespace kel::model {

class KelHeaderPoly : public KelHeaderSubchunk {
public:
    static constexpr int kNotSet = -1;

    KelHeaderPoly() = default;
    KelHeaderPoly(const KelHeaderPoly&) = default;
    static std::unique_ptr<KelHeaderPoly> parse(KelByteSpan data);

    std::unique_ptr<KelHeaderSubchunk> clone() const override;
    int getType() const override { return kTypePoly; }
    std::string getId() const override { return "poly"; }
    void getData(KelBytes& out) const override;

    int getMode() const { return m_mode; }
    int setMode(int mode);

private:
    // Starts outside 0-7, so a default-constructed object can be told from one that holds mode 0.
    int m_mode = kNotSet;
};

}  // namespace kel::model
