/*
 * Builds and compares media type descriptions, where GUID_NULL in the major type, subtype or
 * format type means unspecified and acts as a wildcard in partial matching.
 */
#include "graph/MediaType.h"

namespace kel::graph {

using kel::base::GUID_NULL;

MediaType::MediaType(const kel::base::GUID& major, const kel::base::GUID& sub,
                     const kel::base::GUID& formatType, std::span<const std::uint8_t> format)
    : majortype(major), subtype(sub), formattype(formatType), m_format(format.begin(), format.end()) {}

// GUID_NULL is no wildcard here, and the flags, sample size and format bytes count as well.
bool operator==(const MediaType& a, const MediaType& b) {
    return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype &&
           a.bFixedSizeSamples == b.bFixedSizeSamples && a.bTemporalCompression == b.bTemporalCompression &&
           a.lSampleSize == b.lSampleSize && a.m_format == b.m_format;
}

bool MediaType::isPartiallySpecified() const {
    return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}

// The wildcard works on the pattern's side only: a GUID_NULL subtype in this object does not match
// a pattern with a concrete one.
bool MediaType::matchesPartial(const MediaType& pattern) const {
    if (pattern.majortype != GUID_NULL && pattern.majortype != majortype) return false;
    if (pattern.subtype != GUID_NULL && pattern.subtype != subtype) return false;
    if (pattern.formattype != GUID_NULL) {
        if (pattern.formattype != formattype) return false;
        // A pattern with a format type but no format bytes accepts whatever bytes this type has.
        if (!pattern.m_format.empty() && pattern.m_format != m_format) return false;
    }
    return true;
}

}  // namespace kel::graph
