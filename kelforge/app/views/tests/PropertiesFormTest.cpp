// The properties view's common fields without widgets: what showing an entry fills in, and
// which edit leaving a field, Apply or the "Lock Length" box sends to the document.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kelforgeviews/PropertiesForm.h"

namespace kel::forge::views::properties_form_test {
namespace {

using R = KelPlacementRecord;

// Stands in for the document and only records. Edits are not fed back to the form, so each commit
// is judged against the entry last shown.
class RecordingSink : public PropertiesSink {
public:
    void commitEdit(const KelPlacementRecord& edit) override { edits.push_back(edit); }
    void warn(const std::string& text) override { warnings.push_back(text); }
    std::vector<KelPlacementRecord> edits;
    std::vector<std::string> warnings;
};

// The base for the worked numbers below: 10 s to 15 s, length 5 s, channel 2, times in
// milliseconds. End equals start plus length, which the expected edits rely on.
PropertiesEntry placedEntry() {
    PropertiesEntry e;
    e.id = 42;
    e.name = "Chime";
    e.type = 3;
    e.channel = 2;
    e.start = 10000;
    e.end = 15000;
    e.length = 5000;
    e.placed = true;
    return e;
}

// The expected content of one edit, without the id, which is 42 in every case. A zero or empty
// member means the edit leaves that field unset.
struct Sent {
    std::uint32_t flags;
    std::uint32_t start, end, length;
    std::int32_t channel;
    std::string name;
};

TEST(PropertiesForm, ShowsAPlacedEntry) {
    RecordingSink sink;
    PropertiesForm form(sink);
    form.show(placedEntry(), "Text");
    EXPECT_EQ(form.type.text, "Text");
    EXPECT_EQ(form.name.text, "Chime");
    EXPECT_EQ(form.start.text, "00:10.000");
    EXPECT_EQ(form.end.text, "00:15.000");
    EXPECT_EQ(form.length.text, "00:05.000");
    EXPECT_EQ(form.channel.text, "2");
    EXPECT_TRUE(form.start.enabled && form.end.enabled && form.length.enabled && form.channel.enabled);
    EXPECT_FALSE(form.lockLength());

    // Without a placement the times and the channel mean nothing, so they are blanked and disabled
    // even though the entry still carries values. The name stays editable.
    PropertiesEntry unplaced = placedEntry();
    unplaced.placed = false;
    form.show(unplaced, "Text");
    EXPECT_TRUE(form.start.text.empty() && form.end.text.empty() && form.length.text.empty() &&
                form.channel.text.empty());
    EXPECT_FALSE(form.start.enabled || form.end.enabled || form.length.enabled || form.channel.enabled);
    EXPECT_TRUE(form.name.enabled);

    form.clear();
    EXPECT_FALSE(form.shown());
    EXPECT_FALSE(form.name.enabled || form.type.enabled);
    EXPECT_TRUE(form.name.text.empty());
}

TEST(PropertiesForm, CommitsFields) {
    // Each case starts from a fresh form showing the placed entry, sets the lock, then acts. An
    // empty sent list means the edit must not reach the document.
    struct Case {
        const char* what;
        bool lock;
        std::function<void(PropertiesForm&)> act;
        std::vector<Sent> sent;
        std::vector<std::string> warnings = {};
        std::string startText = "";  // when set, what Start shows afterwards
    };
    const std::string warn = "Error setting time value: improperly formatted time string";
    const std::vector<Case> cases = {
        {"start, locked",
         true,
         [](PropertiesForm& f) {
             // Locked, the length of 5000 is kept and the end moves: 12000 + 5000 = 17000. The
             // length is unchanged, so its flag is left out.
             f.start.text = "0:12";
             f.commitStart();
         },
         {{R::kIdSet | R::kStartSet | R::kEndSet, 12000, 17000, 0, 0, ""}}},
        {"start, unlocked",
         false,
         [](PropertiesForm& f) {
             // Unlocked, the end stays at 15000 and the length gives way: 15000 - 12000 = 3000.
             f.start.text = "0:12";
             f.commitStart();
         },
         {{R::kIdSet | R::kStartSet | R::kLengthSet, 12000, 0, 3000, 0, ""}}},
        {"start past the end keeps the length",
         false,
         [](PropertiesForm& f) {
             // 20000 lies past the end at 15000, so a fixed end would make the length negative.
             // The entry moves as a whole instead, to 25000.
             f.start.text = "0:20";
             f.commitStart();
         },
         {{R::kIdSet | R::kStartSet | R::kEndSet, 20000, 25000, 0, 0, ""}}},
        {"start 1:05.5abc",
         false,
         [](PropertiesForm& f) {
             // One minute, five seconds and a half make 65500, and the trailing letters are
             // ignored. That is past the old end, so the length is kept and the end becomes 70500.
             f.start.text = "1:05.5abc";
             f.commitStart();
         },
         {{R::kIdSet | R::kStartSet | R::kEndSet, 65500, 70500, 0, 0, ""}}},
        {"start 105 warns and restores",
         false,
         [](PropertiesForm& f) {
             // Digits without a colon do not count as a time. The user is warned, nothing is sent
             // and the field goes back to the shown start.
             f.start.text = "105";
             f.commitStart();
         },
         {},
         {warn},
         "00:10.000"},
        {"empty start warns",
         false,
         [](PropertiesForm& f) {
             f.start.text = "";
             f.commitStart();
         },
         {},
         {warn},
         "00:10.000"},
        {"negative start restores silently",
         false,
         [](PropertiesForm& f) {
             // This does parse as a time, hence no warning, but a start below zero is refused and
             // the old text returns.
             f.start.text = "-1:00.000";
             f.commitStart();
         },
         {},
         {},
         "00:10.000"},
        {"the same start sends nothing",
         false,
         [](PropertiesForm& f) {
             // The comparison is on the time, not the text: 0:10 is 10000 as before. The field is
             // still rewritten in its full format.
             f.start.text = "0:10";
             f.commitStart();
         },
         {},
         {},
         "00:10.000"},
        {"end before the start, unlocked",
         false,
         [](PropertiesForm& f) {
             // 8000 is before the start at 10000, so the length is kept and the start moves: 8000
             // - 5000 = 3000. The next case shows the lock makes no difference here.
             f.end.text = "0:8";
             f.commitEnd();
         },
         {{R::kIdSet | R::kStartSet | R::kEndSet, 3000, 8000, 0, 0, ""}}},
        {"end before the start, locked",
         true,
         [](PropertiesForm& f) {
             f.end.text = "0:8";
             f.commitEnd();
         },
         {{R::kIdSet | R::kStartSet | R::kEndSet, 3000, 8000, 0, 0, ""}}},
        {"end, unlocked",
         false,
         [](PropertiesForm& f) {
             // The start stays at 10000, so the length grows to 18000 - 10000 = 8000.
             f.end.text = "0:18";
             f.commitEnd();
         },
         {{R::kIdSet | R::kEndSet | R::kLengthSet, 0, 18000, 8000, 0, ""}}},
        {"end that would start before zero",
         true,
         [](PropertiesForm& f) {
             // Keeping the length would put the start at 4000 - 5000 = -1000, so the edit is
             // dropped without a warning.
             f.end.text = "0:4";
             f.commitEnd();
         },
         {}},
        {"length",
         false,
         [](PropertiesForm& f) {
             // A new length moves the end and never the start: 10000 + 7250 = 17250.
             f.length.text = "0:7.25";
             f.commitLength();
         },
         {{R::kIdSet | R::kEndSet | R::kLengthSet, 0, 17250, 7250, 0, ""}}},
        {"the same length sends nothing",
         false,
         [](PropertiesForm& f) {
             f.length.text = "0:05.000";
             f.commitLength();
         },
         {}},
        {"length while locked is disabled",
         true,
         [](PropertiesForm& f) {
             // The lock disables the length field, and a commit from a disabled field is ignored
             // whatever its text.
             f.length.text = "0:7";
             f.commitLength();
         },
         {}},
        {"channel",
         false,
         [](PropertiesForm& f) {
             // The number is read up to the first character that is not a digit, giving 5.
             f.channel.text = "5x";
             f.commitChannel();
         },
         {{R::kIdSet | R::kChannelSet, 0, 0, 0, 5, ""}}},
        {"the same channel sends nothing",
         false,
         [](PropertiesForm& f) {
             // Compared as a number, 02 is the channel already shown.
             f.channel.text = "02";
             f.commitChannel();
         },
         {}},
        {"name",
         false,
         [](PropertiesForm& f) {
             f.name.text = "Bell";
             f.commitName();
         },
         {{R::kIdSet | R::kNameSet, 0, 0, 0, 0, "Bell"}}},
        {"the same name sends nothing",
         false,
         [](PropertiesForm& f) {
             f.name.text = "Chime";
             f.commitName();
         },
         {}},
        {"apply sends every changed field in order",
         false,
         [](PropertiesForm& f) {
             f.start.text = "0:11";
             // The bad end costs one warning but does not stop the fields after it. The start is
             // sent first, with the length 15000 - 11000 = 4000.
             f.end.text = "bad";
             f.channel.text = "3";
             f.name.text = "Bell";
             f.apply();
         },
         {{R::kIdSet | R::kStartSet | R::kLengthSet, 11000, 0, 4000, 0, ""},
          {R::kIdSet | R::kChannelSet, 0, 0, 0, 3, ""},
          {R::kIdSet | R::kNameSet, 0, 0, 0, 0, "Bell"}},
         {warn}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSink sink;
        PropertiesForm form(sink);
        form.show(placedEntry(), "Text");
        // The lock is set after the entry is shown and before the action, since it decides which
        // field gives way.
        form.lockLengthClicked(c.lock);
        c.act(form);
        // Must stop the test on a mismatch, because the loop below indexes both lists by the same
        // count.
        ASSERT_EQ(sink.edits.size(), c.sent.size());
        for (std::size_t i = 0; i < c.sent.size(); ++i) {
            const R& e = sink.edits[i];
            const Sent& s = c.sent[i];
            EXPECT_EQ(e.id, 42u);
            EXPECT_EQ(e.flags, s.flags);
            // Fields the flags leave out stay at zero.
            EXPECT_EQ(e.start, s.start);
            EXPECT_EQ(e.end, s.end);
            EXPECT_EQ(e.length, s.length);
            EXPECT_EQ(e.channel, s.channel);
            EXPECT_EQ(e.name, s.name);
        }
        EXPECT_EQ(sink.warnings, c.warnings);
        // An empty startText means the case does not check the Start field.
        if (!c.startText.empty()) {
            EXPECT_EQ(form.start.text, c.startText);
        }
    }
}

TEST(PropertiesForm, UnplacedEntryTakesOnlyItsName) {
    RecordingSink sink;
    PropertiesForm form(sink);
    PropertiesEntry e = placedEntry();
    e.placed = false;
    form.show(e, "Text");
    form.name.text = "Bell";
    form.apply();  // Enter: Start is disabled
    EXPECT_TRUE(sink.edits.empty());
    // Apply sent nothing but left the typed name in place, so leaving the name field still commits
    // it.
    form.commitName();
    ASSERT_EQ(sink.edits.size(), 1u);
    EXPECT_EQ(sink.edits[0].flags, R::kIdSet | R::kNameSet);
}

TEST(PropertiesForm, FixedLengthKeepsTheBoxChecked) {
    RecordingSink sink;
    PropertiesForm form(sink);
    PropertiesEntry e = placedEntry();
    e.fixedLength = true;
    form.show(e, "Audio");
    EXPECT_TRUE(form.lockLength());
    EXPECT_FALSE(form.length.enabled);
    // A fixed length overrides the click: the box stays checked and the length stays disabled.
    form.lockLengthClicked(false);
    EXPECT_TRUE(form.lockLength());
    EXPECT_FALSE(form.length.enabled);

    // Another type lets the box go again; with nothing shown it is cleared.
    form.show(placedEntry(), "Text");
    // The check mark outlives the entry that forced it. Showing another entry does not reset the
    // box, it only makes it clickable again.
    EXPECT_TRUE(form.lockLength());
    form.lockLengthClicked(false);
    EXPECT_FALSE(form.lockLength());
    EXPECT_TRUE(form.length.enabled);
    form.clear();
    // With no entry shown the click has no effect, so the length field cannot become editable or
    // locked by accident.
    form.lockLengthClicked(true);
    EXPECT_FALSE(form.lockLength());
    EXPECT_FALSE(form.length.enabled);
}

}  // namespace
}  // namespace kel::forge::views::properties_form_test
