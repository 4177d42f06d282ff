#pragma once
// The project model as the content converter sets it up: fixed workspace settings for Kel 5.30,
// the file properties every converted file gets, the converter's process-wide maker registry with
// the makers of the converted content and its own texts, and a layout that holds one conversion's
// resources.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kelforge/KelLayout.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelResourceInfo.h"
#include "kelforge/KelResourceMakerAnimation.h"
#include "kelforge/KelWorkspaceSettings.h"
#include "kelmodel/KelByteSink.h"

namespace kel::widget {

// The "tool" text of every converted file.
inline constexpr const char* kConverterToolText = "Created by kelConverter";

// The settings of every conversion: 5.30, a 120 x 160 screen, 8000 Hz audio in 256-byte blocks.
kel::forge::KelWorkspaceSettings converterSettings();

// The version text of a format version: "0200", "0201", "0300" (any minor), "0400", "0401",
// "0500", "0510", "0520", "0530"; "UNKNOWN" for every other.
std::string formatVersionText(int major, int minor);

// The animation maker's rules in the converter: Wex animations and projects compiled through the
// project converter plug-in and run once by the Wex engine, and SVG drawings opened once by the SVG
// engine, for their frames, size and decode time.
kel::forge::KelAnimationRules converterAnimationRules();

// Registers the makers of the converted content: MIDI, then animations (Wex, Wex projects, morph
// animations and SVG drawings).
void registerConverterMakers(kel::forge::KelMakerRegistry& registry);

// The converter's maker registry, one per process, made on first use with registerConverterMakers.
// Making it also gives the model the converter's texts: the type labels "Midi" ... "Animation
// Frame", "Loop" and the field readers' "Field IO read error", "Field IO read string error" and
// "Field IO read data error". Conversions take turns at it: a KelConverterLayout holds it.
kel::forge::KelMakerRegistry& converterRegistry();

class KelConverterLayout {
public:
    KelConverterLayout();
    KelConverterLayout(const KelConverterLayout&) = delete;
    KelConverterLayout& operator=(const KelConverterLayout&) = delete;

    kel::forge::KelLayout& layout() { return *m_layout; }
    kel::forge::KelMakerRegistry& registry() { return converterRegistry(); }
    const kel::forge::KelWorkspaceSettings& settings() const { return m_settings; }

    // The next resource id; the first of each layout is 1 (the layout's end resets the makers).
    std::uint32_t nextResourceId() { return registry().nextResourceId(); }
    // Takes the entry into the pool and places it at its start in its row.
    kel::forge::KelResourceInfo& addResource(std::unique_ptr<kel::forge::KelResourceInfo> entry);
    // The Kel file of the layout, with version "0530" and polyphony mode 7 set first. A
    // conversion ends with it: the songs hand their events over to the file instead of copying
    // them, as kelforge-cli's build does, and are left without them.
    void generateKelFile(std::vector<std::uint8_t>& out);
    // The same bytes handed to out as they are laid out.
    void generateKelFile(kel::model::KelByteSink& out);

private:
    void setConvertedFileProperties();

    // The registry's turn, taken first and given back last, after the layout has reset the makers.
    std::unique_lock<std::recursive_mutex> m_turn;
    kel::forge::KelWorkspaceSettings m_settings;
    std::unique_ptr<kel::forge::KelLayout> m_layout;
};

}  // namespace kel::widget
