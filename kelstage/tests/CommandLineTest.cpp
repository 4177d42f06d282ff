// The command line's words to the player's values: switches, values, defaults and the
// error each unreadable value gives.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kelstage/CPlayerCommandLineInfo.h"
#include "kelstage/KelstageStrings.h"

namespace {

using kel::stage::CommandLineError;
using kel::stage::CPlayerCommandLineInfo;
using kel::stage::PlayerSettings;

using Words = std::vector<std::string>;

// The error's id, or none when the words convert.
std::optional<std::uint32_t> errorOf(const Words& words, std::string* text = nullptr) {
    try {
        // Parsing and converting both run inside the try, so an error from either step gives its
        // id.
        CPlayerCommandLineInfo::parse(words).convert();
    } catch (const CommandLineError& error) {
        if (text != nullptr) *text = error.what();
        return error.id();
    }
    return std::nullopt;
}

// Lets a CommandLineError escape, which fails the calling test.
PlayerSettings convert(const Words& words) {
    return CPlayerCommandLineInfo::parse(words).convert();
}

// Switches match by case and as whole words, so "-F", "-Play" and "-playx" are all unknown. Their
// error carries id 0, which differs from no error at all: errorOf gives an empty optional for
// words that convert.
TEST(CommandLine, UnknownSwitchesGiveTheUsageText) {
    for (const Words& words : {Words{"-F", "song.jiv"}, Words{"-?"}, Words{"-f", "a.jiv", "-Play"},
                               Words{"-"}, Words{"--f", "a"}, Words{"-playx"}}) {
        std::string text;
        EXPECT_EQ(errorOf(words, &text), 0u) << words[0];
        EXPECT_EQ(text,
                  "USAGE:   kelstage [-f <filename>] [-d <dimensions>] [-s <start time>] [-e <end time>]\n"
                  "[-peer <handle>] [-m <enabledMedia>] [-loop <loopStatus>] [-play]\n"
                  "[<-synth_builtin <index>> | <-synth_dll <file name>>] [-?]");
    }
}

// A case with a null text checks the id alone.
TEST(CommandLine, UnreadableValuesGiveTheirMessage) {
    struct Case {
        Words words;
        std::uint32_t id;
        const char* text;
    };
    // The long numbers sit just past a limit. 4294967296 is one more than 32 unsigned bits hold,
    // and 2147483648 one more than a signed 32-bit integer holds. 18446744073709551617 is 2^64 +
    // 1, which would pass as 1 if it wrapped in 64 bits. 1e999 is beyond a double. A lone "-d"
    // must fail like an unreadable size, and so must a capital X between the numbers.
    const Case cases[] = {
        {{"-d", "300X200"},
         103,
         "Bad argument '300X200' - expected window resolution of the form NNNxMMM - as in 300x200"},
        {{"-d", "axb"}, 103, nullptr},
        {{"-d", "300x"}, 103, nullptr},
        {{"-d", "x200"}, 103, nullptr},
        {{"-d"}, 103, nullptr},
        {{"-d", "99999999999x5"}, 103, nullptr},
        {{"-peer", "abc"}, 104, "Bad argument 'abc' - expected window handle as an unsigned decimal integer"},
        {{"-peer", "4294967296"}, 104, nullptr},
        {{"-peer", "18446744073709551617"}, 104, nullptr},
        {{"-s", "soon"}, 105, "Bad argument 'soon' - expected start time as a floating point number"},
        {{"-s", "nan"}, 105, nullptr},
        {{"-s", "1e999"}, 105, nullptr},
        {{"-e", "x1"}, 106, "Bad argument 'x1' - expected end time as a floating point number"},
        {{"-e", "inf"}, 106, nullptr},
        {{"-loop", "yes"}, 117, "Bad argument 'yes' - expected loop status as an integer"},
        {{"-loop", "+"}, 117, nullptr},
        {{"-synth_builtin", "one"}, 123, "Bad argument 'one' - expected DLL array index"},
        {{"-synth_builtin", "2147483648"}, 123, nullptr},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(errorOf(c.words, &text), c.id) << c.words.back();
        if (c.text != nullptr) {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST(CommandLine, TheFirstBadValueInConversionOrderIsReported) {
    // Each bad value in the order they are converted; removing the first one in turn
    // must report the next.
    const std::vector<std::pair<Words, std::uint32_t>> bad = {
        {{"-synth_builtin", "q"}, 123}, {{"-loop", "q"}, 117}, {{"-e", "q"}, 106}, {{"-s", "q"}, 105},
        {{"-peer", "q"}, 104},          {{"-d", "q"}, 103},
    };
    // With first at 0 all six bad pairs are present and 123 must win; with first at 5 only "-d q"
    // is left and 103 is due.
    for (std::size_t first = 0; first < bad.size(); ++first) {
        // Written in reverse order, so that the order of the words cannot be what decides.
        Words words;
        // The test compares i before lowering it, so the body sees 5 down to first and the
        // unsigned index never wraps at 0. For first = 4 it adds pair 5, then pair 4.
        for (std::size_t i = bad.size(); i-- > first;)
            words.insert(words.end(), bad[i].first.begin(), bad[i].first.end());
        EXPECT_EQ(errorOf(words), bad[first].second) << first;
    }
}

TEST(CommandLine, ValuesAndDefaults) {
    const PlayerSettings none = convert({});
    EXPECT_EQ(none.width, 300);
    EXPECT_EQ(none.height, 200);
    // This flag tells the default 300x200 from the same size given with "-d".
    EXPECT_FALSE(none.dimensionsGiven);
    EXPECT_EQ(none.peer, 0u);
    EXPECT_EQ(none.start, 0.0);
    EXPECT_EQ(none.end, -1.0);
    EXPECT_EQ(none.synthIndex, -1);
    EXPECT_FALSE(none.loop);
    EXPECT_FALSE(none.play);
    EXPECT_TRUE(none.file.empty());

    // Several values test an edge of what is accepted: 4294967295 is the largest peer, " 1500.5"
    // has a leading blank, "9e3" has an exponent and "+3" a sign. A loop value of 7 counts as true
    // just as 1 would. The library and the index fill separate fields, so giving both keeps both.
    const PlayerSettings all = convert({"-f", "/tmp/dir/song.jiv", "-d", "176x208", "-peer", "4294967295",
                                        "-s", " 1500.5", "-e", "9e3", "-m", "MIDI-Wave-", "-loop", "7",
                                        "-synth_dll", "/opt/engine.so", "-synth_builtin", "+3", "-play"});
    EXPECT_EQ(all.file, "/tmp/dir/song.jiv");
    EXPECT_TRUE(all.dimensionsGiven);
    EXPECT_EQ(all.width, 176);
    EXPECT_EQ(all.height, 208);
    EXPECT_EQ(all.peer, 4294967295u);
    EXPECT_EQ(all.start, 1500.5);
    EXPECT_EQ(all.end, 9000.0);
    EXPECT_EQ(all.media, "MIDI-Wave-");
    EXPECT_TRUE(all.loop);
    EXPECT_EQ(all.synthLibrary, "/opt/engine.so");
    EXPECT_EQ(all.synthIndex, 3);
    EXPECT_TRUE(all.play);

    // Like "%d": leading blanks and a trailing rest are accepted; "0" is a given size.
    const PlayerSettings loose = convert({"-d", "0x-5", "-loop", "0", "-s", "12ms", "-synth_builtin", "0"});
    // "0x-5" is read as width 0, the separator and height -5, not as a hexadecimal number. The
    // minus sign passes, so parsing alone does not ensure a positive size.
    EXPECT_TRUE(loose.dimensionsGiven);
    EXPECT_EQ(loose.width, 0);
    EXPECT_EQ(loose.height, -5);
    EXPECT_FALSE(loose.loop);
    EXPECT_EQ(loose.start, 12.0);
    // Index 0 is a real choice and must stay distinct from the default of -1.
    EXPECT_EQ(loose.synthIndex, 0);
}

// A word belongs to the switch before it. "-f" goes on taking words until the next switch, so the
// last one wins, while a word before any switch or after "-play" is dropped without an error.
TEST(CommandLine, WordsOutsideASwitchAndRepeatedValues) {
    struct Case {
        Words words;
        std::string file;
        bool play;
    };
    const Case cases[] = {
        {{"/home/user/song.jiv"}, "", false},                         // a bare file opens nothing
        {{"-f", "/abs/one.jiv"}, "/abs/one.jiv", false},              // an absolute path is a value
        {{"-f", "a.jiv", "b.jiv"}, "b.jiv", false},                   // the later value wins
        {{"-f", "a.jiv", "-c", "anything", "-play"}, "a.jiv", true},  // -c takes its word
        {{"-c", "a.jiv", "-f", "b.jiv"}, "b.jiv", false},
        {{"-play", "a.jiv"}, "", true},  // no value after -play
        {{"-f", "a.jiv", "-play", "b.jiv"}, "a.jiv", true},
    };
    for (const Case& c : cases) {
        // Conversion must succeed in each case, since an error thrown here would end the test.
        const PlayerSettings settings = convert(c.words);
        EXPECT_EQ(settings.file, c.file) << c.words.back();
        EXPECT_EQ(settings.play, c.play) << c.words.back();
    }
}

}  // namespace
