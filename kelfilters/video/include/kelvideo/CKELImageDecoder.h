#pragma once
// The image decoder filter: the parser's picture samples in, one screen-size 32-bit frame
// out per picture (the picture opaque at its placement on a transparent frame) or per
// clear action (a wholly transparent frame). A picture that cannot be decoded gives the
// transparent frame and EC_STREAM_ERROR_STILLPLAYING; the stream goes on.

#include <cstdint>
#include <mutex>
#include <span>

#include "graph/TransformFilter.h"
#include "kelpicture/Picture.h"

namespace kel::filters {

using kel::graph::HRESULT;

class CKELImageDecoder final : public kel::graph::TransformFilter {
public:
    explicit CKELImageDecoder(kel::com::IUnknown* outer = nullptr);
    static HRESULT CreateInstance(kel::com::IUnknown* outer, const kel::com::IID& iid,
                                  void** object) noexcept;

    // Streaming thread.
    HRESULT Transform(kel::graph::IMediaSample* input, kel::graph::IMediaSample* output) override;
    HRESULT CheckInputType(const kel::graph::MediaType& type) override;
    HRESULT CheckTransform(const kel::graph::MediaType& input, const kel::graph::MediaType& output) override;
    HRESULT DecideBufferSize(kel::graph::IMemAllocator* allocator,
                             kel::graph::ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    // Input: takes the screen size and position mode, and reconnects a connected output
    // with the new size.
    HRESULT SetMediaType(kel::graph::PIN_DIRECTION direction, const kel::graph::MediaType& type) override;

    struct Screen {
        std::int32_t width = 320;
        std::int32_t height = 240;    // rows; frames are top-down
        bool pixelPositions = false;  // explicit positions in pixels, else per cent of the picture
    };
    enum class FrameKind {
        Picture,      // the placed picture
        Clear,        // transparent: the clear action
        None,         // no frame: another control action
        UnknownKind,  // no frame: neither a control nor a picture
        Undecodable   // transparent: a picture sample that gives no picture
    };
    // The frame a picture sample gives, screen.width x screen.height, top-down, into frame.
    static FrameKind MakeFrame(std::span<const std::uint8_t> sample, const Screen& screen,
                               kel::picture::Picture& frame);

private:
    std::mutex m_lock;
    Screen m_screen;
};

}  // namespace kel::filters
