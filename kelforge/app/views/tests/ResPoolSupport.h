/*
 * Builds a real document around a scratch folder and lets tests drive it without dialogs:
 * questions get preset answers, and message boxes are recorded for checking. Resources added
 * through the fixture go through the document itself, so its views hear the same hints as in use,
 * and tests then read the pool, the boxes or the logged selections. The fixture's members depend
 * on their declaration order, because the document is built last from the ones before it.
 */
#pragma once
// What the pool view's tests share: a scripted document UI, a view that logs the hints it
// hears, and a real document with a text-adding helper.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TimelineTestSupport.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforgedoc/KelHints.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/QuietDocumentUi.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/WaveFile.h"

namespace kel::forge::views::test {

class PoolUi : public doc::QuietDocumentUi {
public:
    doc::MessageResult messageBox(std::uint32_t id, const std::string& text, doc::MessageIcon,
                                  doc::MessageButtons buttons) override {
        boxes.push_back({id, text});
        // Yes and Ok let the document carry on, so no test waits at a question; the recorded id
        // and text show what was asked.
        return buttons == doc::MessageButtons::YesNo ? doc::MessageResult::Yes : doc::MessageResult::Ok;
    }
    std::optional<std::string> promptText() override { return insertText; }

    std::optional<std::string> insertText;
    std::vector<std::pair<std::uint32_t, std::string>> boxes;
};

// Another view of the document: the ids that hint 6 showed it.
class SelectionLog : public doc::View {
public:
    void onUpdate(doc::View*, doc::HintCode code, doc::KelHint* hint) override {
        if (code != doc::HintCode::HINT_RESOURCE_SELECTED) return;
        // The cast gives null for a missing hint or one of another class, and a hint without media
        // is skipped as well.
        if (const auto* info = dynamic_cast<doc::KelHintMediaInfo*>(hint); info && info->getMedia())
            selected.push_back(info->getMedia()->id);
    }
    std::vector<std::uint32_t> selected;
};

// A format 0 song: one tempo, one note of 480 ticks.
inline std::vector<std::uint8_t> smallSong() {
    // The 20 counts the track bytes that follow it and must change with them. The note's length is
    // the pair 0x83, 0x60: 3 * 128 + 96 = 480.
    return {'M',  'T', 'h',  'd',  0,    0,    0,    6,    0,    0,    0,    1,    0x01, 0xE0,
            'M',  'T', 'r',  'k',  0,    0,    0,    20,   0,    0xFF, 0x51, 0x03, 0x07, 0xA1,
            0x20, 0,   0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40, 0,    0xFF, 0x2F, 0x00};
}

struct DocFixture {
    DocFixture()
        : config("respool"),
          env("XDG_CONFIG_HOME", config.path().string()),
          doc(ui, doc::SettingsProfile(), registry) {
        setVersion("0530");
    }

    // The workspace's format version, as the file properties dialog leaves it; no hint.
    void setVersion(const std::string& id) {
        // Changes a copy and writes it back whole, so the other properties keep their values.
        // Views notice only once they get a settings hint.
        KelFileProperties properties = doc.layout().getFileProperties();
        properties.version = id;
        doc.layout().setFileProperties(properties);
    }
    std::uint32_t addText(const std::string& text) {
        KelPlacementRecord r;
        r.flags = KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
        r.type = 3;
        r.data.assign(text.begin(), text.end());
        std::vector<std::uint32_t> ids;
        doc.addResources(r, ids);
        // Gives 0 when the document added nothing. With a pool view attached, the new text also
        // becomes active and selected there, which several tests rely on or undo first.
        return ids.empty() ? 0 : ids.front();
    }
    std::filesystem::path writeWave(const std::string& name) {
        const std::vector<std::int16_t> samples(800, 1000);
        const auto path = config.path() / name;
        kel::testsupport::writeWaveFile(path, kel::testsupport::pcmWave(samples, 8000));
        return path;
    }
    std::filesystem::path writeSong(const std::string& name) {
        const auto bytes = smallSong();
        const auto path = config.path() / name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::size_t poolSize() const { return doc.getResourcePool().size(); }
    // Throws for an unknown id; the reference lasts only as long as the entry stays in the pool.
    const KelResourceInfo& entry(std::uint32_t id) const { return *doc.getResourcePool().at(id); }

    // The order is needed: the folder exists before the environment points at it, and both are
    // ready before the document is built. Destruction runs the other way, so the document goes
    // first.
    kel::testsupport::ScratchDir config;
    kel::testsupport::ScopedEnv env;
    PoolUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    doc::KelMixerDoc doc;
};

}  // namespace kel::forge::views::test
