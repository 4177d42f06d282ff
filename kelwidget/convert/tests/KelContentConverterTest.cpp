// Recognition, the conversion front end (its output files and failures) and the header of the
// files it writes.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <functional>
#include <stdexcept>

#include "ConverterFixtures.h"
#include "base/TempFile.h"
#include "kelconvert/KelContentConverter.h"
#include "kelconvert/KelConverterLayout.h"
#include "kelforge/KelFieldIo.h"
#include "kelmodel/KelHeaderCharSet.h"
#include "kelmodel/KelHeaderCopyright.h"
#include "kelmodel/KelHeaderDate.h"
#include "kelmodel/KelHeaderPoly.h"
#include "kelmodel/KelHeaderString.h"
#include "kelmodel/KelHeaderWave.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TempEnv.h"
#include "testsupport/Tools.h"

namespace keltest::convert {
namespace {

using kel::widget::KelContentConverter;
using namespace kel::widget;

// Writes small inputs into a scratch folder, has KelContentConverter recognise and convert them,
// and then checks the result code, the output path and what is left on disk. A converter settles
// its kind when it is built, and convert() reads the input later, so tests can change the file in
// between. The path string passed to convert() goes both ways: empty asks for a new temporary file
// and receives its name, anything else names the output. Failures come back as a result code, or
// as a runtime_error for malformed MIDI. Further tests cover the layout's versions, numbering and
// texts, and the command line tool.
class ContentConverter : public ::testing::Test {
protected:
    // Reusing a name replaces the earlier contents, and the loops below rely on this to give each
    // case its own bytes under one path.
    std::filesystem::path file(const std::string& name, const Bytes& bytes) {
        const auto path = dir.path() / name;
        writeFile(path, bytes);
        return path;
    }
    // The per-user folder of our temporary files, inside the scratch folder.
    std::filesystem::path tempFolder() { return kel::base::TempFile::directory(); }

    kel::testsupport::ScratchDir dir{"kelconvert"};
    // gtest builds a new fixture object for each test, so the counts of converted files below
    // start from an empty folder. The folder must be in place before a conversion asks for a
    // temporary file.
    kel::testsupport::TempFolder tmp{"kelconvert-tmp"};
};

TEST_F(ContentConverter, RecognisesKindsByTheirLeadingBytes) {
    const Bytes svg = bytesOf("<svg xmlns='http://www.w3.org/2000/svg'/>");
    // The first byte is the length of the text behind it: 19 characters. The size check below, 1 +
    // 19 = 20, also proves that the braces made one byte of value 19 and not nineteen zero bytes.
    const Bytes projectSignature = Bytes{19} + bytesOf("Belvaro Wex Project");
    ASSERT_EQ(projectSignature.size(), 20u);
    struct Case {
        const char* name;
        Bytes bytes;
        KelContentKind kind;
    };
    // The near misses fix the edges of each rule. "WEX" counts only with a zero byte after it, a
    // signature one byte short does not count, and "<svg" is case-sensitive but may stand behind
    // other text. When the WEX rule fails, the search for an SVG still runs, so "WEX" and byte 1
    // before an SVG give KindSvg. A gzip file is judged by what it unpacks to, whether or not it
    // carries a file name.
    const std::vector<Case> cases = {
        {"three bytes", bytesOf("lud"), KindUnknown},
        {"empty", {}, KindUnknown},
        {"Kel", bytesOf("ludo\0\0\0\0"), KindKel},
        {"MIDI", oneNoteSmf(), KindMidi},
        {"XMF", bytesOf("XMF_2.00"), KindXmf},
        {"WEX and a zero byte", bytesOf("WEX\0\1\2"), KindWex},
        {"WEX and another byte", bytesOf("WEX\1\2\3"), KindUnknown},
        {"WEX and another byte, holding an SVG", bytesOf("WEX\1") + svg, KindSvg},
        {"exactly the project signature", projectSignature, KindWex},
        {"project signature cut short", Bytes(projectSignature.begin(), projectSignature.end() - 1),
         KindUnknown},
        {"document signature", bytesOf("WPJ2 Document.!"), KindWex},
        {"document signature without '!'", bytesOf("WPJ2 Document.?xyz"), KindUnknown},
        {"<svg after other text", bytesOf("\xEF\xBB\xBF<?xml version='1.0'?>\n") + svg, KindSvg},
        {"<SVG is not <svg", bytesOf("<SVG/>"), KindUnknown},
        {"gzip of 7 bytes", bytesOf("\x1f\x8b\x08\0\0\0\0"), KindUnknown},
        {"gzip holding an SVG", gzipOf("<?xml?>" + std::string(svg.begin(), svg.end())), KindSvg},
        {"gzip with its name, holding an SVG", gzipOf(std::string(svg.begin(), svg.end()), "d.svg"), KindSvg},
        {"gzip holding other text", gzipOf("just text", "t.txt"), KindUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = file("content", c.bytes);
        // The static function and the constructor are separate ways in and must agree on the kind.
        EXPECT_EQ(KelContentConverter::recognize(path.string()), c.kind);
        EXPECT_EQ(KelContentConverter(path.string()).kind(), c.kind);
    }
}

TEST_F(ContentConverter, OnlyRegularFilesAreRead) {
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A converter that opened it in the plain way would hang the test instead of failing it.
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Neither waits for a writer nor reads without end.
    for (const std::string& path : {std::string(), (dir.path() / "missing").string(), fifo.string(),
                                    std::string("/dev/zero"), dir.path().string()}) {
        SCOPED_TRACE(path);
        KelContentConverter converter(path);
        EXPECT_EQ(converter.kind(), KindUnknown);
        // An unknown kind ends the conversion before an output is chosen, so the string stays
        // empty and, as checked after the loop, no temporary file is left behind.
        std::string output;
        EXPECT_EQ(converter.convert(output), ConvertUnknownKind);
        EXPECT_TRUE(output.empty());
    }
    EXPECT_TRUE(convertedFilesIn(tempFolder()).empty());

    // The buffer starts with one byte in it, so finding it empty after the failed read shows that
    // readWholeFile clears it even when there is nothing to read.
    Bytes bytes{1};
    EXPECT_EQ(KelContentConverter::readWholeFile("", bytes), ConvertInputMissing);
    EXPECT_TRUE(bytes.empty());
    // The two codes tell different things: "missing" means that nothing is at the path, which
    // includes the empty path, while "unreadable" means that something is there but is not a
    // regular file.
    EXPECT_EQ(KelContentConverter::readWholeFile((dir.path() / "missing").string(), bytes),
              ConvertInputMissing);
    EXPECT_EQ(KelContentConverter::readWholeFile(fifo.string(), bytes), ConvertInputUnreadable);
    EXPECT_EQ(KelContentConverter::readWholeFile("/dev/zero", bytes), ConvertInputUnreadable);
    // The buffer has been through several failed reads by now, and must hold exactly the file's
    // bytes, with nothing in front of them.
    EXPECT_EQ(KelContentConverter::readWholeFile(file("song.mid", oneNoteSmf()).string(), bytes), ConvertOk);
    EXPECT_EQ(bytes, oneNoteSmf());
}

TEST_F(ContentConverter, KelFilesAreCopiedIntoANewPrivateFileOrTheGivenOne) {
    const Bytes kel = bytesOf("ludo\0\0\0\x04\1\2\3\4 and more");
    const auto input = file("in.jiv", kel);
    KelContentConverter converter(input.string());
    ASSERT_EQ(converter.kind(), KindKel);

    // An empty string asks the converter to make the file itself, in the per-user folder, and to
    // hand back its path here.
    std::string output;
    ASSERT_EQ(converter.convert(output), ConvertOk);
    const std::filesystem::path made(output);
    EXPECT_EQ(made.parent_path(), tempFolder());
    EXPECT_TRUE(made.filename().string().starts_with("kel"));
    EXPECT_EQ(made.extension(), ".jiv");
    EXPECT_EQ(readFile(made), kel);
    struct stat status {};
    ASSERT_EQ(::stat(made.c_str(), &status), 0);
    // The mask drops the file type bits from st_mode and keeps the permissions: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A second conversion makes a file of its own.
    std::string second;
    ASSERT_EQ(KelContentConverter(input.string()).convert(second), ConvertOk);
    EXPECT_NE(second, output);
    // Two files show that the second conversion neither reused nor removed the first one's output.
    // The converter leaves them for its caller to delete.
    EXPECT_EQ(convertedFilesIn(tempFolder()).size(), 2u);

    // The old contents have 63 characters and the new ones 21. If the file were overwritten
    // without being cut to size, the old tail would remain and the comparison below would fail.
    const auto given =
        file("given.jiv", bytesOf("old contents, longer than the new ones, to be replaced entirely"));
    std::string givenPath = given.string();
    // The converter that already made a temporary file is used again, so one object can convert
    // more than once, to different outputs.
    ASSERT_EQ(converter.convert(givenPath), ConvertOk);
    EXPECT_EQ(givenPath, given.string());
    EXPECT_EQ(readFile(given), kel);
}

TEST_F(ContentConverter, FailuresLeaveNoFileAndTheGivenOutputAsItWas) {
    const Bytes old = bytesOf("the output as it was");
    struct Case {
        const char* name;
        Bytes content;                                             // recognised from this
        std::function<void(const std::filesystem::path&)> change;  // then done to the input
        KelConvertResult result;                                   // or, for ConvertOk, a runtime error
        // When this text is set, convert() must throw a runtime_error with exactly these words,
        // and the result field is not looked at.
        const char* error = nullptr;
    };
    const auto remove = [](const std::filesystem::path& p) { std::filesystem::remove(p); };
    // The regular file has to go first, because mkfifo fails on a path that exists. A failed
    // ASSERT inside this lambda leaves only the lambda, not the test, so the case would go on with
    // the input missing.
    const auto fifo = [](const std::filesystem::path& p) {
        std::filesystem::remove(p);
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    };
    // create_directory cannot turn an existing file into a folder, so the file is removed first.
    const auto folder = [](const std::filesystem::path& p) {
        std::filesystem::remove(p);
        std::filesystem::create_directory(p);
    };
    // The first three cases break the input after recognition. The others leave the file alone,
    // with an empty change function, and carry contents whose first bytes are recognised but which
    // cannot be converted. In the MIDI case the header gives its length as 7 where 6 is required.
    const std::vector<Case> cases = {
        {"input gone", oneNoteSmf(), remove, ConvertInputMissing},
        {"input now a FIFO", oneNoteSmf(), fifo, ConvertInputUnreadable},
        {"input now a folder", oneNoteSmf(), folder, ConvertInputUnreadable},
        {"XMF without songs", bytesOf("XMF_9.99 not a version"), {}, ConvertNoSong},
        {"Wex the engine refuses", bytesOf("WEX\0\1\2\3"), {}, ConvertNothingMade},
        {"SVG that does not load",
         bytesOf("<svg xmlns='http://www.w3.org/2000/svg'><rect"),
         {},
         ConvertNothingMade},
        {"malformed MIDI",
         bytesOf("MThd\0\0\0\7\0\0\0\1\0\x60"),
         {},
         ConvertOk,
         "Invalid MIDI file: bad header length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool given : {false, true}) {
            SCOPED_TRACE(given ? "given output" : "temporary output");
            const auto input = file("input", c.content);
            // The order matters: the converter must see the original contents and settle on a kind
            // before the input is changed. Otherwise the kind would be unknown, and convert()
            // would stop before reaching the failure under test.
            KelContentConverter converter(input.string());
            ASSERT_NE(converter.kind(), KindUnknown);
            if (c.change) c.change(input);
            // The target is written in both rounds, so the check of its contents also shows that a
            // conversion to a temporary file does not touch it.
            const auto target = file("given.jiv", old);
            std::string output = given ? target.string() : std::string();
            if (c.error) {
                try {
                    converter.convert(output);
                    ADD_FAILURE() << "no error";
                } catch (const std::runtime_error& error) {
                    EXPECT_STREQ(error.what(), c.error);
                }
            } else {
                EXPECT_EQ(converter.convert(output), c.result);
            }
            // A failed conversion must not hand out a path. An empty string stays empty and a
            // given path stays as it was.
            EXPECT_EQ(output, given ? target.string() : std::string());
            EXPECT_EQ(readFile(target), old);
            EXPECT_TRUE(convertedFilesIn(tempFolder()).empty());
            // The input may now be a FIFO or a folder. Left in place, it would make the next
            // round's file("input") block or fail, and remove_all deals with either.
            std::filesystem::remove_all(input);
        }
    }
}

TEST_F(ContentConverter, AnOutputThatCannotBeWrittenGives6) {
    const auto input = file("song.mid", oneNoteSmf());
    // The converter does not create missing parent folders for a given output.
    std::string output = (dir.path() / "no-such-folder" / "out.jiv").string();
    EXPECT_EQ(KelContentConverter(input.string()).convert(output), ConvertOutputUnwritable);
    EXPECT_FALSE(std::filesystem::exists(output));
    // The per-user folder cannot be made: no temporary file either.
    std::string temporary;
    // The bad setting holds until the end of the test, so it has to come after the conversion
    // above and before the one below.
    kel::testsupport::TempEnv badTmp{dir.path() / "missing" / "deeper"};
    EXPECT_EQ(KelContentConverter(input.string()).convert(temporary), ConvertOutputUnwritable);
    EXPECT_TRUE(temporary.empty());
}

// A write that the file size limit stops part-way, in a child: the given output is left as it
// was, or not made, nothing is left beside it, and the failure is told in the converter's words.
TEST_F(ContentConverter, AWriteStoppedPartWayLeavesNoPartOfTheOutput) {
    const auto input = file("song.mid", oneNoteSmf());
    const auto target = dir.path() / "out.jiv";
    const Bytes old = bytesOf("the output as it was");
    for (const bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "output replaced" : "new output");
        // The first round leaves the old output in place, so it is removed here to let the second
        // round start without one.
        std::filesystem::remove(target);
        if (replaced) writeFile(target, old);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // The limit applies to the whole process, so it is set in a child. The test process must
        // stay free of it for the later rounds and for the unlimited conversion at the end.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ends[0]);
            ::signal(SIGXFSZ, SIG_IGN);
            // Both the soft and the hard limit are 64 bytes. SIGXFSZ is ignored beforehand because
            // its default action would kill the child, whereas now a write past the limit fails
            // with an error that the converter can report.
            const rlimit limit{64, 64};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            KelContentConverter converter(input.string());
            std::string output = target.string();
            const KelConvertResult result = converter.convert(output);
            const std::string said = std::to_string(result) + " " + converter.message();
            // The size limit does not apply to pipes, so the report gets through whole. _exit then
            // ends the child without returning into gtest or flushing the stdio buffers copied by
            // fork.
            const bool told = ::write(ends[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
            ::_exit(told ? 0 : 1);
        }
        ::close(ends[1]);
        std::string said;
        char buffer[512];
        // read returns 0 only once every write end of the pipe is closed. The parent therefore
        // closes its own copy first, and the child's closes when it exits.
        for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(got));
        ::close(ends[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // The text is the numeric result, a space and the converter's message, which ends with the
        // system's words for the error that the size limit raises.
        EXPECT_EQ(said, "6 cannot write '" + target.string() + "': File too large");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted before they are
        // compared. A partial or helper file left beside the output would show up as an extra
        // name.
        std::sort(names.begin(), names.end());
        if (replaced) {
            EXPECT_EQ(readFile(target), old);
            EXPECT_EQ(names, (std::vector<std::string>{"out.jiv", "song.mid"}));
        } else {
            EXPECT_EQ(names, std::vector<std::string>{"song.mid"});
        }
    }
    // Without the limit the same conversion writes the file.
    std::string output = target.string();
    ASSERT_EQ(KelContentConverter(input.string()).convert(output), ConvertOk);
    // This proves that the limit was really reached above: the complete file is longer than 64
    // bytes, so the child could not have written all of it.
    EXPECT_GT(readFile(target).size(), 64u);
}

TEST_F(ContentConverter, ConvertedFilesCarryTheConvertersHeader) {
    const auto input = file("song.mid", oneNoteSmf());
    std::string output;
    ASSERT_EQ(KelContentConverter(input.string()).convert(output), ConvertOk);
    const ParsedKel kel(readFile(output));
    std::vector<std::string> ids;
    for (const auto& subchunk : kel.file.subchunks) ids.push_back(subchunk->getId());
    const std::vector<std::string> ours = {"vers", "sorc", "date", "code", "wave", "poly", "tool"};
    // The length is asserted first because the next line takes seven elements. Further subchunks
    // may follow these seven, but the order of the seven is fixed.
    ASSERT_GE(ids.size(), ours.size());
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 7), ours);

    const auto& s = kel.file.subchunks;
    // The casts are to references, so a subchunk of another class throws bad_cast and fails the
    // test instead of being misread.
    EXPECT_EQ(dynamic_cast<const kel::model::KelHeaderString&>(*s[0]).getText(), "0530");
    EXPECT_EQ(dynamic_cast<const kel::model::KelHeaderCopyright&>(*s[1]).getKind(), 0);
    kel::model::KelHeaderDate today;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // std::tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes 2024
    // and 1. The converter is expected to use local time as well.
    today.setDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    kel::model::KelBytes expected, written;
    today.getData(expected);
    // The two dates are compared in their written form, so the way they are encoded is checked
    // along with the day.
    s[2]->getData(written);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(dynamic_cast<const kel::model::KelHeaderCharSet&>(*s[3]).getKind(), 1);
    EXPECT_EQ(dynamic_cast<const kel::model::KelHeaderWave&>(*s[4]).getFormat(), 0);
    EXPECT_EQ(dynamic_cast<const kel::model::KelHeaderPoly&>(*s[5]).getMode(), 7);
    EXPECT_EQ(dynamic_cast<const kel::model::KelHeaderString&>(*s[6]).getText(), "Created by kelConverter");
    // The parser's context holds the version as numbers, and these must match the "0530" in the
    // first subchunk: major 5, minor 30.
    EXPECT_EQ(kel.file.context.versionMajor, 5u);
    EXPECT_EQ(kel.file.context.versionMinor, 30u);
}

TEST(ConverterLayout, VersionTextsAndResourceNumbering) {
    struct Case {
        int major, minor;
        const char* text;
    };
    // Major 3 ignores the minor number, so 3.5 still gives "0300". Majors 2, 4 and 5 accept only
    // the listed minors, and 5.25 is unknown although it lies between two known versions. The
    // first element spells out Case so that the type of the list can be deduced.
    for (const Case& c : {Case{2, 0, "0200"},
                          {2, 1, "0201"},
                          {2, 2, "UNKNOWN"},
                          {3, 0, "0300"},
                          {3, 5, "0300"},
                          {4, 0, "0400"},
                          {4, 1, "0401"},
                          {4, 2, "UNKNOWN"},
                          {5, 0, "0500"},
                          {5, 10, "0510"},
                          {5, 20, "0520"},
                          {5, 25, "UNKNOWN"},
                          {5, 30, "0530"},
                          {6, 0, "UNKNOWN"},
                          {1, 0, "UNKNOWN"}}) {
        EXPECT_EQ(formatVersionText(c.major, c.minor), c.text) << c.major << "." << c.minor;
    }
    const kel::forge::KelWorkspaceSettings settings = converterSettings();
    EXPECT_EQ(settings.majorVersion, 5);
    EXPECT_EQ(settings.minorVersion, 30);
    EXPECT_EQ(settings.simulatorWidth, 120);
    EXPECT_EQ(settings.simulatorHeight, 160);
    EXPECT_EQ(settings.audioRate, 8000);
    EXPECT_EQ(settings.audioBlockSize, 256);

    // Each conversion numbers its resources from 1, whatever the one before took.
    for (int conversion = 0; conversion < 2; ++conversion) {
        // The first round takes two numbers and finishes a file before the second layout is built.
        // A counter shared between layouts would make the second round start at 3.
        KelConverterLayout layout;
        EXPECT_EQ(layout.nextResourceId(), 1u);
        EXPECT_EQ(layout.nextResourceId(), 2u);
        Bytes kel;
        layout.generateKelFile(kel);
    }
    // The MIDI maker and the animation maker are registered, in one registry for the process.
    KelConverterLayout layout;
    EXPECT_EQ(layout.registry().allMakers().size(), 2u);
    // The addresses are compared, not the contents: a layout must use the shared registry itself
    // and not a copy of it.
    EXPECT_EQ(&layout.registry(), &converterRegistry());
}

// The converter's build of the model has type labels and field-reader texts of its own.
TEST_F(ContentConverter, TheLayoutAndFieldReadersUseTheConvertersTexts) {
    KelConverterLayout converter;
    // The position in the list is the type number, so type 6 must give "Vibrate".
    const std::vector<std::string> labels = {
        "Midi", "Image", "Wave", "Text", "Wipe", "LED", "Vibrate", "Animation", "Animation Frame", "Loop"};
    for (int type = 0; type < 10; ++type)
        EXPECT_EQ(converter.layout().getTypeLabel(type), labels[type]) << type;

    using namespace kel::forge::KelFieldIo;
    struct Case {
        const char* text;
        // The position is passed by reference because a reader moves it forward, while the end
        // stays fixed, one past the last byte.
        std::function<void(kel::forge::BytePtr&, kel::forge::BytePtr)> read;
    };
    const Case cases[] = {
        {"Field IO read error", [](auto& pos, auto end) { readInt32(pos, end); }},
        {"Field IO read string error",
         [](auto& pos, auto end) {
             std::string text;
             readString(text, pos, end);
         }},
        {"Field IO read data error",
         [](auto& pos, auto end) {
             Bytes data;
             readRawData(data, pos, end);
         }},
    };
    for (const Case& c : cases) {
        // A length of 3 with nothing behind it, or a field cut short.
        Bytes bytes = {3, 0, 0, 0};
        kel::forge::BytePtr pos = bytes.data();
        // The integer reader gets three of its four bytes, so the field is cut short. The string
        // and data readers get all four, read a length of 3, low byte first, and then find no
        // bytes left.
        const kel::forge::BytePtr end = std::string(c.text) == "Field IO read error" ? pos + 3 : pos + 4;
        try {
            c.read(pos, end);
            ADD_FAILURE() << c.text << ": read";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.text);
        }
    }
}

TEST_F(ContentConverter, TheToolPrintsKindResultAndPath) {
    const std::string tool = (std::filesystem::path(KEL_BINARY_DIR) / "bin" / "kelconvert").string();
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "kelconvert is not built";
    const auto out = dir.path() / "out.jiv";
    struct Case {
        const char* name;
        Bytes input;
        int exitCode;
        std::string printed;  // with OUT given
        bool written;
    };
    // The expected numbers are written out rather than taken from the enums, because they are what
    // users of the tool see. The path is printed only after a success. A malformed song ends in an
    // ERROR line in place of the result, and each failure gives exit code 1.
    const std::vector<Case> cases = {
        {"a song", oneNoteSmf(), 0, "kind 1\nresult 0\n" + out.string() + "\n", true},
        {"a malformed song", bytesOf("MThd\0\0\0\7\0\0\0\1\0\x60\0"), 1,
         "kind 1\nERROR: Invalid MIDI file: bad header length\n", false},
        {"XMF without a song", bytesOf("XMF_2.00 and nothing"), 1, "kind 3\nresult 3\n", false},
        {"not content", bytesOf("hello"), 1, "kind -1\nresult 2\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An output left by the case before would make the check for a written file meaningless.
        std::filesystem::remove(out);
        const auto input = file("input", c.input);
        const auto run = kel::testsupport::runTool({tool, input.string(), out.string()});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output, c.printed);
        EXPECT_EQ(std::filesystem::exists(out), c.written);
    }
    // Without OUT: a new file in the per-user folder, named on the third line and left there.
    const auto run = kel::testsupport::runTool({tool, file("song.mid", oneNoteSmf()).string()});
    ASSERT_EQ(run.exitCode, 0);
    const auto made = convertedFilesIn(tempFolder());
    // This is an ASSERT because the next line uses the first element, which must exist.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(run.output, "kind 1\nresult 0\n" + made[0].string() + "\n");
}

}  // namespace
}  // namespace keltest::convert
