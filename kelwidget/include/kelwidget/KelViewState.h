#pragma once
// What the control's child controls show, without a toolkit: the window draws it and
// follows the change notifications; tests read it.

#include <cstdint>
#include <functional>
#include <string>

namespace kel::widget {

enum class KelViewField {
    SeekBar,
    LanguageBox,
    Led,
    VibrationThumb,
    TimeDisplay,
    InfoTexts,
    SelectFile,
};

struct KelInfoTexts {
    std::u16string type;
    std::u16string length;
    std::u16string title;
    std::u16string author;
    std::u16string copyright;
    std::u16string synth;
    bool operator==(const KelInfoTexts&) const = default;
};

class KelViewState {
public:
    using Listener = std::function<void(KelViewField)>;

    // Called after each change, on the control's thread.
    void setListener(Listener listener) { m_listener = std::move(listener); }

    bool seekBarEnabled() const { return m_seekBarEnabled; }
    // 0 to 100.
    std::int32_t seekBarPosition() const { return m_seekBarPosition; }
    bool languageBoxEnabled() const { return m_languageBoxEnabled; }
    // The selected character set (0 to 15).
    std::int32_t languageSelection() const { return m_languageSelection; }
    // The LED window's fill (COLORREF); black while the LED is off.
    std::uint32_t ledColor() const { return m_ledColor; }
    std::int32_t vibrationThumb() const { return m_vibrationThumb; }
    // ms
    std::int64_t timeDisplay() const { return m_timeDisplay; }
    const KelInfoTexts& infoTexts() const { return m_infoTexts; }
    bool selectFileShown() const { return m_selectFileShown; }

    void setSeekBarEnabled(bool enabled);
    void setSeekBarPosition(std::int32_t position);
    void setLanguageBoxEnabled(bool enabled);
    void setLanguageSelection(std::int32_t selection);
    void setLedColor(std::uint32_t color);
    void setVibrationThumb(std::int32_t position);
    void setTimeDisplay(std::int64_t ms);
    void setInfoTexts(const KelInfoTexts& texts);
    void setSelectFileShown(bool shown);

private:
    template <typename T>
    void change(T& field, const T& value, KelViewField which);

    Listener m_listener;
    bool m_seekBarEnabled = false;
    std::int32_t m_seekBarPosition = 0;
    bool m_languageBoxEnabled = false;
    std::int32_t m_languageSelection = 0;
    std::uint32_t m_ledColor = 0;
    std::int32_t m_vibrationThumb = 0;
    std::int64_t m_timeDisplay = 0;
    KelInfoTexts m_infoTexts;
    bool m_selectFileShown = true;
};

}  // namespace kel::widget
