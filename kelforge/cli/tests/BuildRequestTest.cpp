// The build command's words: options, items and the layout description.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "kelforge/ModelError.h"
#include "kelforgecli/KelBuildRequest.h"
#include "testsupport/ScratchDir.h"

namespace kel::forge::cli {
namespace {

// The base is the folder against which relative names are resolved. The default need not exist,
// since the words are parsed without opening the items' files.
KelBuildRequest parsed(const std::vector<std::string>& words, const std::filesystem::path& base = "/base") {
    KelBuildRequest request;
    parseBuildWords(words, base, WordSource::CommandLine, request);
    return request;
}

std::uint32_t failureOf(const std::vector<std::string>& words, WordSource source = WordSource::CommandLine) {
    KelBuildRequest request;
    // Gives the message id of the model error thrown, or 0 if the words were accepted. An
    // exception of another type is not caught and fails the test by itself.
    try {
        parseBuildWords(words, "/base", source, request);
    } catch (const KelModelError& error) {
        return error.messageId();
    }
    return 0;
}

// Passes one long line of options and items and checks where each value ends up, then checks what
// applies when nothing is said.
TEST(BuildWords, OptionsSetThePropertiesAndItemsTheirStart) {
    const KelBuildRequest r = parsed(
        {"--version", "0530", "--title",    "My song", "--copyright", "entered",     "(c) 2004",  "--date",
         "5",         "3",    "2004",       "--units", "Percent",     "--workspace", "out/w.kfp", "midi",
         "a.mid",     "midi", "/abs/b.mid", "at",      "1230",        "midi",        "c.mid"});
    EXPECT_EQ(r.properties.version, "0530");
    EXPECT_EQ(r.properties.title, "My song");
    // The word "entered" is stored as 2; the last check of this test shows that a plain number
    // such as 3 is taken too.
    EXPECT_EQ(r.properties.copyrightKind, 2);
    EXPECT_EQ(r.properties.copyright, "(c) 2004");
    // The parts of the date stay text, just as they were typed: "5" does not become "05".
    EXPECT_EQ(std::tuple(r.properties.day, r.properties.month, r.properties.year),
              std::tuple("5", "3", "2004"));
    EXPECT_EQ(r.properties.positionUnits, "Percent");
    EXPECT_EQ(r.workspace, "/base/out/w.kfp");
    ASSERT_EQ(r.items.size(), 3u);
    // A relative name is joined to the base while an absolute one is left alone, as the second
    // item shows.
    EXPECT_EQ(r.items[0].file, "/base/a.mid");
    EXPECT_EQ(r.items[0].at, 0u);
    EXPECT_EQ(r.items[1].file, "/abs/b.mid");
    // "at" belongs to the item named just before it: b.mid gets 1230, while a.mid before it and
    // c.mid after it stay at 0.
    EXPECT_EQ(r.items[1].at, 1230u);
    EXPECT_EQ(r.items[2].kind, "midi");
    EXPECT_EQ(r.items[2].layoutType, 0);

    const KelBuildRequest defaults = parsed({"midi", "a.mid"});
    EXPECT_EQ(defaults.properties.version, "0300");
    EXPECT_EQ(defaults.properties.positionUnits, "Pixel");
    EXPECT_TRUE(defaults.workspace.empty());
    EXPECT_EQ(parsed({"--copyright", "3", "x"}).properties.copyrightKind, 3);
}

// Pairs a wrong line of words with the id it must fail with, so a mistake that is reported as
// another kind of mistake also fails.
TEST(BuildWords, MistakesFailWithTheirIds) {
    struct Case {
        std::vector<std::string> words;
        std::uint32_t id;
    };
    const std::vector<Case> cases = {
        {{"sticker", "a.png"}, msg::kCliUnknownWord},
        {{"picture", "a.png", "align", "left"}, msg::kCliMissingValue},
        {{"picture", "a.png", "align", "middle", "top"}, msg::kCliBadChoice},
        {{"picture", "a.png", "align", "left", "256"}, msg::kCliBadNumber},
        {{"--colour", "red"}, msg::kCliUnknownWord},
        {{"midi", "a.mid", "after", "5"}, msg::kCliUnknownWord},
        {{"midi"}, msg::kCliMissingValue},
        {{"midi", "a.mid", "at"}, msg::kCliMissingValue},
        {{"--date", "5", "3"}, msg::kCliMissingValue},
        {{"--copyright", "entered"}, msg::kCliMissingValue},
        {{"midi", "a.mid", "at", "-5"}, msg::kCliBadNumber},
        {{"midi", "a.mid", "at", "12ms"}, msg::kCliBadNumber},
        {{"midi", "a.mid", "at", "4294967296"}, msg::kCliBadNumber},
        {{"--date", "32", "1", "2004"}, msg::kCliBadNumber},
        {{"--copyright", "4", "x"}, msg::kCliBadNumber},
        {{"--version", "0600"}, msg::kCliBadChoice},
        {{"--version", "3"}, msg::kCliBadChoice},
        {{"--units", "Inch"}, msg::kCliBadChoice},
        {{"--copyright", "stolen", "x"}, msg::kCliBadChoice},
        {{"--from", "/nonexistent/layout.txt"}, msg::kCliCannotRead},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& word : c.words) line += word + " ";
        EXPECT_EQ(failureOf(c.words), c.id) << line;
    }
    // The same words are allowed on the command line but unknown inside a description, so
    // descriptions cannot include one another or themselves.
    EXPECT_EQ(failureOf({"--from", "other.txt"}, WordSource::Description), msg::kCliUnknownWord)
        << "a description names no other description";
}

TEST(LayoutDescription, LinesQuotesCommentsAndRelativeFiles) {
    // Spaces and tabs both separate words, those at either end add no empty words, and quotes keep
    // a space inside a word.
    EXPECT_EQ(splitDescriptionLine("  midi \"my song.mid\"\tat 10 "),
              (std::vector<std::string>{"midi", "my song.mid", "at", "10"}));
    // Inside quotes a backslash keeps the following quote or backslash as a plain character, and a
    // pair of quotes with nothing between them still counts as a word.
    EXPECT_EQ(splitDescriptionLine(R"(--title "say \"hi\" \\ there" "")"),
              (std::vector<std::string>{"--title", R"(say "hi" \ there)", ""}));
    // A quote that is never closed is an error; the rest of the line is not quietly taken as the
    // word.
    EXPECT_THROW(splitDescriptionLine("--title \"open"), KelModelError);

    kel::testsupport::ScratchDir dir("layout");
    // The description lies in a subfolder, so its own folder and the base of the command line
    // differ and a mix-up of the two shows in the paths.
    std::filesystem::create_directories(dir.path() / "songs");
    // The first two lines end in a carriage return and a line feed. The return must be removed, or
    // the version would read as "0530" plus one more character and be refused. Empty lines and
    // indented comments count for nothing.
    std::ofstream(dir.path() / "songs" / "layout.txt") << "# the whole show\r\n"
                                                          "--version 0530\r\n"
                                                          "\n"
                                                          "   # indented comment\n"
                                                          "--title \"Two songs\"\n"
                                                          "midi intro.mid\n"
                                                          "midi \"main theme.mid\" at 1230\n";
    // The words of the description are taken in where "--from" stands, so its two songs come
    // before the one named after it on the command line.
    const KelBuildRequest r =
        parsed({"--from", "songs/layout.txt", "midi", "last.mid", "at", "9000"}, dir.path());
    EXPECT_EQ(r.properties.version, "0530");
    EXPECT_EQ(r.properties.title, "Two songs");
    ASSERT_EQ(r.items.size(), 3u);
    EXPECT_EQ(r.items[0].file, dir.path() / "songs" / "intro.mid");
    EXPECT_EQ(r.items[1].file, dir.path() / "songs" / "main theme.mid");
    EXPECT_EQ(r.items[1].at, 1230u);
    EXPECT_EQ(r.items[2].file, dir.path() / "last.mid") << "command-line files are taken as given";
}

}  // namespace
}  // namespace kel::forge::cli
