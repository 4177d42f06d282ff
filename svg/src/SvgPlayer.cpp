/*
 * Hosts the engine for one document held in memory. The engine works in steps: it reports through
 * HostCallback, which records the last notification and the next step in a Session, and pump runs
 * those steps until the document is ready. LoadFromMemory must succeed before RenderFrame or
 * PressKey can do anything; it opens the document once for use and once more on a temporary
 * session to measure its duration. Both sessions draw on the same counted heap, whose limit
 * ArenaGrow enforces and whose leftovers Close frees.
 */
#include "svg/SvgPlayer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "SvgArena.h"
#include "SvgDump.h"
#include "SvgInstance.h"

namespace kel::svg {

namespace {

// Host blocks carry their size in front so that the heap count can be given back.
constexpr std::size_t kHeapPrefix = 16;

}  // namespace

CSvgPlayer::CSvgPlayer(SvgPlayerSettings settings) : m_settings(settings) {}

CSvgPlayer::~CSvgPlayer() {
    Close();
}

void* CSvgPlayer::ArenaGrow(void* user, std::size_t bytes) {
    auto* player = static_cast<CSvgPlayer*>(user);
    // Subtracting from the limit avoids an overflowing sum. With a limit of 100 and 70 in use, a
    // request for 40 fails because 70 > 60. The prefix is not counted.
    if (bytes > player->m_settings.maxHeapBytes ||
        player->m_heapBytes > player->m_settings.maxHeapBytes - bytes)
        return nullptr;
    auto* block = static_cast<std::uint8_t*>(std::malloc(bytes + kHeapPrefix));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    // Inserting into the set can throw. The exception must not pass through the engine that called
    // us, so it becomes a null result like the other failures, with the block freed and the count
    // untouched.
    try {
        player->m_heapBlocks.insert(block + kHeapPrefix);
    } catch (const std::bad_alloc&) {
        std::free(block);
        return nullptr;
    }
    player->m_heapBytes += bytes;
    return block + kHeapPrefix;
}

void CSvgPlayer::ArenaRelease(void* user, void* block) {
    auto* player = static_cast<CSvgPlayer*>(user);
    // Erasing first means that a block which is not ours, or was already released, is ignored
    // before its prefix is read.
    if (block == nullptr || player->m_heapBlocks.erase(block) == 0) return;
    auto* start = static_cast<std::uint8_t*>(block) - kHeapPrefix;
    std::size_t bytes;
    std::memcpy(&bytes, start, sizeof bytes);
    player->m_heapBytes -= bytes;
    std::free(start);
}

// Only records what pump and the public methods need later. Steps are stored here and run by pump,
// so they do not nest inside the callback.
void CSvgPlayer::HostCallback(std::int32_t type, void* user, void* data) {
    auto* session = static_cast<Session*>(user);
    session->last = type;
    const std::vector<std::uint8_t>& document = session->player->m_document;
    switch (type) {
        case SVG_NOTIFY_DOCUMENT_LENGTH:
            if (data != nullptr)
                *static_cast<std::uint32_t*>(data) = static_cast<std::uint32_t>(document.size());
            break;
        case SVG_NOTIFY_DATA_REQUEST: {
            auto* feed = static_cast<SvgFeed*>(data);
            session->continuation = feed->continuation.function;
            session->continuationArgument = feed->continuation.argument;
            // Copies what is left, at most one chunk: at offset 8192 of a 10000-byte document with
            // a chunk of 4096, 1808 bytes. At or past the end nothing is copied.
            if (feed->offset < document.size()) {
                std::size_t bytes = document.size() - feed->offset;
                if (feed->chunk < bytes) bytes = feed->chunk;
                std::memcpy(feed->data, document.data() + feed->offset, bytes);
            }
            break;
        }
        case SVG_NOTIFY_YIELD: {
            auto* next = static_cast<SvgContinuation*>(data);
            session->continuation = next->function;
            session->continuationArgument = next->argument;
            break;
        }
        case SVG_NOTIFY_DOCUMENT_INFO: {
            auto* info = static_cast<SvgDocumentInfo*>(data);
            session->width = info->width;
            session->height = info->height;
            // Bounded by the array size, so a title that fills it without a terminator is still
            // read correctly.
            session->title.assign(info->title, strnlen(info->title, sizeof info->title));
            break;
        }
        case SVG_NOTIFY_FRAME_READY: {
            auto* ready = static_cast<SvgFrameReady*>(data);
            session->frame = ready->frame;
            session->frameBytes = ready->frameBytes;
            break;
        }
        case SVG_NOTIFY_DURATION:
            session->duration = *static_cast<std::int32_t*>(data);
            // Replaces the type recorded above, so that LoadFromMemory sees the measuring session
            // as ready and takes its duration.
            session->last = SVG_NOTIFY_READY;
            break;
        case SVG_NOTIFY_FAILED:
            session->failure = data != nullptr ? static_cast<const char*>(data) : "";
            break;
        default:
            break;
    }
}

// Returns true once the session is ready, and false on a failure, on notifications 3, 5 and 6, or
// when no next step was left.
bool CSvgPlayer::pump(Session& session) {
    while (session.last != SVG_NOTIFY_READY) {
        if (session.last == 3 || session.last == 5 || session.last == 6) return false;
        if (session.last == SVG_NOTIFY_FAILED) {
            // Dropping the pointer keeps closeSession from calling svgDestroy on a failed
            // instance.
            session.instance = nullptr;
            return false;
        }
        if (session.continuation == nullptr) return false;
        SvgStepFunction next = session.continuation;
        // Cleared before the call, because the step stores its successor through HostCallback;
        // clearing afterwards would lose it. A step that stores none ends the loop at the test
        // above.
        session.continuation = nullptr;
        next(session.continuationArgument);
    }
    return true;
}

bool CSvgPlayer::open(Session& session, int width, int height) {
    session.player = this;
    // Set before svgCreate, which may already call back; a value left from an earlier use must not
    // look ready to pump.
    session.last = SVG_NOTIFY_DOCUMENT_LENGTH;
    session.arenaBlock.assign(m_settings.arenaBlock, 0);
    SvgConfig config{};
    config.callback = HostCallback;
    // The engine keeps this address, so the session must stay in place until closeSession.
    config.user = &session;
    config.arenaBlock = session.arenaBlock.data();
    config.arenaSize = static_cast<std::uint32_t>(session.arenaBlock.size());
    // LoadFromMemory has already limited both sides to 0xFFFF, so the casts lose nothing.
    config.frameWidth = static_cast<std::uint16_t>(width);
    config.frameHeight = static_cast<std::uint16_t>(height);
    config.resolution = 90;
    config.background = 0xFFFFFFFF;
    config.uri = "TempForTimeBeing";
    config.heapGrow = ArenaGrow;
    config.heapRelease = ArenaRelease;
    config.heapUser = this;
    config.maxDurationMs = m_settings.maxDurationMs;
    config.fitToFrame = m_settings.fitToFrame ? 1 : 0;
    config.alpha = m_settings.alpha ? 1 : 0;
    config.maxPicturePixels = m_settings.maxPicturePixels;
    config.wallClockMs = m_wallClockMs;
    config.wallClockZoneMinutes = m_wallClockZoneMinutes;
    session.instance = svgCreate(&config);
    if (session.instance == nullptr) {
        session.last = SVG_NOTIFY_FAILED;
        return false;
    }
    return pump(session);
}

void CSvgPlayer::closeSession(Session& session) {
    if (session.instance != nullptr) {
        // Comes before the arena block is freed, since the instance lives on that memory.
        svgDestroy(session.instance);
        session.instance = nullptr;
    }
    session.arenaBlock.clear();
    session.arenaBlock.shrink_to_fit();
    // Makes RenderFrame and PressKey refuse until the next load.
    session.last = SVG_NOTIFY_FAILED;
    session.title.clear();
    session.continuation = nullptr;
    session.continuationArgument = nullptr;
}

bool CSvgPlayer::LoadFromMemory(const std::uint8_t* document, std::size_t length, int mode, int width,
                                int height) {
    // Returns before Close, so a document loaded earlier stays usable. Every later failure leaves
    // the player empty.
    if (mode == 1) return false;
    Close();
    m_errorText.clear();
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || length > 0xFFFFFFFFu ||
        (document == nullptr && length != 0)) {
        m_errorText = "invalid document or frame size";
        return false;
    }
    // HostCallback serves data from this copy, so the caller's buffer is not needed after this
    // call.
    m_document.assign(document, document + length);
    m_wallClockMs = m_settings.wallClockMs;
    m_wallClockZoneMinutes = m_settings.wallClockZoneMinutes;
    // 0 stands for the current time. It is read once, so both sessions start from the same clock.
    // The zone is in minutes: an offset of 7200 seconds gives 120.
    if (m_wallClockMs == 0) {
        const auto now = std::chrono::system_clock::now();
        m_wallClockMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        std::tm local{};
        m_wallClockZoneMinutes =
            localtime_r(&seconds, &local) != nullptr ? static_cast<std::int32_t>(local.tm_gmtoff / 60) : 0;
    }
    if (!open(m_main, width, height)) {
        m_errorText = m_main.failure.empty() ? "the document could not be loaded" : m_main.failure;
        closeSession(m_main);
        return false;
    }
    // The casts turn a negative size into a very large one, which an ordinary limit refuses as
    // well.
    if (static_cast<std::uint32_t>(m_main.width) > m_settings.maxFrameSide ||
        static_cast<std::uint32_t>(m_main.height) > m_settings.maxFrameSide) {
        m_errorText = "document size " + std::to_string(m_main.width) + " x " +
                      std::to_string(m_main.height) + " exceeds the limit of " +
                      std::to_string(m_settings.maxFrameSide) + " x " +
                      std::to_string(m_settings.maxFrameSide);
        closeSession(m_main);
        return false;
    }
    // The duration on a throw-away instance: measuring runs a document to its end.
    Session measure;
    if (open(measure, width, height)) {
        std::vector<std::uint8_t> scratch(std::size_t(measure.width) * measure.height * 4);
        svgMeasureDuration(measure.instance, scratch.data(), static_cast<std::uint32_t>(scratch.size()));
        // A failed measurement does not fail the load; the duration is then -1, which Close has
        // also set beforehand.
        m_duration = measure.last == SVG_NOTIFY_READY ? measure.duration : -1;
    }
    closeSession(measure);
    return true;
}

// The first call creates the buffer and starts rendering into it; later calls only advance the
// time. The frame pointer handed out belongs to the player and must not be used after Close. Each
// of the three outputs may be null.
bool CSvgPlayer::RenderFrame(std::int32_t time, const std::uint8_t** frame, int* width, int* height) {
    if (m_main.instance == nullptr ||
        (m_main.last != SVG_NOTIFY_READY && m_main.last != SVG_NOTIFY_FRAME_READY))
        return false;
    if (m_frame.empty()) {
        m_frame.assign(std::size_t(m_main.width) * m_main.height * 4, 0);
        if (m_frame.empty()) return false;
        SvgRenderRequest request{time, m_frame.data(), static_cast<std::uint32_t>(m_frame.size()), 0};
        svgRenderAt(m_main.instance, &request);
    }
    svgAdvanceTo(m_main.instance, time);
    // Gives up the instance as pump does after a failure.
    if (m_main.last == SVG_NOTIFY_FAILED) m_main.instance = nullptr;
    // The engine reports through HostCallback during the calls above. If it reports nothing, last
    // keeps its earlier value, so a previously finished frame is returned again.
    if (m_main.last != SVG_NOTIFY_FRAME_READY) return false;
    if (frame != nullptr) *frame = static_cast<const std::uint8_t*>(m_main.frame);
    if (width != nullptr) *width = m_main.width;
    if (height != nullptr) *height = m_main.height;
    return true;
}

// Accepted once the document is ready or has produced a frame; true means that the engine took the
// key.
bool CSvgPlayer::PressKey(std::uint16_t key) {
    if (m_main.instance == nullptr || m_main.instance->context == nullptr ||
        (m_main.last != SVG_NOTIFY_READY && m_main.last != SVG_NOTIFY_FRAME_READY))
        return false;
    SvgKeyParam param{key, 0};
    return svgSendMessage(m_main.instance->context, SVG_MSG_KEY_PRESS, &param) == SVG_OK;
}

std::string CSvgPlayer::DumpTree() const {
    if (m_main.instance == nullptr || m_main.instance->context == nullptr) return {};
    return svgDumpDocument(m_main.instance->context->document);
}

// The session is closed first, because svgDestroy may still use or release heap blocks. What
// remains is freed from a copy of the set, as ArenaRelease erases entries from the original during
// the loop. Calling it again with nothing loaded does no harm.
void CSvgPlayer::Close() {
    closeSession(m_main);
    m_document.clear();
    m_frame.clear();
    m_duration = -1;
    // Large blocks the engine still held.
    for (void* block : std::set<void*>(m_heapBlocks)) ArenaRelease(this, block);
}

}  // namespace kel::svg
