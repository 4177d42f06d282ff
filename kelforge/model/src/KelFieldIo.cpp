/*
 * Reads and writes workspace fields as little-endian numbers and as length-prefixed strings and
 * raw data. Readers check the bytes left before they take a field, throw if it does not fit, and
 * move pos past it otherwise. Long raw data has a shortcut in each direction: reading can slice it
 * from a shared block set by SharedReadScope, and writing can pass it straight to a sink.
 */
#include "kelforge/KelFieldIo.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "kelforge/ModelError.h"

namespace kel::forge::KelFieldIo {

namespace {

// Separate for each thread, so a scope on one thread does not affect reads on another. It only
// points at the block and does not own it.
thread_local const kel::base::SharedBytes* t_sharedSource = nullptr;

// Gives 0 when pos is at or past end, so the size checks never see a wrapped difference.
std::size_t bytesLeft(BytePtr pos, BytePtr end) {
    return end > pos ? static_cast<std::size_t>(end - pos) : 0;
}

// Takes at most 8 bytes, the size of the buffer. Starting at the last byte makes it the highest:
// 0x34 0x12 becomes 0x1234.
std::uint64_t readLe(BytePtr& pos, BytePtr end, std::size_t size) {
    std::uint8_t bytes[8] = {};
    readField(bytes, size, pos, end);
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

void writeLe(KelFieldOut out, std::uint64_t value, std::size_t size) {
    Bytes& bytes = out.buffer();
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

void readField(void* field, std::size_t size, BytePtr& pos, BytePtr end) {
    if (size > bytesLeft(pos, end)) throw KelModelError(msg::kFieldPastEnd);
    // memcpy may not be given null pointers even for zero bytes, so an empty field skips it.
    if (size != 0) std::memcpy(field, pos, size);
    pos += size;
}

std::int32_t readInt32(BytePtr& pos, BytePtr end) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(readLe(pos, end, 4)));
}

std::uint32_t readUint32(BytePtr& pos, BytePtr end) {
    return static_cast<std::uint32_t>(readLe(pos, end, 4));
}

std::uint16_t readUint16(BytePtr& pos, BytePtr end) {
    return static_cast<std::uint16_t>(readLe(pos, end, 2));
}

double readDouble(BytePtr& pos, BytePtr end) {
    return std::bit_cast<double>(readLe(pos, end, 8));
}

std::uint8_t readByte(BytePtr& pos, BytePtr end, std::uint32_t errorId) {
    if (bytesLeft(pos, end) < 1) throw KelModelError(errorId);
    return *pos++;
}

// If the text does not fit, pos has already moved past the four-byte length when the error is
// thrown.
void readString(std::string& text, BytePtr& pos, BytePtr end) {
    const std::uint32_t length = readUint32(pos, end);
    if (length > bytesLeft(pos, end)) throw KelModelError(msg::kStringPastEnd);
    text.assign(reinterpret_cast<const char*>(pos), length);
    pos += length;
}

void readRawData(Bytes& bytes, BytePtr& pos, BytePtr end) {
    const std::uint32_t length = readUint32(pos, end);
    if (length > bytesLeft(pos, end)) throw KelModelError(msg::kRawDataPastEnd);
    bytes.assign(pos, pos + length);
    pos += length;
}

// Remembers the former source so that scopes can nest. The block must outlive the scope, as only
// its address is kept.
SharedReadScope::SharedReadScope(const kel::base::SharedBytes& block) : m_previous(t_sharedSource) {
    t_sharedSource = &block;
}

SharedReadScope::~SharedReadScope() {
    t_sharedSource = m_previous;
}

void readRawData(KelRawData& bytes, BytePtr& pos, BytePtr end) {
    const std::uint32_t length = readUint32(pos, end);
    if (length > bytesLeft(pos, end)) throw KelModelError(msg::kRawDataPastEnd);
    const std::span<const std::uint8_t> field(pos, length);
    const kel::base::SharedBytes* source = t_sharedSource;
    // Only a long field that lies inside the shared block becomes a slice; short ones and those
    // from other buffers are copied.
    if (source && length >= KelFieldOut::kDirectRawData && source->contains(field))
        bytes = KelRawData(source->slice(static_cast<std::size_t>(pos - source->data()), length));
    else
        bytes.assign(field.begin(), field.end());
    pos += length;
}

// Skips a stored bitmap without keeping any of it. Width times height is taken as the number of
// bytes to pass over, so 100 by 50 skips 5000.
void readCBitmap(BytePtr& pos, BytePtr end) {
    readInt32(pos, end);
    const std::int32_t width = readInt32(pos, end);
    const std::int32_t height = readInt32(pos, end);
    readUint16(pos, end);
    readUint16(pos, end);
    // The size in 64 bits: two 32-bit factors cannot overflow it.
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    if (pixels < 0 || static_cast<std::uint64_t>(pixels) > bytesLeft(pos, end))
        throw KelModelError(msg::kBitmapPastEnd);
    pos += pixels;
}

void writeInt32(KelFieldOut out, std::int32_t value) {
    writeLe(out, static_cast<std::uint32_t>(value), 4);
}

void writeUint32(KelFieldOut out, std::uint32_t value) {
    writeLe(out, value, 4);
}

void writeUint16(KelFieldOut out, std::uint16_t value) {
    writeLe(out, value, 2);
}

void writeDouble(KelFieldOut out, double value) {
    writeLe(out, std::bit_cast<std::uint64_t>(value), 8);
}

void writeByte(KelFieldOut out, std::uint8_t value) {
    out.buffer().push_back(value);
}

// Length prefixes have 32 bits; a larger size throws instead of being cut off.
std::uint32_t fieldLength(std::uint64_t size) {
    if (size > std::numeric_limits<std::uint32_t>::max())
        throw KelModelError(msg::kFieldTooLong, std::to_string(size));
    return static_cast<std::uint32_t>(size);
}

void writeString(KelFieldOut out, const std::string& text) {
    writeUint32(out, fieldLength(text.size()));
    out.buffer().insert(out.buffer().end(), text.begin(), text.end());
}

void writeRawData(KelFieldOut out, std::span<const std::uint8_t> bytes) {
    writeUint32(out, fieldLength(bytes.size()));
    out.appendRaw(bytes);
}

}  // namespace kel::forge::KelFieldIo

namespace kel::forge {

// Short data, or any data without a sink, collects in the buffer. What is still there at the end
// has to be handed on by the buffer's owner.
void KelFieldOut::appendRaw(std::span<const std::uint8_t> bytes) const {
    if (!m_sink || bytes.size() < kDirectRawData) {
        m_buffer->insert(m_buffer->end(), bytes.begin(), bytes.end());
        return;
    }
    // The buffered bytes came first, so they go to the sink before the new data. The buffer is
    // then cleared, or they would be sent twice.
    if (!m_buffer->empty()) (*m_sink)(*m_buffer);
    m_buffer->clear();
    (*m_sink)(bytes);
}

}  // namespace kel::forge
