#pragma once
// The image decoder filter: the parser's picture samples in, one screen-size 32-bit frame
// out per picture (the picture opaque at its placement on a transparent frame) or per
// clear action (a wholly transparent frame). A picture that cannot be decoded gives the
// transparent frame and EC_STREAM_ERROR_STILLPLAYING; the stream goes on.

#include <cstdint>
#include <span>

#include "kelpicture/Picture.h"
#include "kelvideo/CKELScreenFilter.h"

namespace kel::video {

using kel::base::HRESULT;

class CKELImageDecoder final : public CKELScreenFilter {
public:
    explicit CKELImageDecoder(kel::com::IUnknown* outer = nullptr);
    static HRESULT CreateInstance(kel::com::IUnknown* outer, const kel::com::IID& iid,
                                  void** object) noexcept;

    // Streaming thread.
    HRESULT Transform(kel::graph::IMediaSample* input, kel::graph::IMediaSample* output) override;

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
};

}  // namespace kel::video
