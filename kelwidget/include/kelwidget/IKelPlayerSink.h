#pragma once
// What a playback object reports to the player control.

#include <cstdint>

#include "com/Types.h"

namespace kel::widget {

using kel::com::HRESULT;

class IKelPlayerSink {
public:
    virtual ~IKelPlayerSink() = default;
    // Times in ms: the position shown (file time), the graph's own, the duration.
    virtual void onPosition(const std::int64_t& display, const std::int64_t& raw,
                            const std::int64_t& duration) = 0;
    virtual void onStarted() = 0;
    virtual void onStopped() = 0;
    // On the parser's streaming thread.
    virtual void onLedColor(bool on, std::uint32_t color) = 0;
    virtual void onVibrate(bool on, std::uint32_t mode) = 0;
    virtual void onEnded() = 0;
    // A stream aborted; the graph has been stopped.
    virtual void onError(HRESULT error) = 0;
};

}  // namespace kel::widget
