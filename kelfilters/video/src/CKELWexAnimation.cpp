#include "kelvideo/CKELWexAnimation.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "animengines/WexClientLock.h"
#include "animengines/WexRecords.h"
#include "kelvideo/AnimationFrames.h"

namespace kel::video {

using namespace kel::animengines;

namespace {

constexpr std::uint8_t kMagic[4] = {'W', 'E', 'X', 0};
constexpr std::int32_t kMaxDepth = 8;
// The state while a request of ours is out and no event has come yet.
constexpr unsigned kRunning = 0x100;

// Taken before the engine's own lock around every use of the engine by an adapter: the lock of
// all the engine's clients in the process (the content converter runs it too).
WexClientMutex& g_engineLock = wexClientLock();
// The adapter whose stream the engine holds, loaded and ready to render.
CKELWexAnimation* g_engineClient = nullptr;

}  // namespace

CKELWexAnimation::CKELWexAnimation()
    : m_objects(std::make_unique<std::uint8_t[]>(kObjectBufferBytes)),
      m_work(std::make_unique<std::uint8_t[]>(kWorkBufferBytes)) {}

CKELWexAnimation::~CKELWexAnimation() {
    std::lock_guard lock(g_engineLock);
    detachLocked();
}

void CKELWexAnimation::detachLocked() {
    if (g_engineClient == this) g_engineClient = nullptr;
    if (!m_engineHolds) return;
    // The engine lets go of our callback and buffers: its client, us, hears the abort.
    wex_engine_init(WexConfig{0, 0, kMaxDepth, nullptr, nullptr}, nullptr, 0, nullptr, 0);
    m_engineHolds = false;
}

void CKELWexAnimation::onEvent(unsigned kind, EngineHandle handle, void* data) {
    auto& self = *reinterpret_cast<CKELWexAnimation*>(handle);
    self.m_state = kind;
    switch (kind) {
        case WEX_KEL_GET_DATA: {
            const auto& request = *static_cast<const EngineDataRequest*>(data);
            if (request.offset > self.m_bytes.size()) {
                self.m_outside = true;
                return;
            }
            // Bytes past the end of the stream stay as the engine cleared them.
            const std::size_t count =
                std::min<std::size_t>(request.count, self.m_bytes.size() - request.offset);
            if (count > 0) std::memcpy(request.buffer, self.m_bytes.data() + request.offset, count);
            if (request.continuation != nullptr) {
                self.m_next = {request.continuation, request.runId};
                self.m_runId = request.runId;
            }
            return;
        }
        case WEX_KEL_YIELD:
            self.m_next = *static_cast<const EngineResumePoint*>(data);
            self.m_runId = self.m_next.runId;
            return;
        case WEX_KEL_HEADER: {
            const auto& info = *static_cast<const WexHeaderInfo*>(data);
            self.m_depth = info.bitsPerPixel;
            self.m_palette.clear();
            if (info.palette != nullptr)
                self.m_palette.assign(info.palette,
                                      info.palette + 3 * std::min<std::uint32_t>(info.paletteEntries, 256));
            self.m_transparent.clear();
            if (info.transparentEntries != nullptr) {
                // Entries of two bytes, big-endian, within the engine's 40 bytes of them.
                const std::uint32_t count = std::min<std::uint32_t>(info.transparentCount, 20);
                for (std::uint32_t i = 0; i < count; ++i) {
                    const std::uint8_t* entry = info.transparentEntries + 2 * i;
                    self.m_transparent.push_back(static_cast<std::uint16_t>(entry[0] << 8 | entry[1]));
                }
            }
            return;
        }
        case WEX_KEL_LOADED:
            self.m_render = *static_cast<const WexRenderEntry*>(data);
            self.m_runId = self.m_render.runId;
            self.m_next = {};
            return;
        case WEX_KEL_FRAME:
            self.m_next = {};
            return;
        default:  // failure or abort: the engine has let go of us
            self.m_next = {};
            self.m_engineHolds = false;
            if (g_engineClient == &self) g_engineClient = nullptr;
            return;
    }
}

bool CKELWexAnimation::pump(unsigned until) {
    while (m_state != until) {
        if (m_state == WEX_KEL_FAIL || m_state == WEX_KEL_ABORT || m_outside ||
            m_next.continuation == nullptr)
            return false;
        const EngineResumePoint next = m_next;
        m_next = {};
        next.continuation(next.runId);
    }
    return true;
}

bool CKELWexAnimation::stopLocked() {
    if (!m_engineHolds) return true;
    wex_engine_stop();
    m_state = kRunning;
    wex_engine_run(m_runId);
    if (m_engineHolds) detachLocked();
    return m_state != WEX_KEL_FAIL;
}

bool CKELWexAnimation::stop() {
    std::lock_guard lock(g_engineLock);
    return stopLocked();
}

bool CKELWexAnimation::frameSize(AnimationSize& size) {
    std::lock_guard lock(g_engineLock);
    return frameSizeLocked(size);
}

bool CKELWexAnimation::frameSizeLocked(AnimationSize& size) const {
    size = {};
    if (m_bytes.size() < sizeof kMagic || std::memcmp(m_bytes.data(), kMagic, sizeof kMagic) != 0)
        return false;
    const WexFrameSize found = wexFrameSize(m_bytes);
    size = {static_cast<std::int32_t>(found.width), static_cast<std::int32_t>(found.height)};
    return true;
}

bool CKELWexAnimation::loadLocked() {
    // Whoever the engine served before hears the abort here.
    wex_engine_init(WexConfig{m_size.width, m_size.height, kMaxDepth, nullptr, nullptr}, m_objects.get(),
                    kObjectBufferBytes, m_work.get(), kWorkBufferBytes);
    m_state = kRunning;
    m_next = {};
    m_outside = false;
    m_depth = 0;
    m_engineHolds = true;
    wex_engine_decode(reinterpret_cast<EngineHandle>(this), onEvent);
    if (!pump(WEX_KEL_LOADED)) {
        detachLocked();
        return false;
    }
    g_engineClient = this;
    return true;
}

bool CKELWexAnimation::load(std::span<const std::uint8_t> bytes, std::int32_t width, std::int32_t height) {
    std::lock_guard lock(g_engineLock);
    m_loaded = false;
    if (!stopLocked()) return false;
    m_bytes.assign(bytes.begin(), bytes.end());
    if (!frameSizeLocked(m_size)) return false;
    m_loaded = loadLocked();
    return m_loaded;
}

bool CKELWexAnimation::render(std::int32_t frame, kel::picture::Picture& image) {
    std::lock_guard lock(g_engineLock);
    if (!m_loaded) return false;
    if (g_engineClient != this && !loadLocked()) return false;
    const std::size_t pixels = std::size_t(m_size.width) * std::size_t(m_size.height);
    // Room for the frame at any depth the engine draws (at most 8 bits of index a pixel).
    std::vector<std::uint8_t> indices(std::max<std::size_t>(pixels * 4, 1));
    m_state = kRunning;
    m_next = {};
    m_render.render(static_cast<std::uint32_t>(frame), indices.data(), m_render.runId);
    if (!pump(WEX_KEL_FRAME)) {
        if (m_engineHolds) detachLocked();
        return false;
    }
    const std::optional<ColourTable> colours = wexColourTable(m_depth, m_palette, m_transparent);
    if (!colours) return false;
    if (pixels == 0) {
        image.destroy();
        return true;
    }
    if (!image.create(m_size.width, -m_size.height, {}, kel::picture::AlphaChannel::Yes)) return false;
    expandIndices(indices, m_depth, *colours, image);
    return true;
}

}  // namespace kel::video
