#pragma once
// Playback of content other than Kel files: the graph alone.

#include "kelwidget/IKelGraphHooks.h"
#include "kelwidget/KelPlayerBase.h"

namespace kel::widget {

class KelSimplePlayer : public KelPlayerBase, public IKelGraphHooks {
public:
    // clock: the graph's clock (tests); the system clock by default.
    explicit KelSimplePlayer(kel::com::ComPtr<kel::graph::IReferenceClock> clock = {});
    ~KelSimplePlayer() override;

    void setSink(IKelPlayerSink* sink) override { m_sink = sink; }
    HRESULT open(std::span<const std::uint8_t> bytes, std::int32_t width, std::int32_t height,
                 const std::u16string& enabledMedia) override;
    HRESULT setVideoWindow(kel::graph::OAHWND owner, const VideoRect& rect) override;
    HRESULT getInfo(KelContentInfo& info) override;
    HRESULT run() override;
    HRESULT pause() override;
    HRESULT stop() override;
    HRESULT getState(std::int32_t* state) override;
    bool cannotSeek() override;
    HRESULT seek(std::int64_t ms) override;
    HRESULT getDuration(std::int64_t* ms) override;
    HRESULT getPosition(std::int64_t* ms) override;
    bool lacksCharacterSet() override { return true; }
    HRESULT setCharacterSet(std::int32_t index) override;
    HRESULT getCharacterSet(std::int32_t* index) override;
    HRESULT getVolume(std::int32_t* volume) override;
    HRESULT setVolume(std::int32_t volume) override;

    void onPosition(std::int64_t position, std::int64_t duration) override;
    void onEnded() override;
    void onError(HRESULT error) override;
    HRESULT onGraphBuilt() override { return 0; }
    HRESULT onGraphTeardown() override { return 0; }

private:
    IKelPlayerSink* m_sink = nullptr;
    std::int32_t m_size = 0;
    // Last, so that it goes first: its callbacks end before the rest goes.
    KelGraph m_graph;
};

}  // namespace kel::widget
