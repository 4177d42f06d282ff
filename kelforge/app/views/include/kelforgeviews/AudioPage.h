#pragma once
// The type page of Wave resources without widgets: the format's name, volume and balance
// with their percent texts, the rate list, Export of the encoded sound and the preview.
// Volume and balance are written into the shown data object and mark the workspace
// modified; a rate change goes through the document.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kelforge/KelDataAudio.h"
#include "kelforgeviews/PagePreview.h"

namespace kel::forge::views {

class AudioPage {
public:
    explicit AudioPage(MediaPageHost& host);

    // "51%" for 32.
    static std::string volumePercent(int volume);
    // "-50%" for 16, "0%" for 32, "3%" for 33.
    static std::string balancePercent(int balance);
    // The name of a format code ("ADPCM (IMA/DVI)"); for AAC it depends on the stream.
    static std::string formatName(std::int32_t format, std::span<const std::uint8_t> encoded = {});

    // Stops a preview playing, then shows the object (none: nothing more).
    void setData(KelDataAudio* data, std::uint32_t id);
    void moveVolume(int position);
    void moveBalance(int position);
    // An entry of the rate list chosen (-1: none).
    void chooseRate(int index);
    void exportFile();
    void play();
    void stop();
    // Runs after a preview's end has made the page idle.
    void setEndedHook(std::function<void()> hook) { m_endedHook = std::move(hook); }

    KelDataAudio* data() const { return m_data; }
    std::uint32_t id() const { return m_id; }

    std::string formatText;
    int volume = 0;
    std::string volumeText;
    int balance = 0;
    std::string balanceText;
    bool rateVisible = false;  // the list and its label
    bool rateEnabled = false;
    std::vector<std::string> rates;
    int rateSelected = -1;
    bool playEnabled = true;
    bool stopEnabled = false;

private:
    void idle();

    MediaPageHost& m_host;
    std::function<void()> m_endedHook;
    KelDataAudio* m_data = nullptr;
    std::uint32_t m_id = 0;
    PagePreview m_preview;
};

}  // namespace kel::forge::views
