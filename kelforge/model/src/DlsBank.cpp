#include "kelforge/DlsBank.h"

#include <cstring>

namespace kel::forge {

namespace {

std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint32_t readLe16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8;
}

// Odd sizes count their pad byte. A size of 0xffffffff stays odd and so never fits an image.
std::uint32_t even(std::uint32_t size) {
    return size == 0xffffffffu ? size : size + (size & 1);
}

std::string fourCc(std::span<const std::uint8_t> image, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(image.data() + at), 4);
}

// Reads the chunks from offset to end into children.
bool readChildren(std::span<const std::uint8_t> image, const kel::base::SharedBytes* shared,
                  std::size_t offset, std::uint64_t end, int depth,
                  std::vector<std::unique_ptr<RiffChunk>>& children) {
    while (offset < end) {
        if (image.size() - offset < 4) return false;
        std::unique_ptr<RiffChunk> chunk;
        if (std::memcmp(image.data() + offset, "LIST", 4) == 0)
            chunk = std::make_unique<RiffListChunk>(depth);
        else
            chunk = std::make_unique<RiffDataChunk>();
        RiffChunk& read = *chunk;
        children.push_back(std::move(chunk));
        if (!read.read(image, offset, shared)) return false;
        offset += static_cast<std::size_t>(read.totalSize());
    }
    return true;
}

struct WaveFormat {
    std::uint32_t bytesPerSample = 1;
    std::uint32_t channels = 1;
};

bool withinLimit(const std::vector<std::unique_ptr<RiffChunk>>& chunks) {
    WaveFormat format;
    for (const auto& chunk : chunks) {
        if (chunk->kind() == RiffChunk::List) {
            if (!withinLimit(static_cast<const RiffListChunk&>(*chunk).children)) return false;
            continue;
        }
        const auto& data = static_cast<const RiffDataChunk&>(*chunk);
        if (data.identifier == "fmt " && data.data.size() >= 16) {
            // A wave of no channels holds no frames to count by: the count stays as it was.
            if (const std::uint32_t channels = readLe16(data.data.span(), 2); channels != 0)
                format.channels = channels;
            const std::uint32_t bits = readLe16(data.data.span(), 14);
            if (bits == 8) format.bytesPerSample = 1;
            if (bits == 16) format.bytesPerSample = 2;
        } else if (data.identifier == "data") {
            if (data.data.size() / format.bytesPerSample / format.channels > DlsBank::kMaxWaveFrames)
                return false;
        }
    }
    return true;
}

}  // namespace

bool RiffDataChunk::read(std::span<const std::uint8_t> image, std::size_t offset,
                         const kel::base::SharedBytes* shared) {
    if (offset > image.size() || image.size() - offset < 8) return false;
    identifier = fourCc(image, offset);
    size = even(readLe32(image, offset + 4));
    if (image.size() - offset - 8 < size) return false;
    if (shared) {
        data = KelRawData(shared->slice(offset + 8, size));
    } else {
        const auto* begin = image.data() + offset + 8;
        data.assign(begin, begin + size);
    }
    return true;
}

bool RiffListChunk::read(std::span<const std::uint8_t> image, std::size_t offset,
                         const kel::base::SharedBytes* shared) {
    if (m_depth >= kMaxDepth) return false;
    if (offset > image.size() || image.size() - offset < 12) return false;
    size = even(readLe32(image, offset + 4));
    if (size < 4 || image.size() - offset - 8 < size) return false;
    listType = fourCc(image, offset + 8);
    return readChildren(image, shared, offset + 12, std::uint64_t{offset} + 8 + size, m_depth + 1, children);
}

bool DlsBank::parse() {
    m_parsed = false;
    children.clear();
    if (m_image.size() < 12 || std::memcmp(m_image.data(), "RIFF", 4) != 0) return false;
    const std::uint64_t length = m_image.size();
    std::uint64_t size = even(readLe32(m_image, 4));
    if (size == length)
        size = length - 8;
    else if (size > length - 8)
        return false;
    formSize = static_cast<std::uint32_t>(size);
    formType = fourCc(m_image, 8);
    m_parsed = readChildren(m_image, m_block.empty() ? nullptr : &m_block, 12, size + 8, 0, children);
    return m_parsed;
}

bool DlsBank::wavesWithinLimit() const {
    return withinLimit(children);
}

}  // namespace kel::forge
