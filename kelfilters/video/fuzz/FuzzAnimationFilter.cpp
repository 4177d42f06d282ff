// Runs the animation filter's Transform, without a graph, over a screen format block and a run
// of samples: the first byte picks the screen size, the second the position mode, then each
// sample is a 16-bit little-endian length and that many bytes. Whatever the samples hold, each
// frame stays inside its output buffer and is either a whole frame or none, and the stream
// either goes on or ends with E_FAIL.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "HeapSample.h"
#include "com/ComPtr.h"
#include "graph/Guids.h"
#include "kelfilters/KelFilterIds.h"
#include "kelvideo/CKELAnimationFilter.h"

namespace {

constexpr int kMaxSamples = 8;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kel::filters;
    using namespace kel::video;
    if (size < 2) return 0;
    const std::int32_t width = 1 + data[0] % 64, height = 1 + (data[0] >> 2) % 48;
    const std::int32_t block[4] = {width, data[1] & 2 ? -height : height, data[1] & 1, 0};
    std::vector<std::uint8_t> format(sizeof block);
    std::memcpy(format.data(), block, sizeof block);
    const kel::graph::MediaType type(kel::graph::MEDIATYPE_Video, MEDIASUBTYPE_KelAnimation, FORMAT_KelFrame,
                                     format);

    auto* filter = new CKELAnimationFilter();
    filter->NonDelegatingAddRef();
    const auto owner = kel::com::ComPtr<CKELAnimationFilter>::adopt(filter);
    check(filter->CheckInputType(type) == kel::base::S_OK);
    filter->SetMediaType(kel::graph::PINDIR_INPUT, type);

    std::size_t at = 2;
    for (int n = 0; n < kMaxSamples && at + 2 <= size; ++n) {
        const std::size_t length =
            std::min<std::size_t>(data[at] | std::size_t{data[at + 1]} << 8, size - at - 2);
        at += 2;
        keltest::HeapSample input(length);
        kel::graph::BYTE* in = nullptr;
        input.GetPointer(&in);
        if (length > 0) std::memcpy(in, data + at, length);
        input.SetActualDataLength(static_cast<kel::graph::LONG>(length));
        at += length;
        const std::size_t frameBytes = std::size_t(width) * height * 4;
        keltest::HeapSample output(frameBytes);
        const kel::graph::LONG untouched = output.actualLength();
        const kel::graph::HRESULT hr = filter->Transform(&input, &output);
        check(hr == kel::base::S_OK || hr == kel::base::S_FALSE || hr == kel::base::E_FAIL);
        check(output.actualLength() ==
              (hr == kel::base::S_OK ? static_cast<kel::graph::LONG>(frameBytes) : untouched));
        if (hr == kel::base::E_FAIL) break;
    }
    return 0;
}
