/*
 * Holds what the control shows and tells one optional listener which part changed. Each setter
 * goes through change(), which compares, stores and then notifies on the caller's thread. Some
 * parts cover two values, such as the seek bar's enabling and position, so a listener cannot tell
 * from the notice which of them moved.
 */
#include "kelwidget/KelViewState.h"

namespace kel::widget {

template <typename T>
void KelViewState::change(T& field, const T& value, KelViewField which) {
    // Setting an equal value is silent, so repeated updates cost no redraw.
    if (field == value) return;
    field = value;
    // Called after the store, so the listener reads the new value.
    if (m_listener) m_listener(which);
}

void KelViewState::setSeekBarEnabled(bool enabled) {
    change(m_seekBarEnabled, enabled, KelViewField::SeekBar);
}
void KelViewState::setSeekBarPosition(std::int32_t position) {
    change(m_seekBarPosition, position, KelViewField::SeekBar);
}
void KelViewState::setLanguageBoxEnabled(bool enabled) {
    change(m_languageBoxEnabled, enabled, KelViewField::LanguageBox);
}
void KelViewState::setLanguageSelection(std::int32_t selection) {
    change(m_languageSelection, selection, KelViewField::LanguageBox);
}
void KelViewState::setLedColor(std::uint32_t color) {
    change(m_ledColor, color, KelViewField::Led);
}
void KelViewState::setVibrationThumb(std::int32_t position) {
    change(m_vibrationThumb, position, KelViewField::VibrationThumb);
}
void KelViewState::setTimeDisplay(std::int64_t ms) {
    change(m_timeDisplay, ms, KelViewField::TimeDisplay);
}
void KelViewState::setInfoTexts(const KelInfoTexts& texts) {
    change(m_infoTexts, texts, KelViewField::InfoTexts);
}
void KelViewState::setSelectFileShown(bool shown) {
    change(m_selectFileShown, shown, KelViewField::SelectFile);
}

}  // namespace kel::widget
