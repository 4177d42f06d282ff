/*
 * Fills and runs the controls of the page for one audio resource: its format name, rate list,
 * volume, balance, preview and export. setData stores the object and derives the control state
 * from it. The volume and balance handlers then write straight into that object and mark the
 * workspace modified, while a rate change goes through the host and can come back as a new
 * setData. Playback and export each build a byte buffer from the stored encoded audio, one for the
 * preview and one for a file. idle is the shared way back to Play enabled and Stop disabled.
 */
#include "kelforgeviews/AudioPage.h"

#include <sys/stat.h>

#include <cmath>
#include <exception>

#include "base/FileReplacement.h"
#include "syntaxengine/AdtsFileReader.h"

namespace kel::forge::views {

namespace {

constexpr const char* kNoLibrary = "Unable to load the Common Audio Library object.";
constexpr const char* kExportUnsupported =
    "File export: export of WAV, MP1, MP2, and MP3 file formats are not yet supported";

std::string percent(double value) {
    // lround rounds half away from zero.
    return std::to_string(std::lround(value)) + "%";
}

}  // namespace

// The buttons are put back before the hook runs, so the hook finds the page idle already. The hook
// may be unset.
AudioPage::AudioPage(MediaPageHost& host)
    : m_host(host), m_preview(host, [this] {
          idle();
          if (m_endedHook) m_endedHook();
      }) {}

// Maps 0 to 63 onto 0% to 100%; 32 gives 50.79, shown as "51%".
std::string AudioPage::volumePercent(int volume) {
    return percent(volume * 100.0 / 63.0);
}

// The centre is 32, which leaves 32 steps below it and 31 above, so each side has its own divisor
// and both ends reach 100%. 0 gives "-100%", 16 gives "-50%", 48 gives 51.6, shown as "52%", and
// 63 gives "100%".
std::string AudioPage::balancePercent(int balance) {
    if (balance == 32) return "0%";
    if (balance > 32) return percent((balance - 32) * 100.0 / 31.0);
    return percent((balance / 32.0 - 1.0) * 100.0);
}

// The encoded bytes matter for AAC alone, where they decide between the two AAC names. An unknown
// format gives an empty text.
std::string AudioPage::formatName(std::int32_t format, std::span<const std::uint8_t> encoded) {
    switch (format) {
        case 1:
            return "Waveform audio file (WAV)";
        case 2:
            return "MPEG-1 layer 1 (MP1)";
        case 3:
            return "MPEG-1 layer 2 (MP2)";
        case 4:
            return "MPEG-1 layer 3 (MP3)";
        case KelDataAudio::kFormatSpeech:
            return "Vexlon (Vocx-13K)";
        case KelDataAudio::kFormatAdpcm:
            return "ADPCM (IMA/DVI)";
        case KelDataAudio::kFormatAac:
            return kel::syntaxengine::AdtsFileReader::hasSbrExtension(encoded) ? "AAC+ (ADTS)" : "AAC (ADTS)";
        default:
            return std::string();
    }
}

void AudioPage::idle() {
    playEnabled = true;
    stopEnabled = false;
}

void AudioPage::setData(KelDataAudio* data, std::uint32_t id) {
    // Stopped before the object changes, so a preview of the former entry does not run on under
    // the new one.
    if (m_preview.stop()) idle();
    m_data = data;
    m_id = id;
    // The null object is already stored here, and the other handlers test for it before touching
    // data; the texts and lists keep their former contents.
    if (!data) return;
    formatText = formatName(data->format, data->encoded.span());
    switch (data->format) {
        case KelDataAudio::kFormatSpeech:
            rateVisible = false;
            rates.clear();
            rateSelected = -1;
            break;
        case KelDataAudio::kFormatAdpcm: {
            int major = 0;
            int minor = 0;
            m_host.formatVersion(major, minor);
            rates = {"8000", "16000"};
            if (major >= 5) rates.push_back("32000");
            // Stays -1, no selection, when the stored rate is not among those offered, such as
            // 32000 with a major version below 5.
            rateSelected = -1;
            for (std::size_t i = 0; i < rates.size(); ++i)
                if (rates[i] == std::to_string(data->rate)) rateSelected = static_cast<int>(i);
            rateVisible = true;
            rateEnabled = true;
            break;
        }
        case KelDataAudio::kFormatAac: {
            rates = {"8000", "11025", "12000", "16000", "22050", "24000", "32000", "44100", "48000"};
            rateSelected = 0;
            for (std::size_t i = 0; i < rates.size(); ++i)
                if (rates[i] == std::to_string(data->rate)) rateSelected = static_cast<int>(i);
            rateVisible = true;
            // The rate is for display here; chooseRate turns away formats other than ADPCM as
            // well.
            rateEnabled = false;
            break;
        }
        default:
            break;
    }
    volume = data->volume;
    volumeText = volumePercent(volume);
    balance = data->balance;
    balanceText = balancePercent(balance);
    playEnabled = true;
}

void AudioPage::moveVolume(int position) {
    volume = position;
    volumeText = volumePercent(position);
    // An unchanged position returns early, so setting the control to the value already stored does
    // not mark the workspace modified.
    if (!m_data || m_data->volume == position) return;
    m_data->volume = position;
    m_host.markModified();
}

void AudioPage::moveBalance(int position) {
    balance = position;
    balanceText = balancePercent(position);
    if (!m_data || m_data->balance == position) return;
    m_data->balance = position;
    m_host.markModified();
}

void AudioPage::chooseRate(int index) {
    // Must keep the order of the ADPCM list that setData fills, because the index comes from that
    // list.
    static constexpr std::int32_t kRates[] = {8000, 16000, 32000};
    if (!m_data || m_data->format != KelDataAudio::kFormatAdpcm || index < 0 || index > 2) return;
    const std::int32_t rate = kRates[index];
    if (rate == m_data->rate) return;
    // Copied first because the host call can refill the page and change both members; a different
    // m_data afterwards means the page has moved on and must not be set back.
    KelDataAudio* data = m_data;
    const std::uint32_t id = m_id;
    // The document announces the entry again, which fills this page anew; a refused
    // change shows the rate in force again.
    if (!m_host.changeAudioRate(id, rate) && m_data == data) setData(data, id);
}

void AudioPage::exportFile() {
    if (!m_data) return;
    const char* filter = nullptr;
    const char* extension = nullptr;
    switch (m_data->format) {
        case KelDataAudio::kFormatSpeech:
            filter = "Dwa audio files (*.dwa)|*.dwa|All Files (*.*)|*.*||";
            extension = ".dwa";
            break;
        case KelDataAudio::kFormatAdpcm:
            filter = "WAV audio files (*.wav)|*.wav|All Files (*.*)|*.*||";
            extension = ".wav";
            break;
        case KelDataAudio::kFormatAac:
            filter = "AAC audio files (*.aac)|*.aac|All Files (*.*)|*.*||";
            extension = ".aac";
            break;
        default:
            m_host.warn(kExportUnsupported);
            return;
    }
    // The object is tested again after the question, as the page may have been emptied in the
    // meantime.
    const auto path = m_host.askExportPath(filter, extension);
    if (!path || !m_data) return;
    // AAC is written as stored, since ADTS frames carry their own headers; the other two formats
    // are built into a file first.
    Bytes bytes;
    if (m_data->format == KelDataAudio::kFormatSpeech)
        KelDataAudio::makeDwaFile(bytes, m_data->encoded.span());
    else if (m_data->format == KelDataAudio::kFormatAdpcm)
        KelDataAudio::makeAdpcmWavFile(bytes, m_data->encoded.span(), m_data->rate, m_data->blockAlign);
    else
        bytes.assign(m_data->encoded.begin(), m_data->encoded.end());
    try {
        // Written whole beside the target and renamed over it: a failure leaves no part.
        kel::base::FileReplaceOptions options;
        options.hidden = true;
        options.removeOnSignal = true;
        options.documentMode = true;
        kel::base::replaceFile(*path, bytes, options);
    } catch (const std::exception& e) {
        m_host.error("File export: unable to write \"" + *path + "\": " + e.what());
    }
}

void AudioPage::play() {
    if (!m_data) return;
    Bytes bytes;
    try {
        // Built before anything else changes, with the volume and balance now in the object; if
        // this throws, the buttons and a running preview stay as they were.
        KelDataAudio::makePreviewKel(m_data->format, m_data->encoded.span(), bytes, m_data->volume,
                                     m_data->balance, m_data->rate, m_data->blockAlign);
    } catch (const std::exception& e) {
        m_host.error(e.what());
        return;
    }
    // Starts from the idle state so that both failure results leave Play enabled; a successful
    // start alone swaps the buttons.
    idle();
    switch (m_preview.play(bytes)) {
        case PagePreview::Start::Playing:
            playEnabled = false;
            stopEnabled = true;
            break;
        case PagePreview::Start::NoLibrary:
            m_host.warn(kNoLibrary);
            break;
        case PagePreview::Start::PlayFailed:
            if (m_data->format == KelDataAudio::kFormatSpeech)
                m_host.warn(
                    "Unable to play the specified media. Please reinstall Kelforge. If the problem "
                    "continues, "
                    "please see the Kel FAQ document.");
            else if (m_data->format == KelDataAudio::kFormatAac)
                m_host.warn(
                    "Unable to play the specified media. Please see Kelforge User Guide for AAC filter "
                    "installation procedure. For further troubleshooting, please see the Kel FAQ document.");
            else
                m_host.warn("Unable to play the specified media.");
            break;
    }
}

void AudioPage::stop() {
    if (m_preview.stop()) idle();
}

}  // namespace kel::forge::views
