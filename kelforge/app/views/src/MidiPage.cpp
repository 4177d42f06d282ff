/*
 * Holds the state of the MIDI page in plain fields and touches no widget; whoever displays it
 * reads the fields again after each call. setData() fills them from a song, play() turns that song
 * into bytes for the preview, and the end of playback comes back through the callback given in the
 * constructor. The song is borrowed, and with none set play(), chooseChannel() and editMidi() do
 * nothing.
 */
#include "kelforgeviews/MidiPage.h"

#include <exception>

#include "kelforgemidi/KelDlsInstrumentTable.h"

namespace kel::forge::views {

// The callback resets the buttons before it calls the hook, so the hook reads the new state. It
// captures this, so the page has to stay at one address.
MidiPage::MidiPage(MediaPageHost& host)
    : m_host(host), m_preview(host, [this] {
          idle();
          if (m_endedHook) m_endedHook();
      }) {}

void MidiPage::idle() {
    playEnabled = true;
    stopEnabled = false;
}

void MidiPage::setData(KelDataVorsyn* data, std::uint32_t id) {
    // The old song's preview stops before the page turns to the new one. stop() gives false when
    // no player is held.
    if (m_preview.stop()) idle();
    m_data = data;
    m_id = id;
    // With null the text and channel fields keep their last values; only the song and id change.
    if (!data) return;
    formatText = kFormatText;
    playEnabled = true;
    channels.clear();
    midi::KelDlsInstrumentTable dls;
    bool dlsBuilt = false;
    for (int channel = 0; channel < KelDataVorsyn::kMidiChannels; ++channel) {
        std::string name = data->getChannelInstrumentName(channel);
        const int bank = data->getChannelBank(channel);
        // For these three banks a label from the instrument table replaces the song's own name.
        // The table is built for the first such channel and reused for the rest, so a song without
        // them never pays for it. A failed lookup or an empty label keeps the name.
        if (bank == 6 || bank == 7 || bank == 61) {
            if (!dlsBuilt) {
                dls.build(*data);
                dlsBuilt = true;
            }
            std::string label;
            if (dls.lookup(bank, data->getChannelProgram(channel), label) && !label.empty())
                name = std::move(label);
        }
        // Channels count from 0 inside and from 1 on display: channel 0 named "Piano" becomes "1 -
        // Piano".
        channels.push_back(std::to_string(channel + 1) + " - " + name);
    }
    channelSelected = data->displayChannel >= 0 && data->displayChannel < KelDataVorsyn::kMidiChannels
                          ? data->displayChannel
                          : -1;
}

void MidiPage::chooseChannel(int index) {
    // A cleared combo box reports -1, which must not be stored in the song.
    if (!m_data || index < 0 || index >= KelDataVorsyn::kMidiChannels) return;
    channelSelected = index;
    m_data->displayChannel = index;
    m_host.repaintTimelines();
}

void MidiPage::editMidi() {
    if (!m_data) return;
    KelDataVorsyn* data = m_data;
    const std::uint32_t id = m_id;
    m_host.editMidi(*data);
    // The editor may have replaced what the page showed through the document's hints.
    if (m_data != data || m_id != id) return;
    // Comes before setData(), which reads the channels' names, banks and programs afresh.
    data->analyzeChannels();
    setData(data, id);
}

void MidiPage::play() {
    if (!m_data) return;
    Bytes bytes;
    try {
        int major = 0;
        int minor = 0;
        m_host.formatVersion(major, minor);
        bytes = m_data->songBytes(major, minor, m_host.polyphonyMode());
    } catch (const std::exception& e) {
        // Returning here leaves a preview that is already playing, and its buttons, untouched.
        m_host.error(e.what());
        return;
    }
    // The preview drops its old player on every call, so the buttons start from idle and a failed
    // start leaves Play enabled.
    idle();
    switch (m_preview.play(bytes)) {
        case PagePreview::Start::Playing:
            playEnabled = false;
            stopEnabled = true;
            break;
        case PagePreview::Start::NoLibrary:
            m_host.warn("Unable to load the Common Audio Library object.");
            break;
        case PagePreview::Start::PlayFailed:
            m_host.warn("Unable to play the specified media.");
            break;
    }
}

void MidiPage::stop() {
    if (m_preview.stop()) idle();
}

}  // namespace kel::forge::views
