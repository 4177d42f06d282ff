#pragma once
// One opened content's playback: a media graph and what the control asks of it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "com/Types.h"
#include "graph/GraphControl.h"
#include "kelwidget/IKelPlayerSink.h"
#include "kelwidget/KelGraph.h"

namespace kel::model {
class KelFile;
}

namespace kel::widget {

struct KelContentInfo {
    std::u16string length;
    std::u16string title;
    std::u16string author;
    std::u16string copyright;
    std::u16string synth;
};

class KelPlayerBase {
public:
    virtual ~KelPlayerBase() = default;
    virtual void setSink(IKelPlayerSink* sink) = 0;
    // The Kel model of the bytes the next open gets, parsed by the caller, so that the
    // player need not parse them again; a player that reads no model drops it.
    virtual void takeParsedContent(std::unique_ptr<kel::model::KelFile> file);
    virtual HRESULT open(std::span<const std::uint8_t> bytes, std::int32_t width, std::int32_t height,
                         const std::u16string& enabledMedia) = 0;
    virtual HRESULT setVideoWindow(kel::graph::OAHWND owner, const VideoRect& rect) = 0;
    virtual HRESULT getInfo(KelContentInfo& info) = 0;
    virtual HRESULT run() = 0;
    virtual HRESULT pause() = 0;
    virtual HRESULT stop() = 0;
    virtual HRESULT getState(std::int32_t* state) = 0;
    virtual bool cannotSeek() = 0;
    virtual HRESULT seek(std::int64_t ms) = 0;
    virtual HRESULT getDuration(std::int64_t* ms) = 0;
    virtual HRESULT getPosition(std::int64_t* ms) = 0;
    virtual bool lacksCharacterSet() = 0;
    virtual HRESULT setCharacterSet(std::int32_t index) = 0;
    virtual HRESULT getCharacterSet(std::int32_t* index) = 0;
    virtual HRESULT getVolume(std::int32_t* volume) = 0;
    virtual HRESULT setVolume(std::int32_t volume) = 0;

    // "%01d:%02d:%02d.%03d (%d bytes)" of the duration's low 32 bits.
    static std::u16string lengthText(std::int64_t durationMs, std::int32_t bytes);
};

}  // namespace kel::widget
