#pragma once
// Recognises an MP4/3GP buffer whose movie box holds a track with a known sample entry
// (ISO/IEC 14496-12 boxes).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kel::syntaxengine {

// A box header the walk read: its four-character type, where it starts and its whole size.
struct Mp4Box {
    std::string type;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    int depth = 0;  // 0 for top-level boxes
};

// One box of a buffer: its type and the bytes after its header.
struct Mp4BoxView {
    std::string_view type;
    std::span<const std::uint8_t> body;
};

enum class Mp4BoxFault {
    None,
    HeaderCut,     // fewer than 8 bytes left for a header
    LargeSizeCut,  // a size of 1 without the 64-bit size after the type
    Overrun,       // a size below its header or past the end
};

// The boxes that fill `data`, in order, up to the first that does not fit, whose fault is given.
// A size of 0 runs to the end of `data`; a size of 1 is followed by a 64-bit size.
Mp4BoxFault mp4ChildBoxes(std::span<const std::uint8_t> data, std::vector<Mp4BoxView>& boxes);

class Mp4BoxWalker {
public:
    // Walks at construction; never throws. The buffer is not kept.
    explicit Mp4BoxWalker(std::span<const std::uint8_t> data);

    // A moov/trak/mdia/minf/stbl/stsd path led to an entry of type mp4s, mp4a, mp4v, samr,
    // sevc, sdwa, s263 or tx3g.
    bool isFound() const { return m_found; }
    // Found, and the top-level boxes fill the buffer exactly with every box read well formed.
    bool isValid() const { return m_valid; }
    // The boxes in the order walked (the containers searched and their children).
    const std::vector<Mp4Box>& boxes() const { return m_boxes; }

private:
    bool readBox(std::uint64_t offset, std::uint64_t end, int depth, Mp4Box& box, std::uint64_t& headerSize);
    bool searchContainer(std::uint64_t start, std::uint64_t end, int depth);
    bool searchSampleEntries(std::uint64_t start, std::uint64_t end, int depth);

    std::span<const std::uint8_t> m_data;
    bool m_found = false;
    bool m_valid = false;
    bool m_broken = false;
    std::vector<Mp4Box> m_boxes;
};

}  // namespace kel::syntaxengine
