/*
 * Walks the box structure of an MP4 file held in memory, in two ways. mp4ChildBoxes splits a range
 * into its direct child boxes and goes no deeper. Mp4BoxWalker records the boxes it visits,
 * descends from moov through known containers to the sample descriptions, and calls the data valid
 * when the top-level boxes fill it exactly and a known sample entry turned up. Both rely on
 * boxHeaderAt to check a size against the bytes left before they step over a box.
 */
#include "syntaxengine/Mp4BoxWalker.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kel::syntaxengine {

namespace {

constexpr std::uint64_t kBoxHeader = 8;
constexpr std::uint64_t kLargeBoxHeader = 16;
// stsd: version and flags, then the entry count, before the first sample entry.
constexpr std::uint64_t kSampleDescriptionHeader = 16;

// Types that searchContainer descends into. moov is matched by the constructor at the top level
// only, and stsd has its own branch because fields precede its entries.
constexpr std::array<std::string_view, 4> kContainers = {"trak", "mdia", "minf", "stbl"};
constexpr std::array<std::string_view, 8> kSampleEntries = {"mp4s", "mp4a", "mp4v", "samr",
                                                            "sevc", "sdwa", "s263", "tx3g"};

// Does not check the range, so callers make sure that offset + bytes lies within data. The bytes
// 00 00 01 10 give 272.
std::uint64_t bigEndian(std::span<const std::uint8_t> data, std::uint64_t offset, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | data[offset + i];
    return value;
}

template <std::size_t N>
bool isOneOf(const std::string& type, const std::array<std::string_view, N>& types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// size counts the header as well as the payload. After HeaderCut or LargeSizeCut it holds no
// usable box size.
struct BoxHeader {
    std::uint64_t size = 0;
    std::uint64_t headerSize = kBoxHeader;
    Mp4BoxFault fault = Mp4BoxFault::None;
};

// The header at `offset` of a range ending at `end` (offset < end).
BoxHeader boxHeaderAt(std::span<const std::uint8_t> data, std::uint64_t offset, std::uint64_t end) {
    BoxHeader header;
    const std::uint64_t left = end - offset;
    if (left < kBoxHeader) {
        header.fault = Mp4BoxFault::HeaderCut;
        return header;
    }
    header.size = bigEndian(data, offset, 4);
    // A 32-bit size of 1 announces a 64-bit size behind the type, and 0 stretches the box to the
    // end of the range.
    if (header.size == 1) {
        if (left < kLargeBoxHeader) {
            header.fault = Mp4BoxFault::LargeSizeCut;
            return header;
        }
        header.size = bigEndian(data, offset + 8, 8);
        header.headerSize = kLargeBoxHeader;
    } else if (header.size == 0) {
        header.size = left;
    }
    // The lower bound keeps the payload length from wrapping and the walk moving: a 64-bit size of
    // 0 would otherwise stay on the same box forever. Comparing with left avoids an addition that
    // could overflow.
    if (header.size < header.headerSize || header.size > left) header.fault = Mp4BoxFault::Overrun;
    return header;
}

}  // namespace

Mp4BoxFault mp4ChildBoxes(std::span<const std::uint8_t> data, std::vector<Mp4BoxView>& boxes) {
    std::uint64_t offset = 0;
    while (offset < data.size()) {
        const BoxHeader header = boxHeaderAt(data, offset, data.size());
        // Boxes before the faulty one remain in the caller's vector, which is appended to and not
        // cleared.
        if (header.fault != Mp4BoxFault::None) return header.fault;
        const auto at = static_cast<std::size_t>(offset);
        // Type and payload are views into data, so they hold only as long as the caller's bytes
        // do.
        boxes.push_back({std::string_view(reinterpret_cast<const char*>(data.data() + at + 4), 4),
                         data.subspan(at + static_cast<std::size_t>(header.headerSize),
                                      static_cast<std::size_t>(header.size - header.headerSize))});
        offset += header.size;
    }
    return Mp4BoxFault::None;
}

Mp4BoxWalker::Mp4BoxWalker(std::span<const std::uint8_t> data) : m_data(data) {
    const std::uint64_t end = data.size();
    std::uint64_t offset = 0;
    while (offset < end) {
        Mp4Box box;
        std::uint64_t headerSize = 0;
        if (!readBox(offset, end, 0, box, headerSize)) break;
        // Once an entry is found no further moov is searched, but the loop goes on so that the
        // remaining top-level boxes are still checked.
        if (!m_found && box.type == "moov" && searchContainer(offset + headerSize, offset + box.size, 1)) {
            m_found = true;
        }
        // The nested search can break the walk too, and its false result alone does not tell that
        // from finding nothing.
        if (m_broken) break;
        offset += box.size;
    }
    m_valid = !m_broken && offset == end && m_found;
    // The view is needed only during construction; the recorded boxes hold their own copies of the
    // types.
    m_data = {};
}

bool Mp4BoxWalker::readBox(std::uint64_t offset, std::uint64_t end, int depth, Mp4Box& box,
                           std::uint64_t& headerSize) {
    // offset < end always holds here; every size below is checked against what is left.
    const BoxHeader header = boxHeaderAt(m_data, offset, end);
    // A cut header is not recorded, while an overrunning box is, so that the list then ends with
    // the box that stopped the walk.
    if (header.fault == Mp4BoxFault::HeaderCut || header.fault == Mp4BoxFault::LargeSizeCut) {
        m_broken = true;
        return false;
    }
    box.type.assign(reinterpret_cast<const char*>(m_data.data() + offset + 4), 4);
    box.offset = offset;
    box.size = header.size;
    box.depth = depth;
    headerSize = header.headerSize;
    m_boxes.push_back(box);
    if (header.fault == Mp4BoxFault::Overrun) {
        m_broken = true;
        return false;
    }
    return true;
}

// Returns true at the first known sample entry, at any level below. False means either nothing
// found or a broken walk, so callers look at m_broken before going on.
bool Mp4BoxWalker::searchContainer(std::uint64_t start, std::uint64_t end, int depth) {
    std::uint64_t offset = start;
    while (offset < end) {
        Mp4Box box;
        std::uint64_t headerSize = 0;
        if (!readBox(offset, end, depth, box, headerSize)) return false;
        const std::uint64_t boxEnd = offset + box.size;
        if (isOneOf(box.type, kContainers)) {
            if (searchContainer(offset + headerSize, boxEnd, depth + 1)) return true;
        } else if (box.type == "stsd") {
            // The constant includes a plain 8-byte header, so 8 bytes are skipped behind the real
            // one: for an stsd at 100, entries start at 116, or at 124 with a 16-byte header.
            const std::uint64_t entries = offset + headerSize + (kSampleDescriptionHeader - kBoxHeader);
            if (entries > boxEnd) {
                m_broken = true;
                return false;
            }
            if (searchSampleEntries(entries, boxEnd, depth + 1)) return true;
        }
        if (m_broken) return false;
        offset = boxEnd;
    }
    return false;
}

bool Mp4BoxWalker::searchSampleEntries(std::uint64_t start, std::uint64_t end, int depth) {
    std::uint64_t offset = start;
    while (offset < end) {
        Mp4Box box;
        std::uint64_t headerSize = 0;
        if (!readBox(offset, end, depth, box, headerSize)) return false;
        // The walk stops at the match, so entries after it are not recorded.
        if (isOneOf(box.type, kSampleEntries)) return true;
        offset += box.size;
    }
    return false;
}

}  // namespace kel::syntaxengine
