#include "WexRenderer.h"

#include <algorithm>
#include <cstring>

namespace kel::anim {
namespace {

enum CommandTag : std::uint8_t {
    kPlaceObject = 0,
    kFillOutside = 19,
    kInvertFrame = 20,
};

constexpr std::uint32_t kRecordHead = 5;  // tag, 16-bit length, background colour, command count

struct FrameRun {
    WexFrameTarget target;
    const std::uint8_t* record = nullptr;
    std::uint32_t end = 0;       // end of the payload in the record
    std::uint32_t position = 0;  // next command
    std::uint32_t count = 0;
    std::uint32_t index = 0;
};

FrameRun g_frame;

std::uint32_t frameBytes(const WexFrameTarget& t) {
    return wexRowBytes(t.width, t.depth) * t.height;
}

// The byte that holds `colour` in every pixel at the frame's depth.
std::uint8_t replicate(unsigned colour, std::uint32_t depth) {
    switch (depth) {
        case 1:
            return colour != 0 ? 0xff : 0x00;
        case 2:
            return colour == 0 ? 0x00 : colour == 1 ? 0x55 : colour == 2 ? 0xaa : 0xff;
        case 4:
            return static_cast<std::uint8_t>((colour & 15u) * 17);
        default:
            return static_cast<std::uint8_t>(colour);
    }
}

void setPixel(const WexFrameTarget& t, std::uint32_t x, std::uint32_t y, std::uint8_t fill) {
    const std::uint32_t bit = x * t.depth;
    std::uint8_t& byte = t.frame[std::uint64_t{y} * wexRowBytes(t.width, t.depth) + bit / 8];
    const auto mask = static_cast<std::uint8_t>(((1u << t.depth) - 1) << (8 - t.depth - bit % 8));
    byte = static_cast<std::uint8_t>((byte & ~mask) | (fill & mask));
}

// Every frame pixel outside the rectangle takes the colour; a rectangle without inside changes nothing.
void fillOutside(const WexFrameTarget& t, const std::uint8_t* args) {
    if (t.width == 0 || t.height == 0) return;
    const std::uint32_t x0 = std::min<std::uint32_t>(args[0], t.width - 1);
    const std::uint32_t y0 = std::min<std::uint32_t>(args[1], t.height - 1);
    const std::uint32_t x1 = std::min<std::uint32_t>(args[2], t.width - 1);
    const std::uint32_t y1 = std::min<std::uint32_t>(args[3], t.height - 1);
    if (x0 >= x1 || y0 >= y1) return;
    const std::uint8_t fill = replicate(args[4], t.depth);
    for (std::uint32_t y = 0; y < t.height; ++y) {
        const bool rowInside = y >= y0 && y <= y1;
        for (std::uint32_t x = 0; x < t.width; ++x) {
            if (rowInside && x >= x0 && x <= x1) continue;
            setPixel(t, x, y, fill);
        }
    }
}

void invertFrame(const WexFrameTarget& t) {
    const std::uint32_t bytes = frameBytes(t);
    for (std::uint32_t i = 0; i < bytes; ++i) t.frame[i] = static_cast<std::uint8_t>(~t.frame[i]);
}

}  // namespace

int wex_start_frame(const std::uint8_t* frameRecord, std::uint32_t recordSize, const WexFrameTarget& target) {
    FrameRun& f = g_frame;
    f = FrameRun{};
    if (frameRecord == nullptr || recordSize < kRecordHead || frameRecord[0] != 6) return -1;
    const std::uint32_t end = 3 + ((std::uint32_t{frameRecord[1]} << 8) | frameRecord[2]);
    if (end > recordSize) return -1;
    const std::uint32_t depth = target.depth;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return -1;
    if (target.frame == nullptr) return -1;
    f.target = target;
    f.record = frameRecord;
    f.end = end;
    f.position = kRecordHead;
    f.count = frameRecord[4];
    std::memset(target.frame, replicate(frameRecord[3], depth), frameBytes(target));
    return 0;
}

int wex_run_command() {
    FrameRun& f = g_frame;
    if (f.record == nullptr) return -1;
    if (f.index == f.count) return 0;
    // Every command, with its bytes, lies within the record.
    if (f.position + 2 > f.end) return -1;
    const std::uint8_t tag = f.record[f.position];
    const std::uint32_t length = f.record[f.position + 1];
    const std::uint8_t* args = f.record + f.position + 2;
    if (f.position + 2 + length > f.end) return -1;
    switch (tag) {
        case kFillOutside:
            if (length < 5) return -1;
            fillOutside(f.target, args);
            break;
        case kInvertFrame:
            invertFrame(f.target);
            break;
        case kPlaceObject:
            if (length < 1 || args[0] > 127) return -1;
            break;
        default:
            break;
    }
    f.position += 2 + length;
    ++f.index;
    return static_cast<int>(std::max<std::uint32_t>(1, f.target.width * f.target.height));
}

}  // namespace kel::anim
