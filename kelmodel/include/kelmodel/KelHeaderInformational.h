#pragma once
// A subchunk kept as read: any id without a class of its own, and the
// subchunks whose values went into the parse context. Never written back as
// such.

#include <string>

#include "KelHeaderSubchunk.h"

namespace kel::model {

class KelHeaderInformational : public KelHeaderSubchunk {
public:
    KelHeaderInformational(std::string_view id, KelByteSpan data);
    KelHeaderInformational(const KelHeaderInformational&) = default;

    std::unique_ptr<KelHeaderSubchunk> clone() const override;
    int getType() const override { return kTypeInformational; }
    std::string getId() const override { return m_id; }
    void getData(KelBytes& out) const override;

private:
    std::string m_id;
    KelBytes m_data;
};

}  // namespace kel::model
