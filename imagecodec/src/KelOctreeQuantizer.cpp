#include "KelOctreeQuantizer.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace kel::imagecodec::detail {

namespace {

// Channel 0 is blue, 1 green, 2 red throughout.
constexpr int kChannels = 3;
constexpr int kLevels = 6;  // the root, then one level for each of the 5 bits a channel
constexpr std::uint32_t kCells = 1u << 15;
constexpr std::size_t kMaxLeaves = 256;

struct Node {
    std::uint64_t sums[kChannels] = {};
    std::uint32_t count = 0;   // non-zero exactly when the node is a palette leaf
    std::uint32_t weight = 0;  // pixels in the subtree: the heap key
    std::uint8_t mask = 0;     // bit k while child k is a subtree of its own
    std::uint8_t index = 0;    // palette entry
};

struct HeapEntry {
    std::uint8_t level = 0;
    std::uint16_t node = 0;
};

std::uint8_t channelOf(std::uint32_t colour, int channel) {
    return static_cast<std::uint8_t>(colour >> (8 * channel));
}

// The tree's nodes, dense by level, kept from run to run on each thread: a run costs what its
// colours touch instead of the 37,449 nodes of the whole tree (a GIF of thousands of small frames
// is quantized frame by frame). Every run leaves the nodes as it found them, all zero.
std::array<std::vector<Node>, kLevels>& nodePools() {
    thread_local std::array<std::vector<Node>, kLevels> pools = [] {
        std::array<std::vector<Node>, kLevels> made;
        for (int level = 0; level < kLevels; ++level)
            made[static_cast<std::size_t>(level)].resize(std::size_t{1} << (3 * level));
        return made;
    }();
    return pools;
}

class Run {
public:
    Run() : m_pools(nodePools()), m_squares(511) {
        // Bits 7..3 of a channel value spread over the 15-bit cell index: channel 0 to bits
        // 14, 11, 8, 5, 2, channel 1 one lower, channel 2 two lower.
        for (int c = 0; c < kChannels; ++c) {
            for (std::uint32_t v = 0; v < 256; ++v) {
                std::uint16_t spread = 0;
                for (int j = 0; j < 5; ++j)
                    if ((v >> (7 - j)) & 1) spread |= static_cast<std::uint16_t>(1u << (14 - c - 3 * j));
                m_interleave[c][v] = spread;
            }
        }
        for (int d = -255; d <= 255; ++d) m_squares[d + 255] = static_cast<std::uint32_t>(d * d);
    }

    // Every node a run touches lies on the way from the root to a cell of its colours.
    ~Run() {
        for (const std::uint32_t cell : m_occupied)
            for (int level = 0; level < kLevels; ++level)
                m_pools[static_cast<std::size_t>(level)][cell >> (3 * (kLevels - 1 - level))] = Node{};
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    std::uint32_t cellOf(std::uint32_t colour) const {
        return m_interleave[0][channelOf(colour, 0)] + m_interleave[1][channelOf(colour, 1)] +
               m_interleave[2][channelOf(colour, 2)];
    }

    // The centre of a cell in one channel: its 5 bits as bits 7..3, plus 4.
    static std::uint32_t centreOf(std::uint32_t cell, int channel) {
        std::uint32_t value = 0;
        for (int j = 0; j < 5; ++j) value = (value << 1) | ((cell >> (14 - channel - 3 * j)) & 1);
        return (value << 3) | 4;
    }

    void build(const std::vector<std::uint32_t>& colours) {
        std::vector<Node>& cells = m_pools[kLevels - 1];
        for (std::uint32_t colour : colours) {
            const std::uint32_t i = cellOf(colour);
            if (cells[i].count == 0) m_occupied.push_back(i);
            ++cells[i].count;
        }
        // The cells in order, as a walk over all of them meets them.
        std::sort(m_occupied.begin(), m_occupied.end());
        m_heap.resize(m_occupied.size() + 1);
        for (const std::uint32_t i : m_occupied) {
            Node& cell = cells[i];
            const std::uint32_t n = cell.count;
            m_heap[++m_size] = {kLevels - 1, static_cast<std::uint16_t>(i)};
            cell.weight = n;
            for (int c = 0; c < kChannels; ++c) cell.sums[c] = std::uint64_t{n} * centreOf(i, c);
            for (int level = kLevels - 2; level >= 0; --level) {
                const std::uint32_t child = i >> (3 * (kLevels - 2 - level));
                Node& ancestor = m_pools[level][child >> 3];
                ancestor.weight += n;
                ancestor.mask |= static_cast<std::uint8_t>(1u << (child & 7));
            }
        }
        for (std::size_t position = m_size; position >= 1; --position) siftDown(position);
    }

    void reduce() {
        while (m_size > kMaxLeaves) {
            const HeapEntry top = m_heap[1];
            if (top.level == 0) break;
            Node& child = m_pools[top.level][top.node];
            Node& parent = m_pools[top.level - 1][top.node >> 3];
            if (parent.count != 0) {
                m_heap[1] = m_heap[m_size--];
            } else {
                m_heap[1] = {static_cast<std::uint8_t>(top.level - 1),
                             static_cast<std::uint16_t>(top.node >> 3)};
            }
            parent.count += child.count;
            for (int c = 0; c < kChannels; ++c) parent.sums[c] += child.sums[c];
            parent.mask &= static_cast<std::uint8_t>(~(1u << (top.node & 7)));
            siftDown(1);
        }
    }

    // Post-order from the root, children 7 down to 0 before the node.
    void assignPalette(int level, std::uint32_t node) {
        Node& current = m_pools[level][node];
        for (int k = 7; k >= 0; --k)
            if (current.mask & (1u << k)) assignPalette(level + 1, (node << 3) | k);
        if (current.count == 0) return;
        current.index = static_cast<std::uint8_t>(m_leaves);
        for (int c = 0; c < kChannels; ++c)
            m_palette[c][m_leaves] =
                static_cast<std::uint8_t>((current.sums[c] + current.count / 2) / current.count);
        ++m_leaves;
    }

    std::vector<std::uint32_t> mapWithoutDither(const std::vector<std::uint32_t>& colours) {
        std::vector<std::uint8_t> cellIndex(kCells, 0);
        // A cell keeps its count when it joins its parent.
        for (const std::uint32_t i : m_occupied) {
            std::uint32_t centre[kChannels];
            for (int c = 0; c < kChannels; ++c) centre[c] = centreOf(i, c);
            int level = 0;
            std::uint32_t node = 0;
            while (level < kLevels - 1) {
                const std::uint32_t k = (i >> (3 * (kLevels - 2 - level))) & 7;
                if (!(m_pools[level][node].mask & (1u << k))) break;
                node = (node << 3) | k;
                ++level;
            }
            std::uint32_t best = UINT32_MAX;
            std::uint8_t bestIndex = 0;
            search(level, node, centre, best, bestIndex);
            cellIndex[i] = bestIndex;
        }
        std::vector<std::uint32_t> indices(colours.size());
        for (std::size_t i = 0; i < colours.size(); ++i) indices[i] = cellIndex[cellOf(colours[i])];
        return indices;
    }

    std::vector<std::uint32_t> mapWithDither(const std::vector<std::uint32_t>& colours, std::uint32_t width) {
        // Adjusted channels run from -128 to 382.
        constexpr int kClampOffset = 128;
        std::array<std::uint8_t, 511> clamp{};
        for (int v = -kClampOffset; v < 511 - kClampOffset; ++v)
            clamp[v + kClampOffset] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        std::vector<std::int16_t> cache(kCells, -1);
        std::vector<std::uint32_t> indices(colours.size());
        for (std::size_t start = 0; start < colours.size(); start += width) {
            int errors[kChannels] = {};
            for (std::size_t i = start; i < start + width && i < colours.size(); ++i) {
                int adjusted[kChannels];
                for (int c = 0; c < kChannels; ++c)
                    adjusted[c] = clamp[channelOf(colours[i], c) + (errors[c] >> 1) + kClampOffset];
                const std::uint32_t key = (adjusted[0] / 8) * 1024 + (adjusted[1] / 8) * 32 + adjusted[2] / 8;
                if (cache[key] < 0) {
                    std::uint32_t best = 200000;
                    std::int16_t bestIndex = 0;
                    for (std::uint32_t entry = 0; entry < m_leaves; ++entry) {
                        std::uint32_t distance = 0;
                        for (int c = 0; c < kChannels; ++c)
                            distance += m_squares[adjusted[c] / 8 * 8 + 4 - m_palette[c][entry] + 255];
                        if (distance < best) {
                            best = distance;
                            bestIndex = static_cast<std::int16_t>(entry);
                        }
                    }
                    cache[key] = bestIndex;
                }
                indices[i] = static_cast<std::uint32_t>(cache[key]);
                for (int c = 0; c < kChannels; ++c) errors[c] = adjusted[c] - m_palette[c][indices[i]];
            }
        }
        return indices;
    }

    std::vector<std::uint32_t> palette() const {
        std::vector<std::uint32_t> entries(256, 0);
        for (std::size_t k = 0; k < 256; ++k)
            entries[k] = (std::uint32_t{m_palette[2][k]} << 16) | (std::uint32_t{m_palette[1][k]} << 8) |
                         m_palette[0][k];
        return entries;
    }

private:
    std::uint32_t weightOf(const HeapEntry& entry) const { return m_pools[entry.level][entry.node].weight; }

    // The smaller child moves up (the right one only when strictly smaller) until the moving entry
    // is not heavier than it.
    void siftDown(std::size_t position) {
        const HeapEntry moving = m_heap[position];
        const std::uint32_t weight = weightOf(moving);
        while (2 * position <= m_size) {
            std::size_t child = 2 * position;
            if (child + 1 <= m_size && weightOf(m_heap[child + 1]) < weightOf(m_heap[child])) ++child;
            if (weightOf(m_heap[child]) >= weight) break;
            m_heap[position] = m_heap[child];
            position = child;
        }
        m_heap[position] = moving;
    }

    void search(int level, std::uint32_t node, const std::uint32_t (&centre)[kChannels], std::uint32_t& best,
                std::uint8_t& bestIndex) const {
        const Node& current = m_pools[level][node];
        for (int k = 7; k >= 0; --k)
            if (current.mask & (1u << k)) search(level + 1, (node << 3) | k, centre, best, bestIndex);
        if (current.count == 0) return;
        std::uint32_t distance = 0;
        for (int c = 0; c < kChannels; ++c)
            distance += m_squares[static_cast<int>(centre[c]) - m_palette[c][current.index] + 255];
        if (distance < best) {
            best = distance;
            bestIndex = current.index;
        }
    }

    std::uint16_t m_interleave[kChannels][256] = {};
    std::array<std::vector<Node>, kLevels>& m_pools;
    std::vector<std::uint32_t> m_occupied;  // the cells of the colours
    std::vector<HeapEntry> m_heap;          // 1-based
    std::size_t m_size = 0;
    std::vector<std::uint32_t> m_squares;  // d x d at d + 255
    std::uint8_t m_palette[kChannels][256] = {};
    std::uint32_t m_leaves = 0;
};

}  // namespace

KelOctreeQuantizer::Result KelOctreeQuantizer::run(const std::vector<std::uint32_t>& colours,
                                                   std::uint32_t width, bool dither) {
    Run run;
    run.build(colours);
    run.reduce();
    run.assignPalette(0, 0);
    Result result;
    result.indices =
        dither ? run.mapWithDither(colours, width == 0 ? 1 : width) : run.mapWithoutDither(colours);
    result.palette = run.palette();
    return result;
}

}  // namespace kel::imagecodec::detail
