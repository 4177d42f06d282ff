#pragma once
// A media type: major type, subtype, format type and the format block it owns.

#include <cstdint>
#include <span>
#include <vector>

#include "base/Guid.h"

namespace kel::graph {

class MediaType {
public:
    MediaType() = default;
    MediaType(const kel::base::GUID& major, const kel::base::GUID& sub,
              const kel::base::GUID& formatType = kel::base::GUID_NULL,
              std::span<const std::uint8_t> format = {});

    kel::base::GUID majortype{};
    kel::base::GUID subtype{};
    kel::base::GUID formattype{};
    bool bFixedSizeSamples = true;
    bool bTemporalCompression = false;
    std::uint32_t lSampleSize = 1;

    std::span<const std::uint8_t> format() const { return m_format; }
    std::uint32_t formatSize() const { return static_cast<std::uint32_t>(m_format.size()); }
    void setFormat(std::span<const std::uint8_t> block) { m_format.assign(block.begin(), block.end()); }
    void resetFormat() { m_format.clear(); }

    // Every field and the format block equal.
    friend bool operator==(const MediaType& a, const MediaType& b);
    // A type with a GUID_NULL major type, subtype or format type leaves that field open.
    bool isPartiallySpecified() const;
    // True when every field that pattern sets (not GUID_NULL) equals this type's; a
    // pattern without a format type matches any format block.
    bool matchesPartial(const MediaType& pattern) const;

private:
    std::vector<std::uint8_t> m_format;
};

}  // namespace kel::graph
