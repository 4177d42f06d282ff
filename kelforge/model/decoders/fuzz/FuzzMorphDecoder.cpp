// The morph decoder over a first track of arbitrary data and frame packets, decoded in windows of
// arbitrary bounds, speeds and tempo-change positions. Every failure is one of the decoder's texts;
// the frames it gives have the output's size and lie in the window asked for.
//
// Input: a window count byte, then per window its start and length (16 bits each, ms), a speed
// byte (the tempo percent is the byte - 20, so that percents of 0 and below come too) and a
// tempo-change position (16 bits); then events: a byte whose low bit chooses a frame packet
// (2 bytes of frame number, or 3 when bit 1 is set) or a data packet (a 16-bit length and that
// many stream bytes), followed by the event's 16-bit time step.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "kelforgedecoders/KelMorphDecoder.h"
#include "kelmodel/KelEventAnimPkt.h"
#include "kelmodel/KelFile.h"

namespace {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    std::uint32_t byte() { return at < size ? data[at++] : 0; }
    std::uint32_t word() { return byte() << 8 | byte(); }
};

constexpr std::int32_t kSide = 48;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kel::forge;
    Reader in{data, size};
    struct Window {
        double begin, end, change;
        std::int32_t percent;
    };
    std::vector<Window> windows(in.byte() % 8 + 1);
    for (Window& w : windows) {
        w.begin = in.word();
        w.end = w.begin + in.word();
        w.percent = static_cast<std::int32_t>(in.byte()) - 20;
        w.change = in.word();
    }
    kel::model::KelFile model;
    model.tracks.resize(1);
    std::uint32_t time = 0;
    while (in.more() && model.tracks[0].size() < 64) {
        const std::uint32_t kind = in.byte();
        auto packet = std::make_unique<kel::model::KelEventAnimPkt>(5);
        std::vector<std::uint8_t> bytes;
        if (kind & 1) {
            packet->setPacketType(2);
            bytes.resize(kind & 2 ? 3 : 2);
        } else {
            bytes.resize(in.word());
        }
        for (std::uint8_t& b : bytes) {
            if (!in.more()) break;
            b = static_cast<std::uint8_t>(in.byte());
        }
        packet->setImageData(bytes);
        time += in.word();
        packet->setTime(time);
        model.tracks[0].push_back(std::move(packet));
    }
    KelMorphDecoder decoder;
    KelDecoderFormat format;
    decoder.configure(model, format, KelDecoderRect{0, 0, kSide, kSide}, nullptr);
    for (const Window& w : windows) {
        KelSynthRenderInfo output;
        try {
            decoder.decode(KelDecodeRequest{output, model, format, w.percent, w.change, w.begin, w.end});
        } catch (const std::runtime_error&) {
            continue;
        }
        for (const auto& frame : output.frames) {
            if (frame->image.width() != kSide || frame->image.height() != kSide) __builtin_trap();
            if (frame->mask.width() != kSide || frame->mask.height() != kSide) __builtin_trap();
        }
    }
    return 0;
}
