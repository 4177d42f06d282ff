// Runs the image decoder's Transform, without a graph, over a screen format block and a
// picture sample: the first byte picks the screen size, the next three the block's position
// mode, the rest is the sample. Whatever the sample holds, the frame stays inside the output
// buffer and is either a whole frame or none.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "HeapSample.h"
#include "com/ComPtr.h"
#include "graph/Guids.h"
#include "kelfilters/KelFilterIds.h"
#include "kelvideo/CKELImageDecoder.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kel::filters;
    using namespace kel::video;
    if (size < 4) return 0;
    const std::int32_t width = 1 + data[0] % 64, height = 1 + (data[0] >> 2) % 48;
    const std::int32_t block[4] = {width, data[1] & 1 ? -height : height, data[2], data[3]};
    std::vector<std::uint8_t> format(sizeof block);
    std::memcpy(format.data(), block, sizeof block);
    const kel::graph::MediaType type(kel::graph::MEDIATYPE_Video, MEDIASUBTYPE_KelImage, FORMAT_KelFrame,
                                     format);

    auto* decoder = new CKELImageDecoder();
    decoder->NonDelegatingAddRef();
    const auto owner = kel::com::ComPtr<CKELImageDecoder>::adopt(decoder);
    check(decoder->CheckInputType(type) == kel::base::S_OK);
    decoder->SetMediaType(kel::graph::PINDIR_INPUT, type);

    keltest::HeapSample input(size - 4);
    kel::graph::BYTE* in = nullptr;
    input.GetPointer(&in);
    if (size > 4) std::memcpy(in, data + 4, size - 4);
    input.SetActualDataLength(static_cast<kel::graph::LONG>(size - 4));
    const std::size_t frameBytes = std::size_t(width) * height * 4;
    keltest::HeapSample output(frameBytes);
    const kel::graph::LONG untouched = output.actualLength();
    const kel::graph::HRESULT hr = decoder->Transform(&input, &output);
    check(output.actualLength() ==
          (hr == kel::base::S_OK ? static_cast<kel::graph::LONG>(frameBytes) : untouched));
    return 0;
}
