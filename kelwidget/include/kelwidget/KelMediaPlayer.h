#pragma once
// Playback of Kel-family content: the graph with kelfilters' parser configured for the
// screen and the enabled media, LED and vibration passed on to the sink, and graph time
// turned into file time for content that loops.

#include <memory>
#include <mutex>
#include <span>

#include "base/CriticalSection.h"
#include "com/ComPtr.h"
#include "kelfilters/KelInterfaces.h"
#include "kelwidget/IKelGraphHooks.h"
#include "kelwidget/KelLoopMap.h"
#include "kelwidget/KelPlayerBase.h"

namespace kel::widget {

class KelMediaPlayer : public KelPlayerBase, public IKelGraphHooks, public kel::filters::IKELCallback {
public:
    static constexpr std::int32_t kDefaultWidth = 320;
    static constexpr std::int32_t kDefaultHeight = 240;

    // clock: the graph's clock (tests); the system clock by default.
    explicit KelMediaPlayer(kel::com::ComPtr<kel::graph::IReferenceClock> clock = {});
    ~KelMediaPlayer();

    void setSink(IKelPlayerSink* sink) override { m_sink = sink; }
    void takeParsedContent(std::unique_ptr<kel::model::KelFile> file) override;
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
    bool lacksCharacterSet() override { return false; }
    HRESULT setCharacterSet(std::int32_t index) override;
    HRESULT getCharacterSet(std::int32_t* index) override;
    HRESULT getVolume(std::int32_t* volume) override;
    HRESULT setVolume(std::int32_t volume) override;

    void onPosition(std::int64_t position, std::int64_t duration) override;
    void onEnded() override;
    void onError(HRESULT error) override;
    HRESULT onGraphBuilt() override { return configureParser(); }
    HRESULT onGraphTeardown() override { return releaseParser(); }

    // The player owns its lifetime: no counting.
    HRESULT QueryInterface(const kel::com::IID& iid, void** object) override;
    kel::com::ULONG AddRef() override { return 2; }
    kel::com::ULONG Release() override { return 1; }
    HRESULT SetLEDColor(int iLEDON, unsigned long dwLEDColor) override;
    HRESULT SetVibrateMode(int iVibrateON, unsigned long dwVibrateMode) override;

private:
    HRESULT configureParser();
    HRESULT releaseParser();
    HRESULT parserInfo(kel::com::ComPtr<kel::filters::IKELInfo>& info);

    IKelPlayerSink* m_sink = nullptr;
    // Read on the dispatcher thread, replaced on the control's thread.
    kel::base::PlayerMutex m_loopMutex;
    std::unique_ptr<KelLoopMap> m_loopMap;
    // The caller's parse of the next open's bytes (control's thread only); during the open,
    // the model and the bytes handed on to the parser in place of its own parse.
    std::unique_ptr<kel::model::KelFile> m_parsed;
    std::unique_ptr<kel::model::KelFile> m_handed;
    bool m_handedTimesSet = false;  // m_handed's event times are set (by the loop map)
    std::span<const std::uint8_t> m_openBytes;
    std::int32_t m_width = kDefaultWidth;
    std::int32_t m_height = kDefaultHeight;
    std::u16string m_enabledMedia;
    std::int32_t m_size = 0;
    // Last, so that it goes first: its callbacks end before the rest goes.
    KelGraph m_graph;
};

}  // namespace kel::widget
