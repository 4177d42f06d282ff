// The File Properties dialog's logic over a real document: the lists of each version, the
// version change with its question, the AAC refusal and what "Update" collects.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelforge/KelMakerRegistry.h"
#include "kelforgedialogs/KelFilePropertiesDlg.h"
#include "kelforgedoc/QuietDocumentUi.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace kel::forge::dialogs {
namespace {

// Records box ids like a silent user whose reply can be set: No by default, Yes once a test sets
// answer.
class AnsweringUi : public doc::QuietDocumentUi {
public:
    doc::MessageResult messageBox(std::uint32_t id, const std::string&, doc::MessageIcon,
                                  doc::MessageButtons) override {
        boxes.push_back(id);
        return answer ? doc::MessageResult::Yes : doc::MessageResult::No;
    }
    bool answer = false;
    std::vector<std::uint32_t> boxes;
};

// A format 0 song: one tempo, one note of 480 ticks.
Bytes smallSong() {
    return {'M',  'T', 'h',  'd',  0,    0,    0,    6,    0,    0,    0,    1,    0x01, 0xE0,
            'M',  'T', 'r',  'k',  0,    0,    0,    20,   0,    0xFF, 0x51, 0x03, 0x07, 0xA1,
            0x20, 0,   0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40, 0,    0xFF, 0x2F, 0x00};
}

// A real document whose layout already carries the wanted version identifier. The settings
// directory and environment are declared first so that they outlive the document.
struct PropertiesFixture {
    explicit PropertiesFixture(const std::string& identifier)
        : config("filepropsdlg"), env("XDG_CONFIG_HOME", config.path().string()) {
        doc = std::make_unique<doc::KelMixerDoc>(ui, doc::SettingsProfile(), registry);
        KelFileProperties properties = doc->layout().getFileProperties();
        properties.version = identifier;
        doc->layout().setFileProperties(properties);
    }
    // Runs load() and open() in the order the dialog needs, with a fixed today of 16 December
    // 2026. The returned dialog works on the fixture's document and must not outlive the fixture.
    KelFilePropertiesDlg opened(bool imported = false) {
        KelFilePropertiesDlg d(*doc);
        d.load(doc->layout().getFileProperties(), imported, {2026, 12, 16});
        d.open();
        return d;
    }
    kel::testsupport::ScratchDir config;
    kel::testsupport::ScopedEnv env;
    AnsweringUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    std::unique_ptr<doc::KelMixerDoc> doc;
};

TEST(FilePropertiesDlgTest, TheListsFollowTheShownVersion) {
    struct Case {
        const char* identifier;
        const char* shown;
        std::vector<std::string> audio;
        bool audioEnabled;
        bool polyphony;
    };
    const std::vector<Case> cases = {
        {"0510", "Kel 4.1", {"VOCX-13K", "ADPCM IMA/DVI"}, true, true},
        {"0520", "Kel 4.3", {"VOCX-13K", "ADPCM IMA/DVI", "AAC-ADTS"}, true, true},
        {"0500", "Kel 4.0", {"VOCX-13K", "ADPCM IMA/DVI"}, true, false},
        {"0300", "Kel 2.X", {"VOCX-13K"}, false, false},
        {"0201", "Kel 2.X", {"VOCX-13K"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        PropertiesFixture f(c.identifier);
        KelFileProperties p = f.doc->layout().getFileProperties();
        // Each case starts from AAC and polyphony mode 3, so that a version without them has
        // something to take away.
        p.waveFormat = 2;
        p.polyphonyMode = 3;
        f.doc->layout().setFileProperties(p);
        KelFilePropertiesDlg d = f.opened();
        EXPECT_EQ(d.version, c.shown);
        // One less than the table has rows, as open() skips row 0.
        EXPECT_EQ(d.versionItems().size(), 7u);
        EXPECT_EQ(d.versionItems().front(), "Kel 2.X");
        EXPECT_EQ(d.audioItems(), c.audio);
        EXPECT_EQ(d.audioEnabled(), c.audioEnabled);
        // The downgrade from AAC ends at the last format on offer: 2 for "0520", 1 for "0510" and
        // 0 for "0300".
        EXPECT_EQ(d.waveIndex, static_cast<int>(c.audio.size()) - 1);
        EXPECT_EQ(d.polyphonyShown(), c.polyphony);
        const auto collected = d.update();
        ASSERT_TRUE(collected);
        // Where the control is hidden, the loaded 3 is replaced by 7.
        EXPECT_EQ(collected->polyphonyMode, c.polyphony ? 3 : 7);
        // "0201" shares its display name with "0300", and saving by name gives the latter.
        EXPECT_EQ(collected->version, std::string(c.identifier) == "0201" ? "0300" : c.identifier);
    }
}

TEST(FilePropertiesDlgTest, AnOlderVersionIsAskedForAndNoChangesNothing) {
    // Runs the same downgrade with both answers; each round has its own fixture, so nothing
    // carries over.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        PropertiesFixture f("0530");
        f.ui.answer = yes;
        // A rate the older format does not keep. It shows whether the document was really
        // converted: 16000 after Yes, still 32000 after No.
        f.doc->settings().setAudioRate(32000);
        KelFilePropertiesDlg d = f.opened();
        ASSERT_EQ(d.version, "Kel 4.4");
        d.versionChosen("Kel 3.0");
        // Exactly one box in both rounds also proves that the conversion raised no error message.
        EXPECT_EQ(f.ui.boxes, std::vector<std::uint32_t>{KelFilePropertiesDlg::kOlderVersionQuestion});
        EXPECT_EQ(d.version, yes ? "Kel 3.0" : "Kel 4.4");
        EXPECT_EQ(f.doc->settings().audioRate, yes ? 16000 : 32000);
        EXPECT_EQ(d.polyphonyShown(), !yes);
    }
    // Going to a newer version must not ask, so the box list stays empty even though the answer
    // would be No.
    PropertiesFixture f("0500");
    KelFilePropertiesDlg d = f.opened();
    d.versionChosen("Kel 4.4");
    EXPECT_TRUE(f.ui.boxes.empty());
    EXPECT_EQ(d.version, "Kel 4.4");
    EXPECT_EQ(d.audioItems().size(), 3u);
}

TEST(FilePropertiesDlgTest, AacNextToASongIsRefused) {
    PropertiesFixture f("0530");
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kDataSet;
    record.data = smallSong();
    std::vector<std::uint32_t> ids;
    // The song has to be in the document before the choice, because the conflict is judged from
    // its contents.
    f.doc->addResources(record, ids);
    ASSERT_EQ(ids.size(), 1u);
    KelFilePropertiesDlg d = f.opened();
    // An accepted choice becomes the one to return to, which is why the refused AAC below ends at
    // 1 and not at the loaded value.
    d.audioChosen("ADPCM IMA/DVI");
    EXPECT_EQ(d.waveIndex, 1);
    d.audioChosen("AAC-ADTS");
    EXPECT_EQ(f.ui.boxes, std::vector<std::uint32_t>{KelFilePropertiesDlg::kAacConflict});
    EXPECT_EQ(d.waveIndex, 1);
}

TEST(FilePropertiesDlgTest, TheDateAndTheNamesOnUpdate) {
    PropertiesFixture f("0530");
    KelFileProperties p = f.doc->layout().getFileProperties();
    p.day = "3";
    // Holds no digit, so an import takes the month from today while day and year come from the
    // file.
    p.month = "x";
    p.year = "1999";
    f.doc->layout().setFileProperties(p);
    // Not imported: the stored date is ignored, and update() writes today's in its place.
    KelFilePropertiesDlg fresh = f.opened(false);
    EXPECT_EQ(fresh.date.year, 2026);
    EXPECT_EQ(fresh.date.month, 12);
    EXPECT_EQ(fresh.date.day, 16);
    const auto stored = fresh.update();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->day, "16");
    EXPECT_EQ(stored->month, "12");
    EXPECT_EQ(stored->year, "2026");
    KelFilePropertiesDlg imported = f.opened(true);
    EXPECT_EQ(imported.date.year, 1999);
    EXPECT_EQ(imported.date.month, 12);
    EXPECT_EQ(imported.date.day, 3);

    // Breaks one name at a time. The language fails in getIndex() and the version in the row
    // lookup, yet both must end in the same message box.
    for (const auto field : {&KelFilePropertiesDlg::language, &KelFilePropertiesDlg::version}) {
        KelFilePropertiesDlg d = f.opened();
        d.*field = "nothing of the kind";
        // The fixture is shared by both rounds, so the first round's box has to be cleared.
        f.ui.boxes.clear();
        EXPECT_FALSE(d.update());
        EXPECT_EQ(f.ui.boxes, std::vector<std::uint32_t>{KelFilePropertiesDlg::kIndexNotFound});
    }
    // Called directly, the lookup throws; it is update() that turns this into a message.
    EXPECT_THROW(KelFilePropertiesDlg::getIndex(KelFilePropertiesDlg::audioFormatNames(), "MP3"),
                 std::runtime_error);
}

}  // namespace
}  // namespace kel::forge::dialogs
