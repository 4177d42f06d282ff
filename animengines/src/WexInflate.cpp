#include "animengines/WexInflate.h"

#include <span>

#include "WexLock.h"
#include "animengines/Inflater.h"

namespace kel::animengines {
namespace {

constexpr int kMoreInput = 1;
constexpr int kDataError = -2;
constexpr int kNoStream = -4;

// Lives apart from the work buffer, which the PNG engine uses as its window: shared tables read
// before a PNG-coded object still hold for the RDH objects after it.
struct RdhState {
    Inflater inflater;
    std::uint8_t window[kInflateWindowSize];
    InflaterTables shared;
    InflaterTables none;  // no codes at all: a dynamic block before any shared tables fails
    bool haveShared = false;
    bool active = false;
};

RdhState g_rdh{};

int endStream(int result) {
    g_rdh.active = false;
    return result;
}

}  // namespace

int wex_inflate(WexInflateStream& stream) {
    WexEntry entry(WexEntry::Nested::Allow);
    RdhState& r = g_rdh;
    if (stream.continued == 0) {
        inflaterInit(r.inflater, r.window, InflateFormat::Zlib);
        inflaterUsePresetTables(r.inflater, r.haveShared ? &r.shared : &r.none);
        r.active = true;
        stream.continued = 1;
    } else if (!r.active) {
        return kNoStream;
    }
    inflaterSetInput(r.inflater, stream.nextIn, stream.availIn);
    for (;;) {
        const int result = inflaterNextByte(r.inflater);
        if (result >= 0) {
            // A byte beyond the image: the stream is longer than its object.
            if (stream.availOut == 0) return endStream(kDataError);
            *stream.nextOut++ = static_cast<std::uint8_t>(result);
            --stream.availOut;
            ++stream.totalOut;
            continue;
        }
        if (result == kInflateNeedInput) {
            stream.totalIn += stream.availIn;
            stream.nextIn += stream.availIn;
            stream.availIn = 0;
            return kMoreInput;
        }
        const auto unused = static_cast<std::uint32_t>(inflaterUnusedInput(r.inflater));
        const std::uint32_t used = stream.availIn > unused ? stream.availIn - unused : 0;
        stream.totalIn += used;
        stream.nextIn += used;
        stream.availIn -= used;
        if (result == kInflateEnd) return endStream(stream.availOut == 0 ? 0 : kDataError);
        return endStream(kDataError);
    }
}

int wex_inflate_tables(const std::uint8_t* definition, std::size_t size) {
    WexEntry entry(WexEntry::Nested::Allow);
    RdhState& r = g_rdh;
    if (definition == nullptr && size != 0) return kDataError;
    const int result = inflaterReadTables(r.shared, std::span<const std::uint8_t>(definition, size));
    r.haveShared = result == 0;
    return result == 0 ? 0 : result == -1 ? -1 : kDataError;
}

void wex_inflate_reset_tables() {
    WexEntry entry(WexEntry::Nested::Allow);
    g_rdh.haveShared = false;
    g_rdh.active = false;
}

}  // namespace kel::animengines
