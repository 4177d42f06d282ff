#pragma once
// The 256-colour quantiser behind KelImage::quantize: a fixed-depth octree over colours reduced to
// 5 bits a channel, pruned bottom-up by pixel count, then a mapping pass with or without error
// diffusion along each row. The tree's nodes are kept from run to run on each thread (all zero
// between runs); the other tables belong to one run.

#include <cstdint>
#include <vector>

namespace kel::imagecodec::detail {

class KelOctreeQuantizer {
public:
    struct Result {
        std::vector<std::uint32_t> indices;  // one a pixel
        std::vector<std::uint32_t> palette;  // 256 entries 0x00RRGGBB, the unused ones 0
    };

    // `colours` are 0x00RRGGBB. Throws std::bad_alloc when its tables cannot be allocated.
    static Result run(const std::vector<std::uint32_t>& colours, std::uint32_t width, bool dither);
};

}  // namespace kel::imagecodec::detail
