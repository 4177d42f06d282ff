#pragma once
// The glue that hosts use: one document in memory, loaded into an engine instance,
// rendered into 32-bit frames at given document times.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "svg/SvgEngine.h"

namespace kel::svg {

struct SvgPlayerSettings {
    std::size_t arenaBlock = 256000;
    std::size_t maxHeapBytes = 64u << 20;        // extension and large blocks of the engine
    std::uint32_t maxFrameSide = 4096;           // a larger document fails the load
    std::int32_t maxDurationMs = 600000;         // a longer one measures as -1 ("none")
    bool fitToFrame = false;                     // the drawing fills the frame size given to the load
    bool alpha = false;                          // frames keep an alpha channel (transparent background)
    std::uint64_t maxPicturePixels = 16u << 20;  // a larger picture is dropped, the document kept
    // The wall-clock time at document time 0 (ms since 1970 UTC) for wallclock() begins, with
    // its zone's offset east of UTC in minutes; 0: the system clock and zone at the load.
    std::int64_t wallClockMs = 0;
    std::int32_t wallClockZoneMinutes = 0;
};

class CSvgPlayer {
public:
    explicit CSvgPlayer(SvgPlayerSettings settings = {});
    ~CSvgPlayer();
    CSvgPlayer(const CSvgPlayer&) = delete;
    CSvgPlayer& operator=(const CSvgPlayer&) = delete;

    // Mode 1 is refused. The duration is measured on a second instance that is thrown
    // away, so the rendering one starts from time 0.
    bool LoadFromMemory(const std::uint8_t* document, std::size_t length, int mode, int width, int height);
    // The frame (width x height x 4 bytes, rows top to bottom) at `time` ms; it stays the
    // player's.
    bool RenderFrame(std::int32_t time, const std::uint8_t** frame, int* width, int* height);
    void Close();
    // A key press at the document time of the last frame: access keys, then text input to the
    // focus. False when nothing is loaded or the engine refused it.
    bool PressKey(std::uint16_t key);

    static void HostCallback(std::int32_t type, void* user, void* data);
    static void* ArenaGrow(void* user, std::size_t bytes);
    static void ArenaRelease(void* user, void* block);

    // The last notification received (7 ready, 11 nothing loaded or failed, 12 frame).
    std::int32_t state() const { return m_main.last; }
    std::int32_t duration() const { return m_duration; }
    int width() const { return m_main.width; }
    int height() const { return m_main.height; }
    const std::string& errorText() const { return m_errorText; }
    // The document's title (UTF-8) and its tree as text, one node a line.
    const std::string& title() const { return m_main.title; }
    std::string DumpTree() const;

private:
    // One instance and what its notifications left.
    struct Session {
        CSvgPlayer* player = nullptr;
        std::int32_t last = SVG_NOTIFY_FAILED;
        SvgStepFunction continuation = nullptr;
        void* continuationArgument = nullptr;
        int width = 0;
        int height = 0;
        void* frame = nullptr;
        std::uint32_t frameBytes = 0;
        std::int32_t duration = -1;
        std::string failure;
        std::string title;
        std::vector<std::uint8_t> arenaBlock;
        SvgInstance* instance = nullptr;
    };

    bool open(Session& session, int width, int height);
    static bool pump(Session& session);
    void closeSession(Session& session);

    SvgPlayerSettings m_settings;
    std::vector<std::uint8_t> m_document;
    Session m_main;
    std::int32_t m_duration = -1;
    std::int64_t m_wallClockMs = 0;  // of the loaded document (the measurement shares it)
    std::int32_t m_wallClockZoneMinutes = 0;
    std::vector<std::uint8_t> m_frame;
    std::string m_errorText;
    std::set<void*> m_heapBlocks;
    std::size_t m_heapBytes = 0;
};

}  // namespace kel::svg
