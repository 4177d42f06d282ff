/*
 * Sets up the layout through which converted content becomes a Kel file. The host texts and the
 * maker registry are built once, on first use, and shared by every KelConverterLayout; settings
 * and layout belong to each object. Callers add their entries first, then call generateKelFile,
 * which puts the final version and polyphony mode into the file properties before the layout
 * writes to a byte vector or a sink.
 */
#include "kelconvert/KelConverterLayout.h"

#include <stdexcept>

#include "base/StringTable.h"

#include "kelforge/KelData.h"
#include "kelforge/KelResourceMakerAnimation.h"
#include "kelforge/KelResourceMakerVorsyn.h"
#include "kelforge/ModelError.h"

namespace kel::widget {

using kel::forge::KelLayoutType;

namespace {

// This pair must have a case in formatVersionText, or the converted file would carry "UNKNOWN" as
// its version; 5 and 30 give "0530".
constexpr int kConverterMajor = 5;
constexpr int kConverterMinor = 30;
constexpr int kConverterPolyphonyMode = 7;

// The texts of the converter's build of the model, where they are not the authoring tool's.
constexpr kel::base::StringEntry kConverterTexts[] = {
    {kel::forge::msg::kFirstTypeLabel + 0, "Midi"},
    {kel::forge::msg::kFirstTypeLabel + 1, "Image"},
    {kel::forge::msg::kFirstTypeLabel + 2, "Wave"},
    {kel::forge::msg::kFirstTypeLabel + 3, "Text"},
    {kel::forge::msg::kFirstTypeLabel + 4, "Wipe"},
    {kel::forge::msg::kFirstTypeLabel + 5, "LED"},
    {kel::forge::msg::kFirstTypeLabel + 6, "Vibrate"},
    {kel::forge::msg::kFirstTypeLabel + 7, "Animation"},
    {kel::forge::msg::kFirstTypeLabel + 8, "Animation Frame"},
    {kel::forge::msg::kFirstTypeLabel + 9, "Loop"},
    {kel::forge::msg::kFieldPastEnd, "Field IO read error"},
    {kel::forge::msg::kStringPastEnd, "Field IO read string error"},
    {kel::forge::msg::kRawDataPastEnd, "Field IO read data error"},
};

// Recursive, so a thread that already has the turn can take it again without deadlocking.
std::recursive_mutex& registryTurn() {
    static std::recursive_mutex turn;
    return turn;
}

}  // namespace

kel::forge::KelWorkspaceSettings converterSettings() {
    kel::forge::KelWorkspaceSettings settings;
    settings.bitmapEncoding = 4;
    settings.simulatorWidth = 120;
    settings.simulatorHeight = 160;
    settings.charsPerLine = 24;
    settings.framesPerSecond = 5;
    settings.clearImage = false;
    settings.displayGridlines = false;
    settings.showVersionDialog = true;
    settings.audioRate = 8000;
    settings.audioBlockSize = 256;
    settings.majorVersion = kConverterMajor;
    settings.minorVersion = kConverterMinor;
    settings.waveFormat = 0;
    return settings;
}

// Two digits each for major and minor: 5 and 20 give "0520". Major 3 ignores its minor, so 3 and 7
// still give "0300", while an unlisted pair such as 5 and 15 leaves the switch and ends as
// "UNKNOWN".
std::string formatVersionText(int major, int minor) {
    switch (major) {
        case 2:
            if (minor == 0) return "0200";
            if (minor == 1) return "0201";
            break;
        case 3:
            return "0300";
        case 4:
            if (minor == 0) return "0400";
            if (minor == 1) return "0401";
            break;
        case 5:
            if (minor == 0) return "0500";
            if (minor == 10) return "0510";
            if (minor == 20) return "0520";
            if (minor == 30) return "0530";
            break;
        default:
            break;
    }
    return "UNKNOWN";
}

// The animation maker gets its rules from converterAnimationRules(), whose hooks prepare Wex data,
// projects and drawings. It is registered for two layout types because a conversion makes an
// animation entry first and its frames from that.
void registerConverterMakers(kel::forge::KelMakerRegistry& registry) {
    registry.addMaker(std::make_unique<kel::forge::KelResourceMakerVorsyn>(registry),
                      kel::forge::KelResourceMakerVorsyn::eventKinds(),
                      {static_cast<int>(KelLayoutType::Midi)}, 0);
    // Converted files are never imported: the animation maker takes no event kinds.
    registry.addMaker(
        std::make_unique<kel::forge::KelResourceMakerAnimation>(registry, converterAnimationRules()), {},
        {static_cast<int>(KelLayoutType::Animation), static_cast<int>(KelLayoutType::AnimationFrame)}, 1);
}

kel::forge::KelMakerRegistry& converterRegistry() {
    // The static's initialiser runs once even when threads arrive together, and the texts are
    // installed before the registry is made.
    static kel::forge::KelMakerRegistry& registry = []() -> kel::forge::KelMakerRegistry& {
        static const kel::base::StringTable texts{{kel::base::kLangEnglish, kConverterTexts}};
        kel::forge::useHostTexts(texts);
        static kel::forge::KelMakerRegistry made(registerConverterMakers);
        return made;
    }();
    return registry;
}

KelConverterLayout::KelConverterLayout() : m_turn(registryTurn()), m_settings(converterSettings()) {
    m_layout = std::make_unique<kel::forge::KelLayout>(m_settings, kel::forge::kWorkspaceVersion,
                                                       converterRegistry());
    m_layout->setToolText(kConverterToolText);
    // Drum notes are reported, not changed: the converted song plays as written.
    m_layout->setDrumNotesCheckOnly(true);
    // Read, changed and set back, so the other properties keep their values. The polyphony mode
    // stays 0 only until generateKelFile replaces it.
    kel::forge::KelFileProperties properties = m_layout->getFileProperties();
    properties.version = formatVersionText(m_settings.majorVersion, m_settings.minorVersion);
    properties.polyphonyMode = 0;
    m_layout->setFileProperties(properties);
}

// Takes ownership of the entry, which must not be null. A second entry with the same id leaves the
// first in the pool and throws.
kel::forge::KelResourceInfo& KelConverterLayout::addResource(
    std::unique_ptr<kel::forge::KelResourceInfo> entry) {
    const std::uint32_t id = entry->id;
    const auto [at, added] = m_layout->getResourcePool().try_emplace(id, std::move(entry));
    if (!added) throw std::logic_error("resource id " + std::to_string(id) + " is taken");
    kel::forge::KelResourceInfo& placed = *at->second;
    // The flag is looked at only here, so callers set placed, start and end before adding; an
    // unplaced entry just joins the pool.
    if (placed.placed) m_layout->addPlacement(placed);
    return placed;
}

void KelConverterLayout::generateKelFile(std::vector<std::uint8_t>& out) {
    setConvertedFileProperties();
    m_layout->generateLastKelFile(out);
}

// The converters are templates on their output, so its type picks between this overload and the
// vector one.
void KelConverterLayout::generateKelFile(kel::model::KelByteSink& out) {
    setConvertedFileProperties();
    m_layout->generateLastKelFile(out);
}

void KelConverterLayout::setConvertedFileProperties() {
    kel::forge::KelFileProperties properties = m_layout->getFileProperties();
    properties.version = formatVersionText(kConverterMajor, kConverterMinor);
    properties.polyphonyMode = kConverterPolyphonyMode;
    m_layout->setFileProperties(properties);
}

}  // namespace kel::widget
