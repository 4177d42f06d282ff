#pragma once
// The part the image decoder and the animation filter share: a transform filter whose input
// format block names the screen, and whose output is one top-down 32-bit frame of that size
// per sample. It checks the output types, sizes the buffer, offers the output type, takes the
// screen from the input format (reconnecting a connected output with the new size) and copies
// a finished frame into an output sample.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "graph/TransformFilter.h"
#include "kelpicture/Picture.h"

namespace kel::video {

using kel::graph::HRESULT;

class CKELScreenFilter : public kel::graph::TransformFilter {
public:
    struct Screen {
        std::int32_t width = 320;
        std::int32_t height = 240;    // rows; frames are top-down
        bool pixelPositions = false;  // explicit positions in pixels, else per cent of the picture
    };

    // The input must be Video of this filter's subtype with a FORMAT_KelFrame block of 16 bytes.
    HRESULT CheckInputType(const kel::graph::MediaType& type) override;
    HRESULT CheckTransform(const kel::graph::MediaType& input, const kel::graph::MediaType& output) override;
    HRESULT DecideBufferSize(kel::graph::IMemAllocator* allocator,
                             kel::graph::ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    // Input: takes the screen size and position mode, and reconnects a connected output
    // with the new size.
    HRESULT SetMediaType(kel::graph::PIN_DIRECTION direction, const kel::graph::MediaType& type) override;

protected:
    CKELScreenFilter(const kel::base::CLSID& clsid, std::u16string name, const kel::base::GUID& inputSubtype,
                     kel::com::IUnknown* outer);

    // The input sample's data when both samples have a buffer; none otherwise.
    static std::optional<std::span<const std::uint8_t>> SampleData(kel::graph::IMediaSample* input,
                                                                   kel::graph::IMediaSample* output);
    // The frame into the output sample in the row order of the output type, with the input's
    // preroll mark; S_OK, or E_FAIL when it does not fit the sample.
    HRESULT DeliverFrame(const kel::picture::Picture& frame, kel::graph::IMediaSample* input,
                         kel::graph::IMediaSample* output);

    // Held by Transform and while the screen is read or changed.
    std::mutex m_lock;
    Screen m_screen;

private:
    const kel::base::GUID m_inputSubtype;
};

// The int32 field number `index` of a sample or format block; the caller checks its size.
std::int32_t readField(std::span<const std::uint8_t> bytes, std::size_t index);

// Where a side of `size` pixels starts on a screen side of `screen` pixels, by placement code:
// 0 leading edge, 1 centre, 2 trailing edge, 3 explicit position (pixels, or per cent of the
// side's own size); any other code gives the leading edge.
std::int64_t placeSide(std::int32_t placement, std::int64_t screen, std::int64_t size, std::int64_t position,
                       bool pixelPositions);

}  // namespace kel::video
