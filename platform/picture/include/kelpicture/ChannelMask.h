#pragma once
// The place and width of one colour channel in a packed pixel.

#include <cstdint>
#include <optional>

namespace kel::picture {

struct ChannelField {
    unsigned shift = 0;
    unsigned width = 0;
};

// The field of a contiguous mask of 1 to 8 bits inside a pixel of bitCount bits.
std::optional<ChannelField> channelField(std::uint32_t mask, unsigned bitCount);

// An 8-bit channel value kept to the field's width (its top bits) and moved into place.
inline std::uint32_t packChannel(std::uint8_t value, ChannelField field) {
    return std::uint32_t{value} >> (8 - field.width) << field.shift;
}

}  // namespace kel::picture
