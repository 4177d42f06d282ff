#include "kelvideo/SvgPlayer.h"

#ifdef KEL_SVG_ENGINE
#include <cstring>
#include <vector>

#include "svg/SvgPlayer.h"
#endif

namespace kel::video {

#ifdef KEL_SVG_ENGINE

namespace {

// The engine's player behind the animation filter's interface. The engine hands out its frame
// as bytes; the filter reads 32-bit words, so the frame is copied into a buffer of words.
class EngineSvgPlayer final : public SvgPlayer {
public:
    bool LoadFromMemory(const std::uint8_t* bytes, std::size_t length, int sourceKind, std::int32_t width,
                        std::int32_t height) override {
        m_frame.clear();
        return m_player.LoadFromMemory(bytes, length, sourceKind, width, height);
    }

    bool RenderFrame(std::int32_t time, const std::uint32_t** frame, std::int32_t* width,
                     std::int32_t* height) override {
        const std::uint8_t* bytes = nullptr;
        int w = 0, h = 0;
        if (!m_player.RenderFrame(time, &bytes, &w, &h) || bytes == nullptr || w <= 0 || h <= 0) return false;
        const std::size_t words = std::size_t(w) * std::size_t(h);
        m_frame.resize(words);
        std::memcpy(m_frame.data(), bytes, words * sizeof(std::uint32_t));
        *frame = m_frame.data();
        *width = w;
        *height = h;
        return true;
    }

    void Close() override {
        m_player.Close();
        m_frame.clear();
        m_frame.shrink_to_fit();
    }

private:
    kel::svg::CSvgPlayer m_player;
    std::vector<std::uint32_t> m_frame;
};

}  // namespace

std::unique_ptr<SvgPlayer> createSvgPlayer() {
    return std::make_unique<EngineSvgPlayer>();
}

#else

// No SVG engine is built into this program: SVG content is skipped.
std::unique_ptr<SvgPlayer> createSvgPlayer() {
    return nullptr;
}

#endif

}  // namespace kel::video
