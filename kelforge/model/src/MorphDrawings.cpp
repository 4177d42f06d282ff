#include "kelforge/MorphDrawings.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "kelforgedecoders/KelMorphDecoder.h"

namespace kel::forge {

struct MorphDrawings::State {
    struct Entry {
        std::vector<std::uint8_t> stream;
        std::weak_ptr<const Drawing> drawing;
        const Drawing* raw = nullptr;
    };

    explicit State(std::uint64_t limit) : pixelLimit(limit) {}

    static std::size_t hashOf(std::span<const std::uint8_t> stream) {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()));
    }

    const std::uint64_t pixelLimit;
    mutable std::mutex mutex;
    std::uint64_t pixelsHeld = 0;
    std::unordered_multimap<std::size_t, Entry> entries;
};

MorphDrawings::MorphDrawings(std::uint64_t pixelLimit) : m_state(std::make_shared<State>(pixelLimit)) {}

MorphDrawings::~MorphDrawings() = default;

MorphDrawings& MorphDrawings::shared() {
    // Never destroyed: animations held by static objects may outlive any order of destruction.
    static MorphDrawings* const drawings = new MorphDrawings();
    return *drawings;
}

std::shared_ptr<const MorphDrawings::Drawing> MorphDrawings::draw(std::span<const std::uint8_t> stream) {
    const std::size_t hash = State::hashOf(stream);
    const auto heldFor = [&]() -> std::shared_ptr<const Drawing> {
        const auto [first, last] = m_state->entries.equal_range(hash);
        for (auto it = first; it != last; ++it)
            if (std::ranges::equal(it->second.stream, stream))
                if (auto drawing = it->second.drawing.lock()) return drawing;
        return nullptr;
    };
    std::uint64_t allowance = 0;
    {
        const std::lock_guard lock(m_state->mutex);
        if (auto drawing = heldFor()) return drawing;
        allowance = m_state->pixelLimit - std::min(m_state->pixelLimit, m_state->pixelsHeld);
    }

    // Drawn outside the lock: the decoder takes its time, and the engine has a lock of its own.
    auto drawing = std::make_unique<Drawing>();
    KelMorphDecoder decoder;
    const std::vector<std::uint8_t> bytes(stream.begin(), stream.end());
    const std::array<std::uint32_t, 3> header =
        decoder.renderAllFrames(bytes, KelDecoderRect{0, 0, 255, 255}, drawing->frames, allowance);
    drawing->interval = header[1] >> 16;
    for (const imagecodec::KelImage& frame : drawing->frames)
        drawing->pixels += std::uint64_t{frame.width()} * frame.height();

    // The drawing gives its pixels back when its last user lets it go; one that never joined the
    // drawings held (drawn twice at once, or past the limit) gives nothing back.
    const std::weak_ptr<State> state = m_state;
    const auto release = [state, hash](const Drawing* gone) {
        if (const std::shared_ptr<State> s = state.lock()) {
            const std::lock_guard lock(s->mutex);
            const auto [first, last] = s->entries.equal_range(hash);
            for (auto it = first; it != last; ++it)
                if (it->second.raw == gone) {
                    s->pixelsHeld -= gone->pixels;
                    s->entries.erase(it);
                    break;
                }
        }
        delete gone;
    };
    const Drawing* raw = drawing.get();
    // Made before the lock is taken, and so let go after it is given back.
    std::shared_ptr<const Drawing> made(drawing.release(), release);

    const std::lock_guard lock(m_state->mutex);
    // Another thread may have drawn the same stream meanwhile, or other streams up to the limit.
    if (auto held = heldFor()) return held;
    if (m_state->pixelsHeld + raw->pixels > m_state->pixelLimit)
        throw std::runtime_error(KelMorphDecoder::kPastAllowance);
    m_state->entries.emplace(hash, State::Entry{bytes, made, raw});
    m_state->pixelsHeld += raw->pixels;
    return made;
}

std::uint64_t MorphDrawings::pixelsHeld() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->pixelsHeld;
}

std::size_t MorphDrawings::drawingsHeld() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->entries.size();
}

}  // namespace kel::forge
