/*
 * Keeps at most one SVG player loaded from a memory buffer and reports its animation length. A new
 * open() first drops the previous document, a failed load ends in the same state as close(), and
 * duration() is 0 unless the engine is in one of two states.
 */
#include "kelconvert/SvgFrameSource.h"

#include "svg/SvgPlayer.h"

namespace kel::widget {

namespace {

// The engine's states in which a document can be rendered.
constexpr std::int32_t kStateReady = 7;
constexpr std::int32_t kStateFrame = 12;
// Documents are given to the engine from memory.
constexpr int kSourceMemory = 2;

}  // namespace

SvgFrameSource::SvgFrameSource() = default;

SvgFrameSource::~SvgFrameSource() {
    close();
}

bool SvgFrameSource::open(std::span<const std::uint8_t> bytes, std::int32_t width, std::int32_t height) {
    close();
    m_player = std::make_unique<kel::svg::CSvgPlayer>();
    m_open = m_player->LoadFromMemory(bytes.data(), bytes.size(), kSourceMemory, width, height);
    if (!m_open) {
        close();
        return false;
    }
    m_width = width;
    m_height = height;
    return true;
}

std::int32_t SvgFrameSource::duration() const {
    if (!m_open) return 0;
    const std::int32_t state = m_player->state();
    return state == kStateReady || state == kStateFrame ? m_player->duration() : 0;
}

void SvgFrameSource::close() {
    // Does nothing without a player, so open() and the destructor call it unconditionally.
    if (m_player) m_player->Close();
    m_player.reset();
    m_open = false;
    m_width = m_height = 0;
}

}  // namespace kel::widget
