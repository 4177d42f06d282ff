#pragma once
// Where the copyright text came from ("sorc"): kind 0 none, 1 internet,
// 2 entered, 3 PC.

#include "KelHeaderSubchunk.h"

namespace kel::model {

class KelHeaderCopyright : public KelHeaderSubchunk {
public:
    KelHeaderCopyright() = default;
    KelHeaderCopyright(const KelHeaderCopyright&) = default;
    static std::unique_ptr<KelHeaderCopyright> parse(KelByteSpan data);

    std::unique_ptr<KelHeaderSubchunk> clone() const override;
    int getType() const override { return kTypeCopyrightKind; }
    std::string getId() const override { return "sorc"; }
    void getData(KelBytes& out) const override;

    int getKind() const { return m_kind; }
    int setKind(int kind);

private:
    int m_kind = 0;
};

}  // namespace kel::model
