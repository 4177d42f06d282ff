#pragma once
// The type page of MIDI resources without widgets: the sixteen channels with their
// instruments (a DLS instrument of the song's own banks by its label), the channel the
// timeline draws, the MIDI editor and the preview of the song alone.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kelforge/KelDataVorsyn.h"
#include "kelforgeviews/PagePreview.h"

namespace kel::forge::views {

class MidiPage {
public:
    static constexpr const char* kFormatText = "Compact MIDI file (MID)";

    explicit MidiPage(MediaPageHost& host);

    // Stops a preview playing, then shows the object (none: nothing more).
    void setData(KelDataVorsyn* data, std::uint32_t id);
    // An entry of the channel list chosen: the timeline draws that channel's notes.
    void chooseChannel(int index);
    // The MIDI editor on the shown resource, then the page filled again.
    void editMidi();
    void play();
    void stop();
    // Runs after a preview's end has made the page idle.
    void setEndedHook(std::function<void()> hook) { m_endedHook = std::move(hook); }
    // The page window was hidden: a preview stops.
    void hidden() { stop(); }

    KelDataVorsyn* data() const { return m_data; }
    std::uint32_t id() const { return m_id; }

    std::string formatText;
    std::vector<std::string> channels;
    int channelSelected = -1;
    bool playEnabled = true;
    bool stopEnabled = false;

private:
    void idle();

    MediaPageHost& m_host;
    std::function<void()> m_endedHook;
    KelDataVorsyn* m_data = nullptr;
    std::uint32_t m_id = 0;
    PagePreview m_preview;
};

}  // namespace kel::forge::views
