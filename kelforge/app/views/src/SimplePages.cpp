/*
 * Editing pages for one item each, working directly on the item data they are given. setData fills
 * the controls from the data; the choose, leave and clicked methods check the input, write it to
 * the data and report it. Edits that also name the item go through rename, which commits a record
 * to the host, while the alignment and check box edits of the text page only call markModified.
 * The data is changed before either call.
 */
#include "kelforgeviews/SimplePages.h"

#include <cctype>
#include <optional>

#include "kelforgeviews/TimeText.h"

namespace kel::forge::views {

namespace {

// An unsigned decimal number after optional white space, up to the first non-digit;
// large numbers saturate. None when no digit is there.
std::optional<std::uint64_t> readUnsigned(const std::string& text) {
    // "12ab" reads as 12, while "-5" and even "-0" give none.
    const std::optional<TypedNumber> number = readTypedNumber(text);
    if (!number || number->negative) return std::nullopt;
    return number->value;
}

}  // namespace

template <class Data>
void SimplePage<Data>::rename(const std::string& name) {
    KelPlacementRecord edit;
    // The flag marks the name as the one field this edit sets.
    edit.flags = KelPlacementRecord::kNameSet;
    edit.name = name;
    m_host.commitForShown(std::move(edit));
}

// rename is defined in this file only, so every data type that uses it needs an instantiation
// here.
template class SimplePage<KelDataLED>;
template class SimplePage<KelDataVibrate>;
template class SimplePage<KelDataLoop>;
template class SimplePage<KelDataText>;
template class SimplePage<KelDataWipe>;

// The place in this list is the colour value stored in the data, so the order must not change.
const char* const LedPage::kColorNames[16] = {
    "Dark Black",  "Dark Blue",     "Dark Green",    "Dark Cyan",   "Dark Red",     "Dark Purple",
    "Dark Yellow", "Dark White",    "Bright Black",  "Bright Blue", "Bright Green", "Bright Cyan",
    "Bright Red",  "Bright Purple", "Bright Yellow", "Bright White"};

LedPage::LedPage(PageHost& host) : SimplePage(host), color{kColorNames, 16, -1} {}

void LedPage::setData(KelDataLED* data, std::uint32_t id) {
    if (!store(data, id)) return;
    if (data->color >= 0 && data->color < 16) color.selected = data->color;
}

// The colour's list name becomes the item's name: index 9 stores 9 and names it "Bright Blue".
// Choosing the current colour again still renames.
void LedPage::choose(int index) {
    if (!m_data || index < 0 || index >= 16) return;
    color.selected = index;
    m_data->color = index;
    rename(kColorNames[index]);
}

const char* const VibrationPage::kPatternNames[4] = {"Pattern 1", "Pattern 2", "Pattern 3", "Pattern 4"};

VibrationPage::VibrationPage(PageHost& host) : SimplePage(host), pattern{kPatternNames, 4, -1} {}

void VibrationPage::setData(KelDataVibrate* data, std::uint32_t id) {
    if (!store(data, id)) return;
    // Patterns 4..7 are codes the list has no entry for.
    if (data->pattern >= 0 && data->pattern < 4)
        pattern.selected = data->pattern;
    else if (data->pattern >= 4 && data->pattern < 8)
        pattern.selected = -1;
}

void VibrationPage::choose(int index) {
    if (!m_data || index < 0 || index >= 4) return;
    pattern.selected = index;
    m_data->pattern = index;
    // The stored pattern counts from 0 and the name from 1, as in the list.
    rename("Pattern " + std::to_string(index + 1));
}

// An infinite loop shows a blank, disabled count, though the data keeps its number.
void LoopPage::setData(KelDataLoop* data, std::uint32_t id) {
    if (!store(data, id)) return;
    infinite = data->infinite;
    countEnabled = !infinite;
    countText = infinite ? std::string() : std::to_string(data->count);
}

void LoopPage::leaveCount() {
    // An infinite loop has a blank count text, which must not be replaced by the stored number.
    if (!m_data || m_data->infinite) return;
    const auto v = readUnsigned(countText);
    // Counts of 2 to 15 are taken; anything else, such as "1", "20" or no digits, brings back the
    // stored count. The check comes before the narrowing cast, so a huge number can't wrap into
    // the range.
    if (!v || *v < 2 || *v > 15) {
        countText = std::to_string(m_data->count);
        return;
    }
    if (static_cast<std::int32_t>(*v) == m_data->count) return;
    m_data->count = static_cast<std::int32_t>(*v);
    rename("Loop " + std::to_string(m_data->count) + " times");
}

void LoopPage::infiniteClicked(bool checked) {
    if (!m_data) return;
    m_data->infinite = checked;
    // The count survives while the loop is infinite, but a finite loop needs at least 2: unticking
    // with a stored 0 gives "Loop 2 times".
    if (!checked && m_data->count < 2) m_data->count = 2;
    // Refills the count text and its enabled state from the data just changed.
    setData(m_data, m_id);
    rename(checked ? std::string("Infinite Loop") : "Loop " + std::to_string(m_data->count) + " times");
}

// The data stores alignments from 1 and the lists count from 0, so "Right" is index 2 here and 3
// in the data.
const char* const TextPage::kHAlignNames[3] = {"Left", "Center", "Right"};
const char* const TextPage::kVAlignNames[3] = {"Top", "Center", "Bottom"};

TextPage::TextPage(PageHost& host)
    : SimplePage(host), hAlign{kHAlignNames, 3, 1}, vAlign{kVAlignNames, 3, 1} {}

void TextPage::setData(KelDataText* data, std::uint32_t id) {
    if (!store(data, id)) return;
    // A stored value outside 1 to 3 shows as no selection.
    hAlign.selected = data->hAlign >= 1 && data->hAlign <= 3 ? data->hAlign - 1 : -1;
    vAlign.selected = data->vAlign >= 1 && data->vAlign <= 3 ? data->vAlign - 1 : -1;
    append = data->append;
    clearAtEnd = data->clearAtEnd;
    text = data->text;
}

void TextPage::chooseHAlign(int index) {
    if (!m_data || index < 0 || index > 2) return;
    hAlign.selected = index;
    // Choosing the alignment already stored doesn't mark the document modified.
    if (m_data->hAlign == index + 1) return;
    m_data->hAlign = index + 1;
    m_host.markModified();
}

void TextPage::chooseVAlign(int index) {
    if (!m_data || index < 0 || index > 2) return;
    vAlign.selected = index;
    if (m_data->vAlign == index + 1) return;
    m_data->vAlign = index + 1;
    m_host.markModified();
}

void TextPage::appendClicked(bool checked) {
    // The control follows the click even when the page has no data.
    append = checked;
    if (!m_data || m_data->append == checked) return;
    m_data->append = checked;
    m_host.markModified();
}

void TextPage::clearAtEndClicked(bool checked) {
    clearAtEnd = checked;
    if (!m_data || m_data->clearAtEnd == checked) return;
    m_data->clearAtEnd = checked;
    m_host.markModified();
}

// The text doubles as the item's name. Leaving the field unchanged commits nothing.
void TextPage::leaveText() {
    if (!m_data || text == m_data->text) return;
    m_data->text = text;
    rename(text);
}

void WipePage::setData(KelDataWipe* data, std::uint32_t id) {
    if (!store(data, id)) return;
    valueText = std::to_string(data->byteCount);
}

void WipePage::leaveValue() {
    if (!m_data) return;
    const auto v = readUnsigned(valueText);
    // Takes 1 to 99; other input puts the stored number back. Checking before the cast keeps large
    // values from wrapping.
    if (!v || *v == 0 || *v > 99) {
        valueText = std::to_string(m_data->byteCount);
        return;
    }
    if (static_cast<std::int32_t>(*v) == m_data->byteCount) return;
    m_data->byteCount = static_cast<std::int32_t>(*v);
    rename(valueText);
}

}  // namespace kel::forge::views
