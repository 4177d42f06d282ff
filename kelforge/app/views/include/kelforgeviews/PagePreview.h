#pragma once
// What the audio and MIDI pages need besides their data object, and their preview: the
// bytes of a Kel file played through the common audio library's player. The library calls
// back on its own thread; the end reaches the page on the user-interface thread through the
// host's post, and only when it comes from the player the page holds now and the page is
// still there.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kelforge/KelData.h"

namespace kel::forge {
class KelDataVorsyn;
}

namespace kel::tone {
struct ICALFactory;
}

namespace kel::forge::views {

class MediaPageHost {
public:
    virtual ~MediaPageHost() = default;
    virtual void markModified() = 0;
    virtual void warn(const std::string& text) = 0;
    virtual void error(const std::string& text) = 0;
    virtual void formatVersion(int& major, int& minor) = 0;
    virtual int polyphonyMode() = 0;
    // The file an export goes to, asked with a filter ("WAV audio files (*.wav)|*.wav|...")
    // and a default extension (".wav"), before overwriting; none when cancelled.
    virtual std::optional<std::string> askExportPath(const std::string& filter,
                                                     const std::string& extension) = 0;
    // Runs call later on the user-interface thread. Called from any thread.
    virtual void post(std::function<void()> call) = 0;
    // An ADPCM resource at another rate; true when it changed.
    virtual bool changeAudioRate(std::uint32_t id, std::int32_t rate) = 0;
    // Every timeline draws its songs again.
    virtual void repaintTimelines() = 0;
    // The MIDI editor on a resource, modal.
    virtual void editMidi(KelDataVorsyn& resource) = 0;
    // The common audio library's factory with a reference for the caller, found by its ProgID
    // in the component registry; false when the library cannot be had.
    virtual bool audioFactory(kel::tone::ICALFactory** factory);
};

class PagePreview {
public:
    enum class Start { Playing, NoLibrary, PlayFailed };

    // ended runs on the user-interface thread when the held player has played to its end.
    PagePreview(MediaPageHost& host, std::function<void()> ended);
    // Detaches from the player and stops it.
    ~PagePreview();
    PagePreview(const PagePreview&) = delete;
    PagePreview& operator=(const PagePreview&) = delete;

    // Stops and lets go of the player held, then plays bytes with a new one (kept also when
    // Play fails).
    Start play(const Bytes& bytes);
    // Stops the player held, if any; true when there was one.
    bool stop();
    bool holdsPlayer() const;

private:
    class Relay;
    void release();
    void endedBy(std::uint64_t serial);

    MediaPageHost& m_host;
    std::function<void()> m_ended;
    struct Held;
    std::unique_ptr<Held> m_held;
    std::uint64_t m_serial = 0;
    // Posted ends reach the page through this, and only while it lives.
    std::shared_ptr<PagePreview*> m_self;
};

}  // namespace kel::forge::views
