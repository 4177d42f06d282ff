// IKelMixerDoc: every operation with accepted and refused values and what it changed, the
// two calls of getKelFile, and errors shown as error boxes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DocTestSupport.h"
#include "kelforge/ModelError.h"

namespace kel::forge::doc::test {
namespace {

// One call through the interface, the answer it must give and a look at the document afterwards.
// An expected false has a second meaning in the loop below: the workspace must then still be
// unmodified. A case whose call changes something must therefore not be written to return false.
struct InterfaceCase {
    std::string name;
    std::function<bool(IKelMixerDoc&)> call;
    bool result;
    // Takes the whole fixture and not just the interface, because the checks also read the
    // profile, the layout and the boxes shown.
    std::function<void(DocFixture&)> check;
};

// Returns a reference into the layout, valid only as long as the fixture lives.
const KelFileProperties& props(DocFixture& f) {
    return f.doc->layout().getFileProperties();
}

// The flags say which fields count. A field that is filled in here also needs its flag, so the two
// have to be changed together.
KelResourceDescriptor textDescriptor(const Bytes& data) {
    KelResourceDescriptor d;
    d.flags = KelResourceDescriptor::kTypeGiven | KelResourceDescriptor::kDataGiven |
              KelResourceDescriptor::kNameGiven;
    d.type = static_cast<int>(KelLayoutType::Text);
    d.data = data;
    d.name = "greeting";
    return d;
}

// The pool holds text 1 (placed at 0) and text 2 (not placed).
std::vector<InterfaceCase> interfaceCases() {
    // Static because the cases run after this function has returned. It also lets the insert case
    // name the bytes without capturing them.
    static const Bytes hello = textBytes("hello");
    // Builds a check from two numbers. They are captured by value, since the arguments are gone by
    // the time the check runs. The values start at -1, so a getter that writes nothing cannot pass
    // by chance.
    const auto sizeIs = [](int width, int height) {
        return [=](DocFixture& f) {
            int w = -1, h = -1;
            f.doc->getSimulatorSize(w, h);
            EXPECT_EQ(w, width);
            EXPECT_EQ(h, height);
        };
    };
    // The date is kept as three strings without leading zeros: February is "2", not "02". Three
    // empty strings stand for a date that was never set.
    const auto dateIs = [](std::string year, std::string month, std::string day) {
        return [=](DocFixture& f) {
            EXPECT_EQ(props(f).year, year);
            EXPECT_EQ(props(f).month, month);
            EXPECT_EQ(props(f).day, day);
        };
    };
    // Ties an index to its rate and block size: 1 gives 16000 and 256, 2 gives 32000 and 512, and
    // 7, for which there is no rate of its own, falls back to 8000 and 256 and reads back as index
    // 0.
    const auto rateIs = [](int rate, int block, int index) {
        return [=](DocFixture& f) {
            EXPECT_EQ(f.doc->settings().audioRate, rate);
            EXPECT_EQ(f.doc->settings().audioBlockSize, block);
            EXPECT_EQ(f.doc->getAudioRateIndex(), index);
            // The apply step stores the version-dialog setting and nothing else.
            KelWorkspaceSettings stored;
            // Reads the profile into fresh settings. After index 2 the document runs at 32000
            // while the stored rate is still 8000, so choosing a rate must not write it to the
            // profile.
            f.doc->profile().load(stored);
            EXPECT_EQ(stored.audioRate, 8000);
            EXPECT_TRUE(std::filesystem::exists(f.doc->profile().path()));
        };
    };
    // For cases whose call already compares the values itself; what remains to check is that no
    // error was shown.
    const auto noBox = [](DocFixture& f) { EXPECT_TRUE(f.ui.boxes.empty()); };
    return {
        {"simulator size 321 x 100", [](IKelMixerDoc& d) { return d.setSimulatorSize(321, 100); }, false,
         sizeIs(120, 160)},
        {"simulator size 100 x -1", [](IKelMixerDoc& d) { return d.setSimulatorSize(100, -1); }, false,
         sizeIs(120, 160)},
        {"simulator size 0 x 320", [](IKelMixerDoc& d) { return d.setSimulatorSize(0, 320); }, true,
         sizeIs(0, 320)},
        {"creation date 2006-13-01", [](IKelMixerDoc& d) { return d.setCreationDate(2006, 13, 1); }, false,
         dateIs("", "", "")},
        {"creation date 2006-01-00", [](IKelMixerDoc& d) { return d.setCreationDate(2006, 1, 0); }, false,
         dateIs("", "", "")},
        {"creation date 2006-02-31", [](IKelMixerDoc& d) { return d.setCreationDate(2006, 2, 31); }, true,
         [=](DocFixture& f) {
             // dateIs returns a check, which is called here at once. Month and day are tested on
             // their own and not against the calendar, so February 31 is accepted and must come
             // back unchanged as numbers.
             dateIs("2006", "2", "31")(f);
             int year = 0, month = 0, day = 0;
             f.doc->getCreationDate(year, month, day);
             EXPECT_EQ(year, 2006);
             EXPECT_EQ(month, 2);
             EXPECT_EQ(day, 31);
         }},
        {"character set 16", [](IKelMixerDoc& d) { return d.setCharacterSet(16); }, true,
         [](DocFixture& f) { EXPECT_EQ(f.doc->getCharacterSet(), 16); }},
        {"character set 17", [](IKelMixerDoc& d) { return d.setCharacterSet(17); }, false,
         [](DocFixture& f) { EXPECT_EQ(f.doc->getCharacterSet(), 1); }},
        {"character set -1", [](IKelMixerDoc& d) { return d.setCharacterSet(-1); }, false,
         [](DocFixture& f) { EXPECT_EQ(f.doc->getCharacterSet(), 1); }},
        {"title", [](IKelMixerDoc& d) { return d.setTitle("Song"); }, true,
         [](DocFixture& f) { EXPECT_EQ(f.doc->getTitle(), "Song"); }},
        {"no title", [](IKelMixerDoc& d) { return d.setTitle(nullptr); }, false,
         [](DocFixture& f) { EXPECT_EQ(f.doc->getTitle(), ""); }},
        {"author", [](IKelMixerDoc& d) { return d.setAuthor("Me"); }, true,
         [](DocFixture& f) { EXPECT_EQ(f.doc->getAuthor(), "Me"); }},
        {"no author", [](IKelMixerDoc& d) { return d.setAuthor(nullptr); }, false,
         [](DocFixture& f) { EXPECT_EQ(f.doc->getAuthor(), ""); }},
        {"copyright", [](IKelMixerDoc& d) { return d.setCopyright("(c) Me"); }, true,
         [](DocFixture& f) { EXPECT_EQ(f.doc->getCopyright(), "(c) Me"); }},
        {"no copyright", [](IKelMixerDoc& d) { return d.setCopyright(nullptr); }, false,
         [](DocFixture& f) { EXPECT_EQ(f.doc->getCopyright(), ""); }},
        {"copyright type 3", [](IKelMixerDoc& d) { return d.setCopyrightType(3); }, true,
         [](DocFixture& f) { EXPECT_EQ(f.doc->getCopyrightType(), 3); }},
        {"copyright type 4", [](IKelMixerDoc& d) { return d.setCopyrightType(4); }, false,
         [](DocFixture& f) { EXPECT_EQ(f.doc->getCopyrightType(), 0); }},
        {"offsets in percent", [](IKelMixerDoc& d) { return d.setImageOffsetUnits(0); }, true,
         [](DocFixture& f) {
             // The unit is given as a number but kept as a word: 0 becomes "Percent". A refused 2
             // leaves "Pixel", the value a new document starts with.
             EXPECT_EQ(props(f).positionUnits, "Percent");
             EXPECT_FALSE(f.doc->isPixelUnits());
         }},
        {"offsets in pixels", [](IKelMixerDoc& d) { return d.setImageOffsetUnits(1); }, true,
         [](DocFixture& f) { EXPECT_TRUE(f.doc->isPixelUnits()); }},
        {"offsets in 2", [](IKelMixerDoc& d) { return d.setImageOffsetUnits(2); }, false,
         [](DocFixture& f) { EXPECT_EQ(props(f).positionUnits, "Pixel"); }},
        {"rate index 2", [](IKelMixerDoc& d) { return d.setAudioRateIndex(2); }, true, rateIs(32000, 512, 2)},
        {"rate index 1", [](IKelMixerDoc& d) { return d.setAudioRateIndex(1); }, true, rateIs(16000, 256, 1)},
        {"rate index 7 at 3.0", [](IKelMixerDoc& d) { return d.setAudioRateIndex(7); }, true,
         rateIs(8000, 256, 0)},
        {"insert", [](IKelMixerDoc& d) { return d.insertResource(textDescriptor(hello)).id == 3; }, true,
         [](DocFixture& f) {
             // The new id is 3 because the fixture already holds 1 and 2. Inserting only fills the
             // pool; nothing is placed until a separate call does it.
             const KelPoolEntryRecord entry = f.doc->getPoolEntry(3);
             EXPECT_FALSE(entry.name.empty());
             EXPECT_EQ(entry.type, static_cast<int>(KelLayoutType::Text));
             EXPECT_EQ(entry.placed, 0);
         }},
        {"insert what no maker takes",
         [](IKelMixerDoc& d) {
             // Only a type is given, and one that no maker accepts. The failure reaches the caller
             // as a record with id 0 and the user as an error box, not as an exception out of the
             // interface.
             KelResourceDescriptor none;
             none.flags = KelResourceDescriptor::kTypeGiven;
             none.type = 42;
             return d.insertResource(none).id != 0;
         },
         false,
         [](DocFixture& f) {
             ASSERT_EQ(f.ui.boxes.size(), 1u);
             EXPECT_EQ(f.ui.boxes[0].id, msg::kNoContent);
             EXPECT_EQ(f.ui.boxes[0].icon, MessageIcon::Error);
             // The failed insertion leaves no half-made entry; the two texts of the setup are all
             // there is.
             EXPECT_EQ(f.doc->getResourcePool().size(), 2u);
         }},
        {"place",
         [](IKelMixerDoc& d) {
             // Start and duration both need their flags. The duration is taken from the pool
             // entry, so the text keeps its own length and only gains a position.
             KelResourceDescriptor place;
             place.flags = KelResourceDescriptor::kIdGiven | KelResourceDescriptor::kStartGiven |
                           KelResourceDescriptor::kDurationGiven;
             place.id = 2;
             place.start = 6000;
             place.duration = d.getPoolEntry(2).duration;
             return d.placeResource(place);
         },
         true,
         [](DocFixture& f) {
             const KelPoolEntryRecord entry = f.doc->getPoolEntry(2);
             EXPECT_EQ(entry.placed, 1);
             EXPECT_EQ(entry.start, 6000u);
         }},
        {"remove from the layout", [](IKelMixerDoc& d) { return d.removeFromLayout(1); }, true,
         [](DocFixture& f) { EXPECT_EQ(f.doc->getPoolEntry(1).placed, 0); }},
        {"remove from the pool", [](IKelMixerDoc& d) { return d.removeFromPool(1); }, true,
         [](DocFixture& f) { EXPECT_EQ(f.doc->getResourcePool().count(1), 0u); }},
        {"an entry that is not there", [](IKelMixerDoc& d) { return d.getPoolEntry(9).id != 0; }, false,
         [](DocFixture& f) {
             // Asking for an unknown id also shows a box, although it is only a query; the
             // returned record has id 0.
             ASSERT_EQ(f.ui.boxes.size(), 1u);
             EXPECT_EQ(f.ui.boxes[0].id, msg::kNoPoolEntry);
         }},
        {"delete the contents", [](IKelMixerDoc& d) { return d.deleteContents(); }, true,
         [](DocFixture& f) {
             // Clearing counts as an edit: an emptied workspace still has something to save.
             EXPECT_TRUE(f.doc->getResourcePool().empty());
             EXPECT_TRUE(f.doc->isModified());
         }},
        {"save the settings as default",
         [](IKelMixerDoc& d) {
             // The size is changed first to values that differ from the 120 x 160 of a new
             // document. Otherwise the stored settings could match without anything having been
             // saved.
             EXPECT_TRUE(d.setSimulatorSize(200, 100));
             return d.saveSettingsAsDefault();
         },
         true,
         [](DocFixture& f) {
             KelWorkspaceSettings stored;
             f.doc->profile().load(stored);
             EXPECT_EQ(stored.simulatorWidth, 200);
             EXPECT_EQ(stored.simulatorHeight, 100);
         }},
        {"recent files",
         [](IKelMixerDoc& d) {
             d.addToRecentFiles("/x/a.kfp");
             return true;
         },
         true, [](DocFixture& f) { EXPECT_EQ(f.ui.recentFiles, std::vector<std::string>{"/x/a.kfp"}); }},
        {"format version and audio format",
         [](IKelMixerDoc& d) {
             // Start values that differ from the expected 3 and 0, so an output that is not
             // written is noticed.
             int major = 0, minor = -1;
             d.getFormatVersion(major, minor);
             return major == 3 && minor == 0 && d.getAudioFormat() == 0;
         },
         true, noBox},
        {"file size",
         [](IKelMixerDoc& d) {
             // The size call and the null-buffer call must agree, since a caller may allocate with
             // either one.
             const std::size_t size = d.getKelFileSize();
             std::size_t length = 0;
             return d.getKelFile(nullptr, length) && size == length && size > 0;
         },
         true, noBox},
    };
}

TEST(MixerInterfaceTest, EveryOperationAcceptsAndRefusesItsValues) {
    for (const InterfaceCase& c : interfaceCases()) {
        SCOPED_TRACE(c.name);
        DocFixture f;
        f.insertText("one");
        f.insertText("two");
        ASSERT_TRUE(f.place(1, 0));
        // The setup's own edits must not count: a mark found after the call can then only come
        // from the call.
        f.doc->setModified(false);
        // Calls go through the base class, as a user of the interface would make them.
        IKelMixerDoc& d = *f.doc;
        EXPECT_EQ(c.call(d), c.result);
        c.check(f);
        // A refused setter changes nothing, so the workspace is not marked.
        if (!c.result) {
            EXPECT_FALSE(f.doc->isModified());
        }
    }
}

TEST(MixerInterfaceTest, RateIndexOfAnyOtherRateIsZero) {
    DocFixture f;
    for (const auto& [rate, index] :
         std::vector<std::pair<int, int>>{{8000, 0}, {16000, 1}, {32000, 2}, {11025, 0}}) {
        // Written straight into the settings to get a rate that the index setter does not offer.
        // 11025 then reads as index 0, the same as 8000, so index 0 alone does not tell which rate
        // is set.
        f.doc->settings().audioRate = rate;
        EXPECT_EQ(f.doc->getAudioRateIndex(), index) << rate;
    }
}

TEST(MixerInterfaceTest, GetKelFileGivesTheGeneratedBytesInTwoCalls) {
    DocFixture f;
    f.insertText("one");
    ASSERT_TRUE(f.place(1, 0));
    Bytes generated;
    // The reference bytes come straight from the layout. Comparing them with the copy requires
    // that generating twice without an edit gives identical bytes.
    f.doc->layout().generateKelFile(generated);

    std::size_t length = 0;
    // A null buffer asks only for the length. The second call passes that length in as the room
    // available and gets back the number of bytes in the file.
    ASSERT_TRUE(f.doc->getKelFile(nullptr, length));
    ASSERT_EQ(length, generated.size());
    Bytes buffer(length);
    ASSERT_TRUE(f.doc->getKelFile(buffer.data(), length));
    EXPECT_EQ(length, generated.size());
    EXPECT_EQ(buffer, generated);
}

TEST(MixerInterfaceTest, GetKelFileCopiesNothingIntoABufferTooShortForTheSecondGeneration) {
    DocFixture f;
    f.insertText("one");
    ASSERT_TRUE(f.place(1, 0));
    std::size_t length = 0;
    ASSERT_TRUE(f.doc->getKelFile(nullptr, length));
    const std::size_t reported = length;

    // The file grows between the two calls.
    f.insertText("a much longer second text");
    ASSERT_TRUE(f.place(2, 5000));
    // The buffer is really 16 bytes larger than the length passed in. A write past the stated room
    // thus lands in memory the test owns and shows as a changed byte.
    Bytes buffer(reported + 16, 0xAB);  // guard bytes beyond the reported length
    length = reported;
    // The file is generated anew in each call, so the length from the first call is out of date.
    // The call fails and replaces it with the length now needed, ready for another try.
    EXPECT_FALSE(f.doc->getKelFile(buffer.data(), length));
    Bytes generated;
    f.doc->layout().generateKelFile(generated);
    EXPECT_EQ(length, generated.size());
    EXPECT_GT(length, reported);
    // Covers the start of the buffer too: a partial copy of the bytes that would fit is not
    // allowed either.
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xAB; }));

    // With the needed length it succeeds.
    buffer.assign(length, 0);
    EXPECT_TRUE(f.doc->getKelFile(buffer.data(), length));
    EXPECT_EQ(buffer, generated);
}

TEST(MixerInterfaceTest, ImportingKelBytesRebuildsTheWorkspaceAndEndsWithHintFourteen) {
    DocFixture source;
    source.insertText("one");
    ASSERT_TRUE(source.place(1, 0));
    Bytes kel;
    source.doc->layout().generateKelFile(kel);

    DocFixture f;
    // An entry that the import has to displace; the pool count of 1 below shows that it is gone.
    f.insertText("old");
    f.view.received.clear();
    ASSERT_TRUE(f.doc->importKelBytes(kel));
    EXPECT_TRUE(f.doc->isImported());
    ASSERT_EQ(f.doc->getResourcePool().size(), 1u);
    // The id is taken from the pool instead of being assumed, since the workspace had already
    // given one to the old text.
    const std::uint32_t id = f.doc->getResourcePool().begin()->first;
    using H = HintCode;
    // The first two hints are the ones that clearing the contents sends. The resource follows,
    // then its track and its placement, then the settings once more, and the import hint closes
    // the sequence. Here the resource comes before the track, unlike in the undo of a removal from
    // the pool.
    EXPECT_EQ(f.view.received,
              (std::vector<Received>{bare(H::HINT_CONTENTS_CLEARED), bare(H::HINT_SETTINGS_CHANGED),
                                     ids(H::HINT_RESOURCES_ADDED, {id}, 0),
                                     tracks(H::HINT_TRACKS_ADDED, {static_cast<int>(KelLayoutType::Text), 0}),
                                     ids(H::HINT_PLACEMENTS_ADDED, {id}), bare(H::HINT_SETTINGS_CHANGED),
                                     bare(H::HINT_IMPORT_DONE)}));

    // Bytes that are no Kel file: an error box, and still 14 at the end.
    DocFixture g;
    g.view.received.clear();
    const Bytes junk = textBytes("not a Kel file at all");
    EXPECT_FALSE(g.doc->importKelBytes(junk));
    // The flag is set even though the import failed, so it must not be read as a sign of success.
    EXPECT_TRUE(g.doc->isImported());
    ASSERT_EQ(g.ui.boxes.size(), 1u);
    EXPECT_EQ(g.ui.boxes[0].icon, MessageIcon::Error);
    // back() on an empty vector is undefined, so the test has to stop here if no hint arrived. Of
    // a failed import only the last hint is fixed, not the ones before it.
    ASSERT_FALSE(g.view.received.empty());
    EXPECT_EQ(g.view.received.back(), bare(H::HINT_IMPORT_DONE));
}

}  // namespace
}  // namespace kel::forge::doc::test
