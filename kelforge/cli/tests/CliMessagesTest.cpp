// What kelforge-cli tells a new user: item lengths built as the makers allow them or refused,
// the version and wave format an audio file needs, a notice where the timing rules move or
// retype an item, range errors that name the range, and the model's logs as plain messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kelforge/KelFieldIo.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventTextCtrl.h"
#include "kelmodel/KelFile.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

#include "CliRun.h"

namespace kel::forge::cli {
namespace {

// Shared ground for the message tests: a scratch folder that m_dir makes anew with the fixture for
// each test, a wave file in it, and helpers that turn a built file back into events. Tests hand
// dir(name) to the command line, so what they write stays inside that folder.
class CliMessages : public testing::Test {
protected:
    void SetUp() override {
        std::vector<std::int16_t> tone(8000);
        // A square wave: ten samples at -8000, ten at 8000, and so on. At 8000 samples a second
        // the 20-sample period gives 400 Hz, and 8000 samples last 1000 ms.
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 10) % 2 ? 8000 : -8000;
        // A fatal failure in SetUp keeps the test body from running, so no test starts without its
        // audio.
        ASSERT_TRUE(kel::testsupport::writeWaveFile(dir("tone.wav"), kel::testsupport::pcmWave(tone, 8000)));
    }
    std::string dir(const std::string& name) const { return (m_dir.path() / name).string(); }

    // Writes a standard MIDI file from csvmidi's text; false without csvmidi.
    bool writeMidi(const std::string& name, const std::string& csv) {
        // An empty path means the program was not found. Callers turn false into a skip, which
        // also covers a csvmidi run that fails.
        const std::string csvmidi = kel::testsupport::findProgram("csvmidi");
        if (csvmidi.empty()) return false;
        // The stream is a temporary, closed and flushed at the end of this statement, so csvmidi
        // reads the complete text on the next line.
        std::ofstream(dir(name + ".csv")) << csv;
        return kel::testsupport::runTool({csvmidi, dir(name + ".csv"), dir(name)}).exitCode == 0;
    }

    // The file's events with their times.
    static kel::model::KelFile parsed(const Bytes& bytes) {
        // Parsing comes first because computeEventTimes works on the tracks that parse fills; the
        // tests here that read getTime take their file from this helper.
        kel::model::KelFile file;
        file.parse(bytes);
        kel::model::KelFile::computeEventTimes(file.tracks);
        return file;
    }

    kel::testsupport::ScratchDir m_dir{"cli-messages"};
};

// Four notes a second apart at 120 bpm, each held half a second.
const std::string kFourNotes =
    "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
    "1, 0, Note_on_c, 0, 60, 100\n1, 96, Note_off_c, 0, 60, 0\n"
    "1, 192, Note_on_c, 0, 62, 100\n1, 288, Note_off_c, 0, 62, 0\n"
    "1, 384, Note_on_c, 0, 64, 100\n1, 480, Note_off_c, 0, 64, 0\n"
    "1, 576, Note_on_c, 0, 65, 100\n1, 672, Note_off_c, 0, 65, 0\n"
    "1, 672, End_track\n0, 0, End_of_file\n";

// The same text is built with and without a length. The text has no "at" and the clear is expected
// at 3000, so the length counts from time 0.
TEST_F(CliMessages, ATextIsClearedAtTheEndOfItsLength) {
    // Both builds get the same date, so the date can't account for a difference between the two
    // files.
    ASSERT_EQ(run({"build", dir("plain.jiv"), "--date", "1", "2", "2026", "text", "Hi"}).exitCode, 0);
    const CliRun r =
        run({"build", dir("long.jiv"), "--date", "1", "2", "2026", "text", "Hi", "length", "3000"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(readFile(dir("long.jiv")), readFile(dir("plain.jiv")));
    const kel::model::KelFile file = parsed(readFile(dir("long.jiv")));
    std::vector<std::uint32_t> clears;
    // Text control events with action 3 are collected as the clears, from the first track. The
    // comparison below takes exactly one: a missing clear, a second one or another time fails it.
    for (const auto& event : file.tracks.at(0))
        if (const auto* control = dynamic_cast<const kel::model::KelEventTextCtrl*>(event.get()))
            if (control->getAction() == 3) clears.push_back(control->getTime());
    EXPECT_EQ(clears, std::vector<std::uint32_t>{3000});
}

// One song is built four ways: whole, cut in the silence between two notes, cut inside a note, and
// with a length beyond its own. The last must be refused, not padded.
TEST_F(CliMessages, ASongIsCutAtItsLengthAndALongerOneIsRefused) {
    if (!writeMidi("four.mid", kFourNotes)) GTEST_SKIP() << "csvmidi is not installed";
    ASSERT_EQ(run({"build", dir("whole.jiv"), "--date", "1", "2", "2026", "midi", dir("four.mid")}).exitCode,
              0);
    // 1700 falls after the second note's release at 1500 and before the third note's start at
    // 2000, so this cut shortens no note.
    const CliRun r =
        run({"build", dir("cut.jiv"), "--date", "1", "2", "2026", "midi", dir("four.mid"), "length", "1700"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The space after 1700 belongs to the search: without it an end of 17000 would match too.
    EXPECT_NE(r.out.find("start 0 end 1700 "), std::string::npos) << r.out;
    // The gate is in ticks and is turned into milliseconds with the song's own tempo: 500 ms for
    // 96 ticks. A gate of 96 gives 500, so the note at 1000 ends at 1500. The factor holds for
    // songs with this tempo and division; another song needs its own. Integer division drops the
    // fraction.
    const auto notesOf = [&](const std::string& name) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> notes;  // start, end of the gate
        for (const auto& track : parsed(readFile(dir(name))).tracks)
            for (const auto& event : track)
                if (const auto* note = dynamic_cast<const kel::model::KelEventNote*>(event.get()))
                    notes.push_back({note->getTime(), note->getTime() + note->getGate() * 500 / 96});
        return notes;
    };
    // The whole song must show four notes first; otherwise finding two later would not prove that
    // the cut removed the others.
    EXPECT_EQ(notesOf("whole.jiv").size(), 4u);
    const auto cut = notesOf("cut.jiv");
    ASSERT_EQ(cut.size(), 2u);  // the notes at 0 and 1000; the third starts at 2000
    EXPECT_EQ(cut[0].second, 500u);
    EXPECT_EQ(cut[1].first, 1000u);
    EXPECT_EQ(cut[1].second, 1500u);
    // Cut inside a note, the note is released at the cut.
    ASSERT_EQ(run({"build", dir("inside.jiv"), "midi", dir("four.mid"), "length", "1250"}).exitCode, 0);
    // The second note starts at 1000 and is cut at 1250. A gate of 48 ticks ends exactly there (48
    // * 500 / 96 = 250). The lower bound of 1240 leaves room for one tick less, 1244, but not for
    // two, 1239.
    const auto inside = notesOf("inside.jiv");
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_LE(inside[1].second, 1250u);
    EXPECT_GE(inside[1].second, 1240u);

    // The refusal names both ends of the range. The upper end is pinned at 3346, so a change in
    // how the song's length is measured shows up here.
    const CliRun longer = run({"build", dir("x.jiv"), "midi", dir("four.mid"), "length", "99999"});
    EXPECT_EQ(longer.exitCode, 1);
    // rfind with position 0 can match at the very start alone, which makes it a "starts with"
    // test. The other error checks use the same form.
    EXPECT_EQ(longer.err.rfind("ERROR: 69045 ", 0), 0u) << longer.err;
    EXPECT_NE(longer.err.find("the range is 20-3346"), std::string::npos) << longer.err;
}

// A wipe and a wave take no length of their own, so giving one is an error that names the item and
// not a word that is silently ignored.
TEST_F(CliMessages, ItemsWithoutALengthToSetRefuseOne) {
    const std::vector<std::vector<std::string>> cases = {{"wipe", "2", "length", "300"},
                                                         {"wave", dir("tone.wav"), "length", "300"}};
    for (const auto& items : cases) {
        std::vector<std::string> args = {"build", dir("x.jiv")};
        args.insert(args.end(), items.begin(), items.end());
        const CliRun r = run(args);
        EXPECT_EQ(r.exitCode, 1) << items[0];
        // The message must begin with the item's own word, "wipe" or "wave", right after the
        // program name, so the user sees which item was refused.
        EXPECT_EQ(r.err.rfind("ERROR: 69043 kelforge-cli> " + items[0] + " ", 0), 0u) << r.err;
    }
    // Both cases share one output path, so a single check after the loop shows that neither left a
    // file behind.
    EXPECT_FALSE(std::filesystem::exists(dir("x.jiv")));
}

// Audio is tried against settings that don't fit it: a plain wave file with the aac format, AAC
// with versions that are too old, and AAC without the aac format. The last build fits and must
// pass.
TEST_F(CliMessages, AudioNamesTheVersionAndTheWaveFormatItNeeds) {
    const CliRun wav =
        run({"build", dir("x.jiv"), "--version", "0530", "--wave-format", "aac", "wave", dir("tone.wav")});
    EXPECT_EQ(wav.exitCode, 1);
    EXPECT_EQ(wav.err.rfind("ERROR: 69042 ", 0), 0u) << wav.err;
    EXPECT_NE(wav.err.find("--wave-format speech or adpcm"), std::string::npos) << wav.err;
    // Both streams are joined so that one search covers them: the words "File Properties" may
    // appear in neither, since the user is to be told the option to give.
    EXPECT_EQ((wav.out + wav.err).find("File Properties"), std::string::npos) << wav.out << wav.err;

    const std::string ffmpeg = kel::testsupport::findProgram("ffmpeg");
    // The skip comes after the wave file checks, so those still run on a machine without ffmpeg.
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto encoded = kel::testsupport::runTool({ffmpeg, "-nostdin", "-v", "error", "-i", dir("tone.wav"),
                                                    "-c:a", "aac", "-f", "adts", dir("tone.aac")});
    ASSERT_EQ(encoded.exitCode, 0) << encoded.errors;
    for (const std::string version : {"0300", "0500", "0510"}) {
        std::vector<std::string> args = {"build", dir("x.jiv"), "--wave-format", "aac"};
        // For 0300 the option is left out, so this round also checks that the default version is
        // 0300 and that the message reports it as the version given.
        if (version != "0300") args.insert(args.end(), {"--version", version});
        args.insert(args.end(), {"wave", dir("tone.aac")});
        const CliRun r = run(args);
        EXPECT_EQ(r.exitCode, 1) << version;
        EXPECT_EQ(r.err.rfind("ERROR: 69041 ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("AAC audio needs version 0520 or later; the version given is " + version),
                  std::string::npos)
            << r.err;
    }
    // The version is new enough here but the wave format is left at its default, so the message
    // must ask for the format instead of the version.
    const CliRun speech = run({"build", dir("x.jiv"), "--version", "0530", "wave", dir("tone.aac")});
    EXPECT_EQ(speech.exitCode, 1);
    EXPECT_NE(speech.err.find("AAC audio needs --wave-format aac"), std::string::npos) << speech.err;
    EXPECT_EQ((speech.out + speech.err).find("File Properties"), std::string::npos) << speech.out;
    // 0520 is the lowest version the message above allows. That this build passes shows the
    // earlier refusals came from the settings and not from the encoded file.
    EXPECT_EQ(
        run({"build", dir("x.jiv"), "--version", "0520", "--wave-format", "aac", "wave", dir("tone.aac")})
            .exitCode,
        0);
}

// Three items, two notices. The wave asked for at 0 goes to 10. The wave file given as "midi"
// becomes a Wave entry but stays at 3000. The text at 500 is left as it is.
TEST_F(CliMessages, MovedAndRetypedItemsAreNoticed) {
    const CliRun r = run({"build", dir("x.jiv"), "wave", dir("tone.wav"), "at", "0", "text", "Hi", "at",
                          "500", "midi", dir("tone.wav"), "at", "3000", "channel", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // PrintToString puts the path in quotation marks, the way the notices show it.
    const std::string wave = "wave " + testing::PrintToString(dir("tone.wav"));
    const std::string midi = "midi " + testing::PrintToString(dir("tone.wav"));
    EXPECT_NE(r.out.find("message 69044: " + wave + " was asked for at 0 and went to 10 "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("message 69044: " + midi + " was made a Wave entry"), std::string::npos) << r.out;
    // A notice for an item that stayed in place would be noise, so the text and the retyped item
    // must have no "was asked" line.
    EXPECT_EQ(r.out.find("text \"Hi\" was asked"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(midi + " was asked"), std::string::npos) << r.out;
}

// Each row is one bad command line and the full error it must give. Numbers outside their limits
// get 69014 with a range; words outside a set get 69019 with the choices.
TEST_F(CliMessages, RangeErrorsNameTheRangeOrTheChoices) {
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    // The day's range depends on the month and the year: day 31 of month 2 gives 1-29 in 2004, a
    // leap year, while day 29 gives 1-28 in 2003. The month is judged on its own, so month 13
    // reports 1-12. In the wave row x.wav is not a file the fixture writes, so the channel has to
    // be refused before the missing file is.
    const std::vector<Case> cases = {
        {{"vibrate", "9"}, "69014 kelforge-cli> not a number in range: 9 (the range is 1-8)"},
        {{"wipe", "0"}, "69014 kelforge-cli> not a number in range: 0 (the range is 1-3)"},
        {{"loop", "16"}, "69014 kelforge-cli> not a number in range: 16 (the range is 1-15)"},
        {{"loop", "often"},
         "69019 kelforge-cli> not one of the choices: often (the choices are 1-15 or infinite)"},
        {{"text", "Hi", "length", "5"},
         "69014 kelforge-cli> not a number in range: 5 (the range is 20-2147483647)"},
        {{"wave", "x.wav", "channel", "4"},
         "69014 kelforge-cli> not a number in range: 4 (the range is 0-3)"},
        {{"--version", "0600"},
         "69019 kelforge-cli> not one of the choices: 0600 (the choices are 0200, 0201, 0300, 0400, 0401, "
         "0500, "
         "0510, 0520, 0530)"},
        {{"--units", "Inch"},
         "69019 kelforge-cli> not one of the choices: Inch (the choices are Pixel, Percent)"},
        {{"--copyright", "mine", "x"},
         "69019 kelforge-cli> not one of the choices: mine (the choices are none, internet, entered, pc or "
         "0-3)"},
        {{"--date", "31", "2", "2004"},
         "69014 kelforge-cli> not a number in range: 31 (month 2 of 2004 has 29 days: the range is 1-29)"},
        {{"--date", "29", "2", "2003"},
         "69014 kelforge-cli> not a number in range: 29 (month 2 of 2003 has 28 days: the range is 1-28)"},
        {{"--date", "31", "4", "2004"},
         "69014 kelforge-cli> not a number in range: 31 (month 4 of 2004 has 30 days: the range is 1-30)"},
        {{"--date", "1", "13", "2004"}, "69014 kelforge-cli> not a number in range: 13 (the range is 1-12)"},
        {{"--date", "0", "1", "2004"}, "69014 kelforge-cli> not a number in range: 0 (the range is 1-31)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"build", dir("x.jiv")};
        args.insert(args.end(), c.words.begin(), c.words.end());
        // Rows that start with an option hold no item, so a text is added to make the command line
        // complete and leave the bad value as its one error.
        if (c.words[0].starts_with("--")) args.insert(args.end(), {"text", "Hi"});
        const CliRun r = run(args);
        EXPECT_EQ(r.exitCode, 1) << c.error;
        // The whole error stream is compared, so a second message or a usage text after the error
        // would fail as well.
        EXPECT_EQ(r.err, "ERROR: " + c.error + "\n");
    }
    // The last valid day, 29 February 2004, must pass, which pins the limit from the other side.
    // The build also leaves x.jiv in place for the import below.
    EXPECT_EQ(run({"build", dir("x.jiv"), "--date", "29", "2", "2004", "text", "Hi"}).exitCode, 0);
    EXPECT_EQ(run({"import", dir("x.jiv"), "--answer", "maybe"}).err,
              "ERROR: 69019 kelforge-cli> not one of the choices: maybe (the choices are yes, no)\n");
}

TEST_F(CliMessages, LogsAreMessagesOnlyAndEventKindsWithoutAMakerAreCountedOnce) {
    // Two master volumes: the generator keeps the last one and logs the other.
    if (!writeMidi("volumes.mid",
                   "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n"
                   "1, 0, System_exclusive, 7, 127, 127, 4, 1, 0, 100, 247\n1, 0, Note_on_c, 0, 60, 100\n"
                   "1, 96, System_exclusive, 7, 127, 127, 4, 1, 0, 90, 247\n1, 96, Note_off_c, 0, 60, 0\n"
                   "1, 9000, Note_on_c, 0, 62, 100\n1, 9096, Note_off_c, 0, 62, 0\n"
                   "1, 9096, End_track\n0, 0, End_of_file\n"))
        GTEST_SKIP() << "csvmidi is not installed";
    // The second volume comes at tick 96 and the next note at tick 9000. The song sets no tempo,
    // so MIDI's default of 500 ms per 96 ticks puts that note at 46875 ms, after a long silence.
    const CliRun built = run({"build", dir("v.jiv"), "midi", dir("volumes.mid")});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_NE(
        built.out.find("log 69010: 1 master volume events dropped; the last one is kept at the start\n"),
        std::string::npos)
        << built.out;

    const CliRun imported = run({"import", dir("v.jiv")});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    // Matches a function name in front of a message, such as "KelFile::parse> ". It would match
    // the end of "kelforge-cli> " too, so log and message lines may not carry the program's name
    // either.
    const std::regex functionName(R"([A-Za-z_]+(::[A-Za-z_]+)*> )");
    // The output of build and import is read as one text, so the count of 69005 lines below holds
    // for both commands together.
    std::istringstream lines(built.out + imported.out);
    std::vector<std::string> noMaker;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("log ") && !line.starts_with("message ")) continue;
        EXPECT_FALSE(std::regex_search(line, functionName)) << line;
        if (line.starts_with("log 69005: ")) noMaker.push_back(line);
    }
    // The song's long silence is bridged by fillers; one line each for them and the track ends.
    ASSERT_EQ(noMaker.size(), 2u) << imported.out;
    // regex_match takes the whole line, so nothing may follow the closing bracket. The number of
    // events is left open, while the order, kind 15 before kind 16, is fixed.
    EXPECT_TRUE(
        std::regex_match(noMaker[0], std::regex(R"(log 69005: There is no maker for KelEvent::Type 15 )"
                                                R"(\(filler, [0-9]+ events\))")))
        << noMaker[0];
    EXPECT_TRUE(
        std::regex_match(noMaker[1], std::regex(R"(log 69005: There is no maker for KelEvent::Type 16 )"
                                                R"(\(end of track, [0-9]+ events\))")))
        << noMaker[1];
}

}  // namespace
}  // namespace kel::forge::cli
