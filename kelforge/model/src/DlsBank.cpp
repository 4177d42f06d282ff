/*
 * Reads a RIFF image into a tree of chunks, lists the instruments found in its "lins" list and
 * writes the tree back to memory or to a file. parse must come first: it builds the tree through
 * readChildren, which recurses through RiffListChunk::read, and then makes one DlsInstrument per
 * list inside "lins". The instruments hold pointers to chunks of the tree, so their setters change
 * what is written later, and they are valid only as long as that tree. Sizes are rounded up to
 * even on reading and writing alike, which keeps the chunks aligned.
 */
#include "kelforge/DlsBank.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "base/ByteOrder.h"

namespace kel::forge {

using kel::base::readLe16;
using kel::base::readLe32;
using kel::base::writeLe32;

namespace {

// Odd sizes count their pad byte. A size of 0xffffffff stays odd and so never fits an image.
std::uint32_t even(std::uint32_t size) {
    // Size 5 becomes 6. Rounding 0xffffffff up would wrap to 0 and make the chunk look empty.
    return size == 0xffffffffu ? size : size + (size & 1);
}

std::string fourCc(std::span<const std::uint8_t> image, std::size_t at) {
    // The caller must have checked that four bytes follow at this offset.
    return std::string(reinterpret_cast<const char*>(image.data() + at), 4);
}

// Reads the chunks from offset to end into children.
bool readChildren(std::span<const std::uint8_t> image, const kel::base::SharedBytes* shared,
                  std::size_t offset, std::uint64_t end, int depth,
                  std::vector<std::unique_ptr<RiffChunk>>& children) {
    while (offset < end) {
        // offset never passes the image's end, since each chunk read before fitted the image, so
        // the subtraction cannot wrap.
        if (image.size() - offset < 4) return false;
        std::unique_ptr<RiffChunk> chunk;
        if (std::memcmp(image.data() + offset, "LIST", 4) == 0)
            chunk = std::make_unique<RiffListChunk>(depth);
        else
            chunk = std::make_unique<RiffDataChunk>();
        // The reference stays valid after the move, as the chunk lives on the heap. A chunk that
        // fails to read is already in the tree, so after a false return the tree may be
        // incomplete.
        RiffChunk& read = *chunk;
        children.push_back(std::move(chunk));
        if (!read.read(image, offset, shared)) return false;
        offset += static_cast<std::size_t>(read.totalSize());
    }
    return true;
}

// Four characters: a shorter name is filled with spaces.
void writeFourCc(std::vector<std::uint8_t>& out, const std::string& id) {
    for (std::size_t i = 0; i < 4; ++i) out.push_back(i < id.size() ? static_cast<std::uint8_t>(id[i]) : ' ');
}

// Writes id and a size field, then body; the size field then counts what body wrote.
template <typename Body>
void writeSized(std::vector<std::uint8_t>& out, const std::string& id, Body&& body) {
    writeFourCc(out, id);
    const std::size_t sizeAt = out.size();
    out.insert(out.end(), 4, 0);
    body();
    // Counts neither the id nor the size field itself: a body of three bytes and a pad byte gives
    // 4.
    writeLe32(out, sizeAt, static_cast<std::uint32_t>(out.size() - sizeAt - 4));
}

RiffChunk* findIn(const std::vector<std::unique_ptr<RiffChunk>>& chunks, std::string_view name) {
    for (const auto& chunk : chunks)
        if (chunk->name() == name) return chunk.get();
    return nullptr;
}

template <typename Chunk>
Chunk* as(RiffChunk* chunk) {
    // The kind tag stands in for a dynamic_cast: a null pointer or a chunk of the other kind gives
    // null, so lookups can be chained without checks between them.
    constexpr RiffChunk::Kind kind = std::is_same_v<Chunk, RiffListChunk> ? RiffChunk::List : RiffChunk::Data;
    return chunk && chunk->kind() == kind ? static_cast<Chunk*>(chunk) : nullptr;
}

// A text field: its bytes up to the first zero byte.
std::string text(const KelRawData& data) {
    // A field without a zero byte is taken whole.
    const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
    return std::string(data.begin(), end);
}

constexpr std::size_t kHeaderSize = 12;  // cRegions, ulBank, ulInstrument
constexpr std::uint32_t kDrumFlag = 0x80000000u;

struct WaveFormat {
    std::uint32_t bytesPerSample = 1;
    std::uint32_t channels = 1;
};

// Walks the tree and fails at the first "data" chunk that holds more frames than kMaxWaveFrames.
bool withinLimit(const std::vector<std::unique_ptr<RiffChunk>>& chunks) {
    // Each list starts afresh at 8-bit mono, so one wave's format does not carry over to the next.
    // The "fmt " chunk has to stand before its "data" chunk to count.
    WaveFormat format;
    for (const auto& chunk : chunks) {
        if (chunk->kind() == RiffChunk::List) {
            if (!withinLimit(static_cast<const RiffListChunk&>(*chunk).children)) return false;
            continue;
        }
        const auto& data = static_cast<const RiffDataChunk&>(*chunk);
        // The bit depth is read from bytes 14 and 15, hence the minimum of 16.
        if (data.identifier == "fmt " && data.data.size() >= 16) {
            // A wave of no channels holds no frames to count by: the count stays as it was.
            if (const std::uint32_t channels = readLe16(data.data.span(), 2); channels != 0)
                format.channels = channels;
            const std::uint32_t bits = readLe16(data.data.span(), 14);
            if (bits == 8) format.bytesPerSample = 1;
            if (bits == 16) format.bytesPerSample = 2;
        } else if (data.identifier == "data") {
            // For 16-bit stereo, 400000 bytes / 2 / 2 are 100000 frames.
            if (data.data.size() / format.bytesPerSample / format.channels > DlsBank::kMaxWaveFrames)
                return false;
        }
    }
    return true;
}

}  // namespace

bool RiffDataChunk::read(std::span<const std::uint8_t> image, std::size_t offset,
                         const kel::base::SharedBytes* shared) {
    // Tested by subtraction, since offset + 8 could overflow.
    if (offset > image.size() || image.size() - offset < 8) return false;
    identifier = fourCc(image, offset);
    // The even size includes the pad byte, so an odd chunk at the very end of the image is refused
    // if its pad byte is absent.
    size = even(readLe32(image, offset + 4));
    if (image.size() - offset - 8 < size) return false;
    if (shared) {
        // The offset counts in image, so the shared block must hold the same bytes from the same
        // start.
        data = KelRawData(shared->slice(offset + 8, size));
    } else {
        const auto* begin = image.data() + offset + 8;
        data.assign(begin, begin + size);
    }
    return true;
}

void RiffDataChunk::write(std::vector<std::uint8_t>& out) const {
    writeSized(out, identifier, [&] {
        out.insert(out.end(), data.begin(), data.end());
        // Data that came from read has an even size already; the pad is for data given an odd size
        // since.
        if (data.size() & 1) out.push_back(0);
    });
}

void RiffListChunk::write(std::vector<std::uint8_t>& out) const {
    writeSized(out, "LIST", [&] {
        writeFourCc(out, listType);
        for (const auto& child : children) child->write(out);
    });
}

RiffChunk* RiffListChunk::find(std::string_view childName) const {
    return findIn(children, childName);
}

void RiffFile::write(std::vector<std::uint8_t>& out) const {
    out.clear();
    // formSize is merely a guess at the room needed; the size field written counts the real bytes.
    out.reserve(std::size_t{formSize} + 8);
    writeSized(out, "RIFF", [&] {
        writeFourCc(out, formType);
        for (const auto& child : children) child->write(out);
    });
}

namespace {

// The size field a chunk is written with: the bytes written behind it.
std::uint64_t writtenSize(const RiffChunk& chunk) {
    // FileSink writes straight ahead and cannot patch a size afterwards, so sizes are worked out
    // first. A list with one child of 3 bytes gives 4 for its type + 8 for the child's header + 4
    // padded bytes = 16.
    if (chunk.kind() == RiffChunk::List) {
        std::uint64_t size = 4;
        for (const auto& child : static_cast<const RiffListChunk&>(chunk).children)
            size += 8 + writtenSize(*child);
        return size;
    }
    const std::size_t data = static_cast<const RiffDataChunk&>(chunk).data.size();
    return data + (data & 1);
}

// Collects small writes in a 1 MiB buffer and remembers the first failure; the result is known
// after the final flush, which the user must call because there is no destructor to do it.
class FileSink {
public:
    explicit FileSink(std::FILE* file) : m_file(file) {}
    void put(const std::uint8_t* bytes, std::size_t count) {
        // Flushing first keeps the order of the bytes when a large block goes straight to the file
        // below.
        if (count > m_buffer.size() - m_used) flush();
        if (count >= m_buffer.size()) {
            // Once a write has failed, m_ok stops further ones, and flush reports it at the end.
            m_ok = m_ok && std::fwrite(bytes, 1, count, m_file) == count;
            return;
        }
        std::memcpy(m_buffer.data() + m_used, bytes, count);
        m_used += count;
    }
    void header(const std::string& id, std::uint64_t size) {
        std::uint8_t bytes[8];
        for (std::size_t i = 0; i < 4; ++i) bytes[i] = i < id.size() ? static_cast<std::uint8_t>(id[i]) : ' ';
        // Low byte first, as RIFF stores its sizes; the field takes the low 32 bits.
        for (std::size_t i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        put(bytes, 8);
    }
    void fourCc(const std::string& id) {
        std::uint8_t bytes[4];
        for (std::size_t i = 0; i < 4; ++i) bytes[i] = i < id.size() ? static_cast<std::uint8_t>(id[i]) : ' ';
        put(bytes, 4);
    }
    bool flush() {
        m_ok = m_ok && std::fwrite(m_buffer.data(), 1, m_used, m_file) == m_used;
        m_used = 0;
        return m_ok;
    }

private:
    std::FILE* m_file;
    std::array<std::uint8_t, 1024 * 1024> m_buffer{};
    std::size_t m_used = 0;
    bool m_ok = true;
};

// Must put out exactly the bytes that writtenSize counted, pad byte included, or the size fields
// would no longer lead from chunk to chunk.
void writeChunk(FileSink& sink, const RiffChunk& chunk) {
    if (chunk.kind() == RiffChunk::List) {
        const auto& list = static_cast<const RiffListChunk&>(chunk);
        sink.header("LIST", writtenSize(chunk));
        sink.fourCc(list.listType);
        for (const auto& child : list.children) writeChunk(sink, *child);
        return;
    }
    const auto& data = static_cast<const RiffDataChunk&>(chunk);
    sink.header(data.identifier, writtenSize(chunk));
    sink.put(data.data.data(), data.data.size());
    if (data.data.size() & 1) {
        const std::uint8_t pad = 0;
        sink.put(&pad, 1);
    }
}

}  // namespace

bool RiffFile::writeFile(const std::filesystem::path& path) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // On the heap because of its large buffer.
    auto sink = std::make_unique<FileSink>(file);
    // The form type's four bytes, counted as for a list.
    std::uint64_t size = 4;
    for (const auto& child : children) size += 8 + writtenSize(*child);
    sink->header("RIFF", size);
    sink->fourCc(formType);
    for (const auto& child : children) writeChunk(*sink, *child);
    const bool written = sink->flush();
    // fclose stands first so that the file is closed even when a write failed; its own result
    // counts too, since closing may still write buffered bytes.
    return std::fclose(file) == 0 && written;
}

RiffChunk* RiffFile::find(std::string_view childName) const {
    return findIn(children, childName);
}

// The other methods rely on this test: without a header of exactly 12 bytes the numbers read as 0
// and the setters do nothing.
bool DlsInstrument::hasHeader() const {
    return m_header && m_header->data.size() == kHeaderSize;
}

std::uint32_t DlsInstrument::field(std::size_t at) const {
    return hasHeader() ? readLe32(m_header->data.span(), at) : 0;
}

int DlsInstrument::bankMsb() const {
    // The bank field keeps its high part in bits 8-14 and its low part in bits 0-6.
    return static_cast<int>((field(4) >> 8) & 0x7F);
}

int DlsInstrument::bankLsb() const {
    return static_cast<int>(field(4) & 0x7F);
}

std::uint32_t DlsInstrument::program() const {
    return field(8);
}

bool DlsInstrument::isMelodic() const {
    // hasHeader is needed here, as a missing header reads as 0 and would pass for a melodic
    // instrument.
    return hasHeader() && (field(4) & kDrumFlag) == 0;
}

void DlsInstrument::setBankMsb(int value) {
    // Byte 5 holds bits 8-15 of the little-endian bank field at 4; the drum flag in byte 7 stays
    // as it is.
    if (hasHeader()) m_header->data.edit()[5] = static_cast<std::uint8_t>(value & 0x7F);
}

void DlsInstrument::setBankLsb(int value) {
    if (hasHeader()) m_header->data.edit()[4] = static_cast<std::uint8_t>(value & 0x7F);
}

void DlsInstrument::setProgram(int value) {
    // Changes the lowest byte alone, so a program of 256 or more would keep its upper bytes.
    if (hasHeader()) m_header->data.edit()[8] = static_cast<std::uint8_t>(value & 0x7F);
}

std::string DlsInstrument::name() const {
    return m_name ? text(m_name->data) : std::string("Not named");
}

bool RiffListChunk::read(std::span<const std::uint8_t> image, std::size_t offset,
                         const kel::base::SharedBytes* shared) {
    // Bounds the recursion between read and readChildren for deeply nested lists.
    if (m_depth >= kMaxDepth) return false;
    if (offset > image.size() || image.size() - offset < 12) return false;
    size = even(readLe32(image, offset + 4));
    // The size counts the list type, so less than 4 cannot be a list.
    if (size < 4 || image.size() - offset - 8 < size) return false;
    listType = fourCc(image, offset + 8);
    // Children start behind the 12 header bytes. A list at 12 of size 20 has them from 24 to 12 +
    // 8 + 20 = 40.
    return readChildren(image, shared, offset + 12, std::uint64_t{offset} + 8 + size, m_depth + 1, children);
}

bool DlsBank::parse(bool keepLocales) {
    m_parsed = false;
    // Cleared before the children, whose chunks the instruments point to.
    m_instruments.clear();
    children.clear();
    if (m_image.size() < 12 || std::memcmp(m_image.data(), "RIFF", 4) != 0) return false;
    const std::uint64_t length = m_image.size();
    std::uint64_t size = even(readLe32(m_image, 4));
    // Accepts a size field that counts the 8 header bytes too: an image of 1000 bytes may state
    // 992 or 1000, but not 996. With a smaller size the bytes behind it are ignored.
    if (size == length)
        size = length - 8;
    else if (size > length - 8)
        return false;
    formSize = static_cast<std::uint32_t>(size);
    formType = fourCc(m_image, 8);
    m_parsed = readChildren(m_image, m_block.empty() ? nullptr : &m_block, 12, size + 8, 0, children);
    if (!m_parsed) return false;

    const RiffListChunk* lins = nullptr;
    for (const auto& child : children)
        if (child->kind() == RiffChunk::List && child->name() == "lins") {
            lins = static_cast<const RiffListChunk*>(child.get());
            break;
        }
    if (lins) {
        for (const auto& child : lins->children) {
            auto* list = as<RiffListChunk>(child.get());
            if (!list) continue;
            const auto* info = as<RiffListChunk>(list->find("INFO"));
            // A list without "insh" or a name still becomes an instrument, so indexes follow the
            // lists in "lins".
            m_instruments.push_back(
                std::make_unique<DlsInstrument>(*list, as<RiffDataChunk>(list->find("insh")),
                                                info ? as<RiffDataChunk>(info->find("INAM")) : nullptr));
        }
    }
    // Unless the locales are to be kept, the bank is set from the program: 0-63 go to bank 6 and
    // 64-127 to bank 7, so program 70 gets bank 7, low part 0. Drum instruments are included and
    // keep their flag; programs from 128 up keep their bank.
    if (!keepLocales) {
        for (const auto& instrument : m_instruments) {
            const std::uint32_t program = instrument->program();
            if (program >= 128) continue;
            instrument->setBankMsb(program < 64 ? 6 : 7);
            instrument->setBankLsb(0);
            instrument->setProgram(static_cast<int>(program));
        }
    }
    return true;
}

// Null past the last instrument; the getters by index below turn that into 0, false or an empty
// string.
DlsInstrument* DlsBank::instrument(std::size_t index) const {
    return index < m_instruments.size() ? m_instruments[index].get() : nullptr;
}

std::string DlsBank::instrumentName(std::size_t index) const {
    const DlsInstrument* found = instrument(index);
    return found ? found->name() : std::string();
}

bool DlsBank::isMelodic(std::size_t index) const {
    const DlsInstrument* found = instrument(index);
    return found && found->isMelodic();
}

int DlsBank::bankMsb(std::size_t index) const {
    const DlsInstrument* found = instrument(index);
    return found ? found->bankMsb() : 0;
}

int DlsBank::bankLsb(std::size_t index) const {
    const DlsInstrument* found = instrument(index);
    return found ? found->bankLsb() : 0;
}

std::uint32_t DlsBank::program(std::size_t index) const {
    const DlsInstrument* found = instrument(index);
    return found ? found->program() : 0;
}

std::string DlsBank::bankName() const {
    // The "INFO" list directly under the file, not the one inside an instrument.
    const auto* info = as<RiffListChunk>(find("INFO"));
    const auto* name = info ? as<RiffDataChunk>(info->find("INAM")) : nullptr;
    return name ? text(name->data) : std::string();
}

// Works on the tree that parse built; with no chunks it is true.
bool DlsBank::wavesWithinLimit() const {
    return withinLimit(children);
}

}  // namespace kel::forge
