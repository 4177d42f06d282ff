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

constexpr std::array<std::string_view, 4> kContainers = {"trak", "mdia", "minf", "stbl"};
constexpr std::array<std::string_view, 8> kSampleEntries = {"mp4s", "mp4a", "mp4v", "samr",
                                                            "sevc", "sdwa", "s263", "tx3g"};

std::uint64_t bigEndian(std::span<const std::uint8_t> data, std::uint64_t offset, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | data[offset + i];
    return value;
}

template <std::size_t N>
bool isOneOf(const std::string& type, const std::array<std::string_view, N>& types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

Mp4BoxWalker::Mp4BoxWalker(std::span<const std::uint8_t> data) : m_data(data) {
    const std::uint64_t end = data.size();
    std::uint64_t offset = 0;
    while (offset < end) {
        Mp4Box box;
        std::uint64_t headerSize = 0;
        if (!readBox(offset, end, 0, box, headerSize)) break;
        if (!m_found && box.type == "moov" && searchContainer(offset + headerSize, offset + box.size, 1)) {
            m_found = true;
        }
        if (m_broken) break;
        offset += box.size;
    }
    m_valid = !m_broken && offset == end && m_found;
    m_data = {};
}

bool Mp4BoxWalker::readBox(std::uint64_t offset, std::uint64_t end, int depth, Mp4Box& box,
                           std::uint64_t& headerSize) {
    // offset < end always holds here; every size below is checked against what is left.
    const std::uint64_t left = end - offset;
    if (left < kBoxHeader) {
        m_broken = true;
        return false;
    }
    std::uint64_t size = bigEndian(m_data, offset, 4);
    box.type.assign(reinterpret_cast<const char*>(m_data.data() + offset + 4), 4);
    headerSize = kBoxHeader;
    if (size == 1) {
        // A 64-bit size follows the type.
        if (left < kLargeBoxHeader) {
            m_broken = true;
            return false;
        }
        size = bigEndian(m_data, offset + 8, 8);
        headerSize = kLargeBoxHeader;
    } else if (size == 0) {
        // The box runs to the end of the range that holds it.
        size = left;
    }
    box.offset = offset;
    box.size = size;
    box.depth = depth;
    m_boxes.push_back(box);
    if (size < headerSize || size > left) {
        m_broken = true;
        return false;
    }
    return true;
}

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
        if (isOneOf(box.type, kSampleEntries)) return true;
        offset += box.size;
    }
    return false;
}

}  // namespace kel::syntaxengine
