#pragma once
// Field reader and writer of the workspace file: little-endian integers, bytes,
// strings and raw data (a 32-bit length and the bytes). Every read checks the field
// against the end of the buffer before it copies.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/SharedBytes.h"
#include "kelforge/KelRawData.h"

namespace kel::forge {

using Bytes = std::vector<std::uint8_t>;
using BytePtr = const std::uint8_t*;

// Where written fields go: appended to a buffer, or, for a writer that hands a file on in
// pieces, raw data of kDirectRawData bytes or more handed to the sink as it stands, right
// after what the buffer held (which goes first and is cleared). A buffer converts to one.
class KelFieldOut {
public:
    using Sink = std::function<void(std::span<const std::uint8_t>)>;
    static constexpr std::size_t kDirectRawData = 64 * 1024;

    KelFieldOut(Bytes& buffer) : m_buffer(&buffer) {}  // NOLINT(google-explicit-constructor)
    KelFieldOut(Bytes& buffer, const Sink& sink) : m_buffer(&buffer), m_sink(&sink) {}

    Bytes& buffer() const { return *m_buffer; }
    void appendRaw(std::span<const std::uint8_t> bytes) const;

private:
    Bytes* m_buffer;
    const Sink* m_sink = nullptr;
};

namespace KelFieldIo {

// While one lives on a thread, the raw data that thread reads (readRawData into KelRawData)
// of KelFieldOut::kDirectRawData bytes or more is shared from block when it lies in it,
// not copied. Scopes nest; the innermost one counts.
class SharedReadScope {
public:
    explicit SharedReadScope(const kel::base::SharedBytes& block);
    ~SharedReadScope();
    SharedReadScope(const SharedReadScope&) = delete;
    SharedReadScope& operator=(const SharedReadScope&) = delete;

private:
    const kel::base::SharedBytes* m_previous;
};

// Copies size bytes into field and advances pos; raises 10112 when fewer remain.
void readField(void* field, std::size_t size, BytePtr& pos, BytePtr end);
std::int32_t readInt32(BytePtr& pos, BytePtr end);
std::uint32_t readUint32(BytePtr& pos, BytePtr end);
std::uint16_t readUint16(BytePtr& pos, BytePtr end);
double readDouble(BytePtr& pos, BytePtr end);
// One byte; raises errorId when none remains.
std::uint8_t readByte(BytePtr& pos, BytePtr end, std::uint32_t errorId = 10112);
// A 32-bit length and that many characters; raises 10113 when they run past end.
void readString(std::string& text, BytePtr& pos, BytePtr end);
// A 32-bit length and that many bytes; raises 10114 when they run past end.
void readRawData(Bytes& bytes, BytePtr& pos, BytePtr end);
// The same into a data object's raw bytes: shared under a SharedReadScope, else copied.
void readRawData(KelRawData& bytes, BytePtr& pos, BytePtr end);
// Skips a bitmap of the 1.0 workspace; raises 10111 when its pixels run past end.
void readCBitmap(BytePtr& pos, BytePtr end);

void writeInt32(KelFieldOut out, std::int32_t value);
void writeUint32(KelFieldOut out, std::uint32_t value);
void writeUint16(KelFieldOut out, std::uint16_t value);
void writeDouble(KelFieldOut out, double value);
void writeByte(KelFieldOut out, std::uint8_t value);
// A length for a 32-bit length field; raises 69009 for one it cannot hold, so nothing is
// written cut short.
std::uint32_t fieldLength(std::uint64_t size);
void writeString(KelFieldOut out, const std::string& text);
void writeRawData(KelFieldOut out, std::span<const std::uint8_t> bytes);

}  // namespace KelFieldIo

}  // namespace kel::forge
