// The DLS dialog's bookkeeping: files added, moved, replaced and removed, presets ticked, and
// what becomes of the channels that play their instruments.

#include <gtest/gtest.h>

#include <filesystem>

#include "DlsTestBanks.h"
#include "DlsTools.h"
#include "kelforgedls/DlsConfiguration.h"
#include "kelforgedls/PresetDlsBanks.h"

namespace kel::forge::dls::test {
namespace {

using Entries = std::vector<std::unique_ptr<KelDlsEntry>>;

// A MIDI resource's banks as OK leaves them, with its numbering list.
struct Resource {
    Entries entries;
    DlsNumberingList numbering;
};

// Runs the banks through a dialog of its own up to OK, which fills the entries with both the
// source and the numbered images. Numbers start at 0 and follow the order of the banks, so a test
// can name an instrument by its position.
Resource resourceOf(const std::vector<std::pair<std::string, Bytes>>& banks) {
    Resource resource;
    ScriptedUi ui;
    DlsConfiguration dialog(resource.entries, ui);
    for (const auto& [name, bytes] : banks) EXPECT_TRUE(dialog.addBank(bytes, name)) << name;
    dialog.ok();
    resource.numbering = dialog.numbering();
    EXPECT_TRUE(ui.told.empty());
    return resource;
}

std::vector<std::string> names(const DlsConfiguration& dialog) {
    std::vector<std::string> out;
    for (const auto& file : dialog.files()) out.push_back(file->name);
    return out;
}

// Builds an expected record. The number is the one the instrument had when the dialog opened, and
// a newNumber of -1 stands for no new number, which also clears the flag before it.
DlsChannelChange change(DlsLocale source, int number, int channel, bool unusable, int newNumber,
                        std::string line = {}) {
    return {source, number, channel, unusable, newNumber != -1, newNumber, std::move(line)};
}

// Changes without their descriptions, to compare.
std::vector<DlsChannelChange> bare(std::vector<DlsChannelChange> changes) {
    for (auto& c : changes) c.description.clear();
    return changes;
}

// Only this bank has a name of its own; bass has none, and its file text falls back to "No File
// Information".
const Bytes kLead = bankOf({{0, 0, 80, "Lead"}, {0, 0, 81, "Pad"}}, "Leads");
const Bytes kBass = bankOf({{1, 0, 33, "Bass"}});
const Bytes kStrings = bankOf({{2, 0, 48, "Strings"}, {2, 0, 49, "Slow"}});

TEST(DlsConfiguration, FillListsTheBanksAndKeepsTheOnesThatDoNotRead) {
    Resource resource = resourceOf({{"lead.dls", kLead}, {"bass.dls", kBass}});
    // A bank whose numbered image no longer reads, between the two.
    auto broken = std::make_unique<KelDlsEntry>(*resource.entries[0]);
    broken->name = "broken.dls";
    // Only data is cut short. The loadedData beside it is left alone, so an intact source does not
    // save an entry whose numbered image fails to parse.
    broken->data.resize(20);
    resource.entries.insert(resource.entries.begin() + 1, std::move(broken));
    ScriptedUi ui;
    // The last argument maps channels to instrument numbers: channel 1 plays Lead (0) and channel
    // 2 Bass (2). The broken entry takes up no numbers, so both still fit after fill().
    DlsConfiguration dialog(resource.entries, ui, resource.numbering, {{1, 0}, {2, 2}});
    dialog.fill();
    EXPECT_EQ(names(dialog), (std::vector<std::string>{"lead.dls", "bass.dls"}));
    ASSERT_EQ(dialog.unreadable().size(), 1u);
    EXPECT_EQ(dialog.unreadable()[0]->name, "broken.dls");
    EXPECT_EQ(DlsConfiguration::fileText(*dialog.files()[0]), "lead.dls :: Leads");
    EXPECT_EQ(DlsConfiguration::fileText(*dialog.files()[1]), "bass.dls :: No File Information");
    EXPECT_EQ(DlsConfiguration::instrumentText(*dialog.files()[0], 0), "MSB:0 LSB:0 P:80 Lead");
    EXPECT_EQ(DlsConfiguration::instrumentText(*dialog.files()[1], 0), "MSB:1 LSB:0 P:33 Bass");

    // OK keeps the bank that did not read, after the others, as it was.
    const KelDlsEntry kept = *resource.entries[1];
    // OK rewrites resource.entries, which is why the entry was copied first: it moves from index 1
    // to index 2.
    dialog.ok();
    ASSERT_EQ(resource.entries.size(), 3u);
    EXPECT_EQ(resource.entries[2]->name, "broken.dls");
    EXPECT_EQ(resource.entries[2]->data, kept.data);
    EXPECT_EQ(resource.entries[2]->loadedData, kept.loadedData);
    EXPECT_TRUE(dialog.changes().empty());
    EXPECT_EQ(dialog.channels(), (DlsChannelPrograms{{1, 0}, {2, 2}}));
}

TEST(DlsConfiguration, OkWritesTheSourceAndTheNumberedBanks) {
    Resource resource = resourceOf({{"lead.dls", kLead}, {"bass.dls", kBass}});
    ASSERT_EQ(resource.entries.size(), 2u);
    ASSERT_EQ(resource.numbering.entries.size(), 3u);
    EXPECT_EQ(resource.numbering.entries[2].source, (DlsLocale{6, 0, 33, false})) << "after the bank rule";
    const KelDlsEntry& bass = *resource.entries[1];
    EXPECT_EQ(bass.flag, 0);
    // A file the person added stays theirs to export.
    EXPECT_EQ(bass.exportable, 1);
    EXPECT_EQ(bass.presetId, -1);
    // The source image keeps the locale of the file, 1/0/33, although the numbering list above
    // names the instrument by 6/0/33. Parsing with true leaves the locales as stored; otherwise
    // the bank rule would change what is being checked.
    DlsBank source(bass.loadedData.span());
    ASSERT_TRUE(source.parse(true));
    EXPECT_EQ(source.bankMsb(0), 1);
    EXPECT_EQ(source.program(0), 33u);
    // The numbered image has the instrument's number as its program in bank 0: Bass comes after
    // the two of lead.dls, hence 2.
    DlsBank numbered(bass.data);
    ASSERT_TRUE(numbered.parse(true));
    EXPECT_EQ(numbered.bankMsb(0), 0);
    EXPECT_EQ(numbered.program(0), 2u);
}

// A bank's exportable flag comes from its entry and goes back to it: a bank taken over from an
// imported Kel file (0) can be neither exported, removed nor replaced, and stays so; one of an
// XMF file (1) can, and stays so.
TEST(DlsConfiguration, AnEntrysExportableFlagIsReadAndWrittenBack) {
    const std::filesystem::path folder = testFolder("exportable");
    for (const std::uint8_t exportable : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(exportable));
        Resource resource = resourceOf({{"lead.dls", kLead}});
        ASSERT_EQ(resource.entries.size(), 1u);
        resource.entries[0]->flag = exportable;
        resource.entries[0]->exportable = exportable;
        resource.entries[0]->name = "taken.dls";
        ScriptedUi ui;
        // Scripted replies: a path for the export, then a No for the remove question and one for
        // the replace question. With exportable 0 no question comes up, and the answers go unused.
        ui.savePaths = {(folder / "taken.dls").string()};
        ui.answers = {false, false};
        DlsConfiguration dialog(resource.entries, ui);
        dialog.fill();
        ASSERT_EQ(dialog.files().size(), 1u);
        EXPECT_EQ(dialog.files()[0]->exportable, exportable == 1);
        dialog.select(0);
        dialog.exportFile();
        dialog.remove();
        dialog.replace();
        if (exportable == 0) {
            EXPECT_EQ(ui.told, (std::vector<Shown>{{62406, "Sorry, 'taken.dls' cannot be exported."},
                                                   {62408, "Sorry, 'taken.dls' cannot be removed."},
                                                   {62410, "Sorry, 'taken.dls' cannot be replaced."}}));
            EXPECT_TRUE(ui.asked.empty());
            EXPECT_FALSE(std::filesystem::exists(folder / "taken.dls"));
        } else {
            EXPECT_TRUE(ui.told.empty());
            // Exported; removing and replacing were asked about and declined.
            EXPECT_TRUE(std::filesystem::exists(folder / "taken.dls"));
            // The plain questions 62409 and 62411 are expected because no channel was given to the
            // dialog; with channels on the instruments it would be 65151.
            std::vector<std::uint32_t> asked;
            for (const Shown& question : ui.asked) asked.push_back(question.id);
            EXPECT_EQ(asked, (std::vector<std::uint32_t>{62409, 62411}));
        }
        dialog.ok();
        ASSERT_EQ(resource.entries.size(), 1u);
        EXPECT_EQ(resource.entries[0]->exportable, exportable);
        // The first turn expects this file not to exist, so none is left for a later run in the
        // same folder.
        std::filesystem::remove(folder / "taken.dls");
    }
}

TEST(DlsConfiguration, AddingAFileRenumbersNothingBeforeIt) {
    Resource resource = resourceOf({{"lead.dls", kLead}});
    ScriptedUi ui;
    DlsConfiguration dialog(resource.entries, ui, resource.numbering, {{1, 0}, {2, 1}});
    dialog.fill();
    ASSERT_TRUE(dialog.addBank(kBass, "bass.dls"));
    // The new file is numbered as soon as it is added, before OK: lead.dls keeps 0 and 1, and Bass
    // gets 2.
    EXPECT_EQ(dialog.numbering().entries.size(), 3u);
    dialog.ok();
    EXPECT_EQ(dialog.channels(), (DlsChannelPrograms{{1, 0}, {2, 1}}));
    EXPECT_TRUE(dialog.changes().empty());
    EXPECT_TRUE(ui.asked.empty());
}

TEST(DlsConfiguration, MovingAFileRepointsTheChannelsOfEveryInstrumentThatMoved) {
    // lead 0-1, bass 2, strings 3-4.
    Resource resource = resourceOf({{"lead.dls", kLead}, {"bass.dls", kBass}, {"strings.dls", kStrings}});
    ScriptedUi ui;
    DlsConfiguration dialog(resource.entries, ui, resource.numbering, {{1, 0}, {2, 2}, {3, 4}, {4, 1}});
    dialog.fill();
    dialog.select(1);
    dialog.moveUp();  // bass 0, lead 1-2, strings 3-4
    EXPECT_EQ(names(dialog), (std::vector<std::string>{"bass.dls", "lead.dls", "strings.dls"}));
    EXPECT_EQ(dialog.selected(), 0);
    // Channel 2 follows Bass from 2 to 0, while channels 1 and 4 follow Lead and Pad one number
    // up. Channel 3 stays on 4, since three instruments still come before strings.dls. The
    // selection goes along with the moved file.
    EXPECT_EQ(dialog.channels(), (DlsChannelPrograms{{1, 1}, {2, 0}, {3, 4}, {4, 2}}));
    dialog.moveUp();  // nothing above
    dialog.select(2);
    dialog.moveDown();  // nothing below
    EXPECT_EQ(names(dialog), (std::vector<std::string>{"bass.dls", "lead.dls", "strings.dls"}));
    dialog.select(0);
    dialog.moveDown();  // back: lead 0-1, bass 2
    // The second move undoes the first, but the records stay: channel 2 is listed as going from 2
    // to 2. Channel 3 has no record, as its instrument never changed its number.
    EXPECT_EQ(dialog.channels(), (DlsChannelPrograms{{1, 0}, {2, 2}, {3, 4}, {4, 1}}));
    // One record per channel, with its latest number.
    EXPECT_EQ(bare(dialog.changes()), (std::vector<DlsChannelChange>{
                                          change({1, 0, 33, false}, 2, 2, false, 2),
                                          change({0, 0, 81, false}, 1, 4, false, 1),
                                          change({0, 0, 80, false}, 0, 1, false, 0),
                                      }));
    EXPECT_TRUE(ui.asked.empty());
}

TEST(DlsConfiguration, RemovingAFileMarksItsChannelsUnusableAndRepointsTheLaterOnes) {
    Resource resource = resourceOf({{"lead.dls", kLead}, {"bass.dls", kBass}});
    // One resource serves both turns and the dialog after them, because a dialog leaves the
    // entries alone until its OK, and none is given here.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        ScriptedUi ui;
        ui.answers = {yes};
        // Channel 3 plays Lead, in the file to be removed, and channel 5 plays Bass behind it.
        // Channel 6 is on 7, a number no instrument has; it is neither asked about nor changed.
        DlsConfiguration dialog(resource.entries, ui, resource.numbering, {{3, 0}, {5, 2}, {6, 7}});
        dialog.fill();
        dialog.select(0);
        dialog.remove();
        ASSERT_EQ(ui.asked.size(), 1u);
        EXPECT_EQ(
            ui.asked[0],
            (Shown{65151,
                   "Removing 'lead.dls' will cause the following DLS instrument(s) to be unusable:\n\n"
                   "Channel 3 has instrument 'MSB:000:LSB:000:P:080::Lead'.\n\n Do you wish to continue?"}));
        if (!yes) {
            EXPECT_EQ(dialog.files().size(), 2u);
            EXPECT_TRUE(dialog.changes().empty());
            continue;
        }
        EXPECT_EQ(names(dialog), (std::vector<std::string>{"bass.dls"}));
        EXPECT_EQ(dialog.selected(), 0);
        EXPECT_EQ(dialog.channels(), (DlsChannelPrograms{{5, 0}, {6, 7}}));
        // Bass drops from 2 to 0 and takes channel 5 along. Channel 3 leaves the table, but keeps
        // a record with its old number and none for the new. Both records name the locale of the
        // file, 1/0/33 for Bass, not the 6/0/33 of the bank rule.
        EXPECT_EQ(dialog.changes(), (std::vector<DlsChannelChange>{
                                        change({1, 0, 33, false}, 2, 5, false, 0,
                                               "Channel 5 has instrument 'MSB:001:LSB:000:P:033::Bass'.\n"),
                                        change({0, 0, 80, false}, 0, 3, true, -1,
                                               "Channel 3 has instrument 'MSB:000:LSB:000:P:080::Lead'.\n"),
                                    }));
    }
    // Without channels on its instruments the question is the plain one.
    ScriptedUi ui;
    DlsConfiguration dialog(resource.entries, ui, resource.numbering, {});
    dialog.fill();
    dialog.select(1);
    dialog.remove();
    EXPECT_EQ(ui.asked,
              (std::vector<Shown>{{62409, "Are you sure you want to remove the DLS file 'bass.dls'?"}}));
    EXPECT_EQ(dialog.selected(), 0) << "the previous file when there is no next one";
}

TEST(DlsConfiguration, AChannelGoesToTheLaterOfTwoInstrumentsWithItsLocale) {
    const Bytes again = bankOf({{1, 0, 33, "Bass too"}});
    Resource resource = resourceOf({{"bass.dls", kBass}, {"lead.dls", kLead}, {"again.dls", again}});
    ScriptedUi ui;
    // Numbers are Bass 0, Lead and Pad 1-2, "Bass too" 3. Without lead.dls the two basses become 0
    // and 1; both have locale 1/0/33, and channel 1 ends up on 1 although its own instrument is
    // still at 0.
    DlsConfiguration dialog(resource.entries, ui, resource.numbering, {{1, 0}});
    dialog.fill();
    dialog.select(1);
    dialog.remove();
    EXPECT_EQ(dialog.channels(), (DlsChannelPrograms{{1, 1}}));
}

TEST(DlsConfiguration, ReplacingLeavesTheOtherChannelsAsTheyWere) {
    const std::filesystem::path folder = testFolder("replace");
    const auto bigger = folder / "bigger.dls";
    writeFile(bigger, bankOf({{0, 0, 10, "One"}, {0, 0, 11, "Two"}, {0, 0, 12, "Three"}}));
    const auto corrupt = folder / "corrupt.dls";
    // The header announces 200 bytes where only the four of the form type follow.
    writeFile(corrupt, Bytes{'R', 'I', 'F', 'F', 200, 0, 0, 0, 'D', 'L', 'S', ' '});
    Resource resource = resourceOf({{"lead.dls", kLead}, {"bass.dls", kBass}});

    ScriptedUi ui;
    // One path for one file prompt. No answers are scripted, and the question then counts as a
    // Yes.
    ui.openPaths = {bigger.string()};
    DlsConfiguration dialog(resource.entries, ui, resource.numbering, {{1, 1}, {2, 2}});
    dialog.fill();
    dialog.select(0);
    dialog.replace();
    EXPECT_EQ(names(dialog), (std::vector<std::string>{"bigger.dls", "bass.dls"}));
    EXPECT_EQ(dialog.selected(), 0);
    // Channel 1 is recorded unusable, and keeps its place in the table; channel 2 still plays 2,
    // which is now the third instrument of the replacement.
    EXPECT_EQ(dialog.channels(), (DlsChannelPrograms{{1, 1}, {2, 2}}));
    EXPECT_EQ(bare(dialog.changes()),
              (std::vector<DlsChannelChange>{change({0, 0, 81, false}, 1, 1, true, -1)}));
    EXPECT_EQ(ui.asked.size(), 1u);

    // A replacement that does not read leaves the old file out.
    ui.openPaths = {corrupt.string()};
    // This file is bass.dls, pushed back to number 3 by the three instruments of bigger.dls.
    dialog.select(1);
    dialog.replace();
    EXPECT_EQ(names(dialog), (std::vector<std::string>{"bigger.dls"}));
    EXPECT_EQ(ui.told, (std::vector<Shown>{{0, "ERROR: Corrupt RIFF file structure."}}));
    // The wait cursor has to be taken back on the failing path as well.
    EXPECT_FALSE(ui.waitCursor);
    // Cancelled at the file prompt: the file stays.
    dialog.select(0);
    // The scripted path is used up, so the prompt comes back without a file.
    dialog.replace();
    EXPECT_EQ(names(dialog), (std::vector<std::string>{"bigger.dls"}));
    EXPECT_EQ(ui.asked.back().id, 65151u) << "channel 1 plays its second instrument";
    ScriptedUi plain;
    DlsConfiguration quiet(resource.entries, plain, resource.numbering, {});
    quiet.fill();
    quiet.select(1);
    // The question comes before the file prompt, so it is asked even though no file gets chosen.
    // This dialog still starts from lead.dls and bass.dls, as the first one never reached OK.
    quiet.replace();
    EXPECT_EQ(plain.asked,
              (std::vector<Shown>{{62411, "Are you sure you want to replace the DLS file 'bass.dls'?"}}));
    EXPECT_EQ(names(quiet), (std::vector<std::string>{"lead.dls", "bass.dls"})) << "cancelled at the prompt";
}

TEST(DlsConfiguration, AddRefusesFilesThatAreNoBanksAWhole) {
    const std::filesystem::path folder = testFolder("add");
    const auto longWave = folder / "long.dls";
    // One sample more than the 16374 that message 62407 gives as its figure.
    writeFile(longWave, bankOf({{0, 0, 1, "Long"}}, {}, 16375));
    const auto corrupt = folder / "corrupt.dls";
    writeFile(corrupt, Bytes{'R', 'I', 'F', 'F', 200, 0, 0, 0, 'D', 'L', 'S', ' '});
    const auto good = folder / "good.dls";
    writeFile(good, kBass);
    struct Case {
        std::string path;
        std::vector<Shown> told;
    };
    // The same corrupt bytes are reported differently by the two commands: add() shows text 62412,
    // while replace() shows the RIFF error under id 0. A folder passes for a file that cannot be
    // read.
    const std::vector<Case> cases = {
        {(folder / "missing.dls").string(), {{0, "I/O Error"}}},
        {folder.string(), {{0, "I/O Error"}}},
        {corrupt.string(), {{62412, dlsText(62412)}}},
        {longWave.string(), {{62407, formatText(62407, {})}}},
        {good.string(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Entries entries;
        ScriptedUi ui;
        ui.openPaths = {c.path};
        DlsConfiguration dialog(entries, ui);
        dialog.add();
        EXPECT_EQ(ui.told, c.told);
        // A refused file must not leave a half-added one in the list: either something was told or
        // exactly one file is there.
        EXPECT_EQ(dialog.files().size(), c.told.empty() ? 1u : 0u);
    }
    EXPECT_NE(formatText(62407, {}).find("16374 samples"), std::string::npos);
}

TEST(DlsConfiguration, FilesBeyond127InstrumentsGetNoNumbers) {
    // The first file uses up all the numbers, 0 to 126. Bass would be 127, so it gets no entry in
    // the numbering list, and its image keeps the locale 6/0/33 instead of a program in bank 0.
    Resource resource = resourceOf({{"many.dls", bankOf(instruments(127, 0, 0, "I"))}, {"bass.dls", kBass}});
    EXPECT_EQ(resource.numbering.entries.size(), 127u);
    DlsBank numbered(resource.entries[1]->data);
    ASSERT_TRUE(numbered.parse(true));
    EXPECT_EQ(numbered.bankMsb(0), 6) << "the locale of the bank rule";
    EXPECT_EQ(numbered.bankLsb(0), 0);
    EXPECT_EQ(numbered.program(0), 33u);
}

TEST(DlsConfiguration, PresetsLoadAndUnloadByTheirTicks) {
    const std::filesystem::path folder = testFolder("presets");
    Entries entries;
    ScriptedUi ui;
    DlsConfiguration dialog(entries, ui);
    PresetItem& dizi = *dialog.findPreset(62600);
    PresetItem& chinese = *dizi.parent;
    ASSERT_EQ(chinese.text, "Chinese");
    dialog.presetToggled(dizi, true);
    // A tick spreads upwards to the subcategory, the category and the root.
    EXPECT_TRUE(chinese.checked && chinese.parent->checked && dialog.presetRoot().checked);
    ASSERT_EQ(names(dialog), (std::vector<std::string>{"Dizi"}));
    EXPECT_FALSE(dialog.files()[0]->exportable);
    dialog.select(0);
    dialog.remove();
    dialog.exportFile();
    EXPECT_EQ(ui.told, (std::vector<Shown>{{62408, "Sorry, 'Dizi' cannot be removed."},
                                           {62406, "Sorry, 'Dizi' cannot be exported."}}));
    // Clearing the tick is the way to unload such a preset: it takes out the bank that remove()
    // has just refused.
    dialog.presetToggled(dizi, false);
    EXPECT_TRUE(dialog.files().empty());

    // A Game Sounds preset exports and removes, and its tick goes with it.
    PresetItem& bark = *dialog.findPreset(62634);
    ASSERT_EQ(bark.text, "Dog Bark");
    dialog.presetToggled(bark, true);
    ASSERT_EQ(dialog.files().size(), 1u);
    EXPECT_TRUE(dialog.files()[0]->exportable);
    dialog.select(0);
    ui.savePaths = {(folder / "bark.dls").string()};
    dialog.exportFile();
    EXPECT_EQ(ui.proposals, (std::vector<std::string>{"Dog Bark"}));
    // The export has to match the built-in resource byte for byte, so it is the source that gets
    // written and not the numbered image.
    const std::span<const std::uint8_t> resource = presetDlsResource(62634);
    EXPECT_EQ(readFile(folder / "bark.dls"), Bytes(resource.begin(), resource.end()));
    dialog.remove();
    EXPECT_TRUE(dialog.files().empty());
    EXPECT_FALSE(bark.checked);
    EXPECT_EQ(ui.told.size(), 2u);
    // With no channel on it, a preset goes without a question, unlike a file added from disk,
    // which asks 62409 first.
    EXPECT_TRUE(ui.asked.empty());

    // OK keeps the preset ids; a dialog over them ticks their entries again.
    dialog.presetToggled(bark, true);
    dialog.ok();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->presetId, 62634);
    EXPECT_EQ(entries[0]->exportable, 1);
    // The ticks are restored from the presetId of the entries alone; no numbering list or channels
    // are passed in.
    DlsConfiguration again(entries, ui);
    again.fill();
    EXPECT_EQ(names(again), (std::vector<std::string>{"Dog Bark"}));
    EXPECT_TRUE(again.findPreset(62634)->checked);
    EXPECT_TRUE(again.findPreset(62634)->parent->checked);
    EXPECT_FALSE(again.findPreset(62600)->checked);
}

TEST(DlsConfiguration, ASubcategoryTickLoadsEveryEntryAndClearingItAsksPerBank) {
    Entries entries;
    ScriptedUi ui;
    DlsConfiguration dialog(entries, ui);
    PresetItem& indian = *dialog.findPreset(62601)->parent;
    ASSERT_EQ(indian.text, "Indian");
    // Ticked ahead of its subcategory, Sitar becomes the first file and keeps that place, so the
    // list differs from the order of the tree.
    dialog.presetToggled(*dialog.findPreset(62606), true);  // Sitar first
    dialog.presetToggled(indian, true);
    // Sitar is not loaded twice; the others in the tree's (alphabetical) order.
    EXPECT_EQ(names(dialog), (std::vector<std::string>{"Sitar", "Baja(Harmonium)", "Indian Flute", "Santure",
                                                       "Sarangi", "Shehnai", "Snake Charmer", "Tabla"}));
    dialog.ok();
    // Channels on Santure (3) and Tabla (7); the answer for Santure is No.
    ScriptedUi clearing;
    // Only the two banks that channels play are asked about, in file order; the other six are
    // unloaded without a question.
    clearing.answers = {false, true};
    DlsConfiguration next(entries, clearing, dialog.numbering(), {{1, 3}, {2, 7}});
    next.fill();
    // Each dialog has a preset tree of its own, so the item is looked up again rather than taken
    // from the first dialog.
    PresetItem& ticked = *next.findPreset(62601)->parent;
    ASSERT_TRUE(ticked.checked);
    next.presetToggled(ticked, false);
    ASSERT_EQ(clearing.asked.size(), 2u);
    EXPECT_NE(clearing.asked[0].text.find("Removing 'Santure'"), std::string::npos);
    EXPECT_NE(clearing.asked[1].text.find("Removing 'Tabla'"), std::string::npos);
    EXPECT_EQ(names(next), (std::vector<std::string>{"Santure"}));
    EXPECT_TRUE(next.findPreset(62603)->checked);
    // Santure stays loaded after the No, and one ticked entry is enough to keep every level above
    // it ticked, even the subcategory that was just cleared.
    EXPECT_TRUE(ticked.checked && ticked.parent->checked && next.presetRoot().checked);
    EXPECT_FALSE(next.findPreset(62601)->checked);
    // Santure is now 0: channel 1 follows it; Tabla's channel is gone.
    EXPECT_EQ(next.channels(), (DlsChannelPrograms{{1, 0}}));
}

TEST(DlsConfiguration, PresetTreeIsSortedAndExportableBelowGameSounds) {
    Entries entries;
    ScriptedUi ui;
    DlsConfiguration dialog(entries, ui);
    const PresetItem& root = dialog.presetRoot();
    EXPECT_EQ(root.text, "Preset DLS Files");
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0]->text, "Game Sounds");
    EXPECT_EQ(root.children[1]->text, "World Instruments");
    // The subcategory has no id to look up here, so it is reached as the parent of one of its
    // entries.
    const PresetItem& chinese = *dialog.findPreset(62600)->parent;
    std::vector<std::string> texts;
    for (const auto& child : chinese.children) texts.push_back(child->text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Daluo", "Dizi", "Erhu", "Gu Qin", "Pipa", "Tou qin", "Xiao",
                                               "Yang qin", "Zheng"}));
    // An id outside the tree gives null, so the result may only be dereferenced unchecked for ids
    // known to be in it.
    EXPECT_EQ(dialog.findPreset(233), nullptr);
}

}  // namespace
}  // namespace kel::forge::dls::test
