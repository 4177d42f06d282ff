#pragma once
// What a KelGraph reports to the playback object that owns it.

#include <cstdint>

#include "com/Types.h"

namespace kel::widget {

using kel::com::HRESULT;

inline constexpr std::int64_t kInfiniteDuration = 0x7FFFFFFFFFFFFFFF;

class IKelGraphHooks {
public:
    virtual ~IKelGraphHooks() = default;
    // On the graph's dispatcher thread; times in ms.
    virtual void onPosition(std::int64_t position, std::int64_t duration) = 0;
    // On the dispatcher thread, after the last position.
    virtual void onEnded() = 0;
    // On the dispatcher thread when a stream aborts: the graph stops with this error.
    virtual void onError(HRESULT error) = 0;
    // While the graph is built, before the file is rendered; a failure fails the open.
    virtual HRESULT onGraphBuilt() = 0;
    // When the graph is torn down, before its interfaces are released.
    virtual HRESULT onGraphTeardown() = 0;
};

}  // namespace kel::widget
