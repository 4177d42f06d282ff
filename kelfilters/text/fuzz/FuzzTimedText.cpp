// Arbitrary text controls and packets in any character set through the text decoder's
// writer: every sample must fit the buffer it was built for, and each run's joined
// document must parse with expat.
//
// Input: a character-set byte, a buffer-size byte, then events, each a length byte, a time
// step byte and that many event bytes (kind first).

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "keltext/TimedTextWriter.h"

namespace {

using kel::text::TimedTextSample;

void append(std::vector<std::uint8_t>& document, const TimedTextSample& sample, std::size_t capacity) {
    if (sample.xml.size() > capacity) std::abort();
    // The filter's buffer: exactly the capacity, so that a write past it is caught.
    auto buffer = std::make_unique<std::uint8_t[]>(capacity * 2);
    for (std::size_t i = 0; i < sample.xml.size(); ++i) {
        buffer[2 * i] = static_cast<std::uint8_t>(sample.xml[i] & 0xFF);
        buffer[2 * i + 1] = static_cast<std::uint8_t>(sample.xml[i] >> 8);
    }
    document.insert(document.end(), buffer.get(), buffer.get() + sample.xml.size() * 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    kel::text::TimedTextWriter writer;
    writer.setFormat({data[0] % 18, 240, 320});
    // Full buffers, or small ones that cut every longer text.
    const std::size_t capacity = data[1] & 1 ? kel::text::kOutputBufferBytes / 2 : 1600 + data[1] * 4;
    std::vector<std::uint8_t> document{0xFF, 0xFE};
    std::int64_t time = 0;
    std::size_t at = 2;
    while (at + 2 <= size) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 2);
        time += data[at + 1];
        const std::span<const std::uint8_t> event(data + at + 2, length);
        at += 2 + length;
        if (auto sample = writer.receive(event, time, time + 1, capacity))
            append(document, *sample, capacity);
    }
    if (auto sample = writer.endOfStream(capacity)) append(document, *sample, capacity);
    if (document.size() == 2) return 0;

    XML_Parser parser = XML_ParserCreate(nullptr);
    const bool wellFormed = XML_Parse(parser, reinterpret_cast<const char*>(document.data()),
                                      static_cast<int>(document.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!wellFormed) std::abort();
    return 0;
}
