/*
 * Plays an SVG document through an SvgPlayer. load hands the player a copy of the bytes, render
 * turns the player's frame for a given time into a top-down 32-bit picture with alpha, and
 * frameSize reports the size that load was asked for, even if a rendered frame differs.
 */
#include "kelvideo/CKELSvgAnimation.h"

#include <cstring>

#include "kelpicture/PictureHelpers.h"

namespace kel::video {

namespace {

// A document is loaded from a copy in memory.
constexpr int kSourceMemory = 2;

}  // namespace

CKELSvgAnimation::CKELSvgAnimation(std::unique_ptr<SvgPlayer> player) : m_player(std::move(player)) {}

CKELSvgAnimation::~CKELSvgAnimation() {
    if (m_player) m_player->Close();
}

bool CKELSvgAnimation::load(std::span<const std::uint8_t> bytes, std::int32_t width, std::int32_t height) {
    m_size = {width, height};
    // The player gets a pointer into this member, not into the caller's bytes.
    m_document.assign(bytes.begin(), bytes.end());
    if (!m_player) return false;
    return m_player->LoadFromMemory(m_document.data(), m_document.size(), kSourceMemory, width, height);
}

bool CKELSvgAnimation::render(std::int32_t time, kel::picture::Picture& image) {
    const std::uint32_t* frame = nullptr;
    std::int32_t width = 0, height = 0;
    if (!m_player || !m_player->RenderFrame(time, &frame, &width, &height) || frame == nullptr) return false;
    // Two positive 32-bit sides times 4 still fit in 64 unsigned bits, so the product cannot wrap
    // below the limit.
    if (width <= 0 || height <= 0 ||
        std::uint64_t(width) * std::uint64_t(height) * 4 > kel::picture::Picture::kMaxBytes)
        return false;
    if (!image.create(width, -height, {}, kel::picture::AlphaChannel::Yes)) return false;
    kel::picture::CopyBufferToBitmap(
        {reinterpret_cast<const std::uint8_t*>(frame), std::size_t(width) * std::size_t(height) * 4}, image);
    return true;
}

bool CKELSvgAnimation::frameSize(AnimationSize& size) {
    size = m_size;
    return true;
}

}  // namespace kel::video
