/*
 * Holds a header subchunk as plain bytes: the constructor copies them out of the caller's span,
 * and getData hands the same bytes back undecoded.
 */
#include "kelmodel/KelHeaderInformational.h"

namespace kel::model {

KelHeaderInformational::KelHeaderInformational(std::string_view id, KelByteSpan data)
    : m_id(id), m_data(data.begin(), data.end()) {}

std::unique_ptr<KelHeaderSubchunk> KelHeaderInformational::clone() const {
    return std::make_unique<KelHeaderInformational>(*this);
}

void KelHeaderInformational::getData(KelBytes& out) const {
    out = m_data;
}

}  // namespace kel::model
