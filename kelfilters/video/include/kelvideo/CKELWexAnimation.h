#pragma once
// The Wex adapter of the animation filter: it loads a Wex stream into the Wex engine, with
// buffers of its own, and renders frames as 32-bit pictures through the stream's colours.
//
// The engine holds one stream per process. Every use of it by an adapter happens under one
// process-wide lock, taken before the engine's own; an adapter whose stream another adapter
// has since loaded loads its own again before it renders. Adapter state is touched only under
// that lock (the engine's events for an adapter may arrive on another adapter's thread).

#include <cstdint>
#include <memory>
#include <vector>

#include "animengines/EngineProtocol.h"
#include "animengines/WexEngine.h"
#include "kelvideo/CKELAnimationEngine.h"

namespace kel::video {

class CKELWexAnimation final : public CKELAnimationEngine {
public:
    static constexpr std::size_t kObjectBufferBytes = 0x40000;
    static constexpr std::size_t kWorkBufferBytes = 0x8000;

    CKELWexAnimation();
    ~CKELWexAnimation() override;
    CKELWexAnimation(const CKELWexAnimation&) = delete;
    CKELWexAnimation& operator=(const CKELWexAnimation&) = delete;

    bool load(std::span<const std::uint8_t> bytes, std::int32_t width, std::int32_t height) override;
    bool stop() override;
    bool render(std::int32_t frame, kel::picture::Picture& image) override;
    // The size of the stream's screen record (0 x 0 without one); false without the "WEX" magic.
    bool frameSize(AnimationSize& size) override;

private:
    static void onEvent(unsigned kind, kel::animengines::EngineHandle handle, void* data);
    // With the process-wide lock held.
    bool stopLocked();
    bool frameSizeLocked(AnimationSize& size) const;
    bool loadLocked();
    bool pump(unsigned until);
    void detachLocked();

    std::unique_ptr<std::uint8_t[]> m_objects;
    std::unique_ptr<std::uint8_t[]> m_work;
    std::vector<std::uint8_t> m_bytes;
    AnimationSize m_size;
    bool m_loaded = false;       // the stream loaded once, so it can be loaded again
    bool m_engineHolds = false;  // the engine may still call us back

    // The engine's last event, its continuation and what it reported.
    unsigned m_state = 0;
    kel::animengines::EngineResumePoint m_next{};
    std::uint32_t m_runId = 0;
    bool m_outside = false;  // it asked for bytes beyond the stream
    kel::animengines::WexRenderEntry m_render{};
    unsigned m_depth = 0;
    std::vector<std::uint8_t> m_palette;
    std::vector<std::uint16_t> m_transparent;
};

}  // namespace kel::video
