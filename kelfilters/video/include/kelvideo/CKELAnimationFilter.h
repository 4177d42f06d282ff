#pragma once
// The animation filter: the parser's animation samples in, screen-size 32-bit frames out. A
// load sample puts a Wex stream or an SVG document into an engine adapter; each frame command
// renders one frame of it, placed on a transparent frame; the clear action gives a wholly
// transparent frame. A sample that cannot be shown ends the stream (end of stream downstream,
// E_FAIL). SVG content, while no SVG engine is built in, gives no frames and no failure.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "kelpicture/Picture.h"
#include "kelvideo/CKELAnimationEngine.h"
#include "kelvideo/CKELScreenFilter.h"
#include "kelvideo/SvgPlayer.h"

namespace kel::video {

using kel::base::HRESULT;

class CKELAnimationFilter final : public CKELScreenFilter {
public:
    using SvgPlayerFactory = std::function<std::unique_ptr<SvgPlayer>()>;

    explicit CKELAnimationFilter(kel::com::IUnknown* outer = nullptr);
    ~CKELAnimationFilter() override;
    static HRESULT CreateInstance(kel::com::IUnknown* outer, const kel::com::IID& iid,
                                  void** object) noexcept;

    // Streaming thread.
    HRESULT Transform(kel::graph::IMediaSample* input, kel::graph::IMediaSample* output) override;

    enum class Outcome {
        Frame,    // the frame to deliver
        NoFrame,  // nothing to deliver, the stream goes on
        Failed    // the stream ends here
    };
    // One sample's effect: the adapter it loads or uses, and the screen-size frame it gives.
    // Transform calls it under the filter lock; other callers keep to one thread.
    Outcome Process(std::span<const std::uint8_t> sample, kel::picture::Picture& frame);

    // Where SVG adapters get their player (createSvgPlayer unless told otherwise).
    void SetSvgPlayerFactory(SvgPlayerFactory factory);

private:
    Outcome Load(std::span<const std::uint8_t> sample);
    Outcome Render(std::span<const std::uint8_t> sample, kel::picture::Picture& frame);

    std::unique_ptr<CKELAnimationEngine> m_engine;
    SvgPlayerFactory m_svgPlayers = createSvgPlayer;
};

}  // namespace kel::video
