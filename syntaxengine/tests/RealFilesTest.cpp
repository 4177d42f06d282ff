// Descriptions of real file formats run over files made by sox and ffmpeg, checked against
// soxi, ffprobe and AtomicParsley.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "MediaFiles.h"
#include "ParseRun.h"
#include "syntaxengine/ParseNode.h"

using kel::syntaxengine::ParseNode;

namespace {

// Reads a description as one string from the folder below KEL_SOURCE_DIR, so that callers can
// append further elements to it before the run.
std::string description(const std::string& name) {
    const std::vector<std::uint8_t> text = syntaxtest::readFile(std::filesystem::path(KEL_SOURCE_DIR) /
                                                                "syntaxengine/tests/descriptions" / name);
    return std::string(text.begin(), text.end());
}

// The field holding the root element is named "top", so every path looked up in a run made here
// begins with "top.". The root is called without arguments, so it must be an element that needs
// none.
std::unique_ptr<syntaxtest::Run> runFile(const std::string& descriptionName, const std::string& root,
                                         const std::filesystem::path& file) {
    // The descriptions name their root element; the test runner calls "m".
    std::string text = description(descriptionName) + "\nm() { top : _boundary " + root + "(); }\n";
    return syntaxtest::run(text, syntaxtest::readFile(file));
}

// Asks soxi for one property and strips the trailing newline and blanks, so the answer compares
// directly with std::to_string of a parsed number. A missing tool gives an empty string, which
// equals no number, so the comparison fails instead of being skipped.
std::string soxi(const std::string& option, const std::filesystem::path& file) {
    const std::string tool = syntaxtest::findProgram("soxi");
    if (tool.empty()) return {};
    std::string out = syntaxtest::runTool({tool, option, file.string()}).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Sample rate in Hz, channel count and bits per sample, handed to sox as -r, -c and -b.
struct WaveFormat {
    int rate;
    int channels;
    int bits;
};

class WaveDescriptionTest : public testing::TestWithParam<WaveFormat> {};

TEST_P(WaveDescriptionTest, ChunksMatchSoxi) {
    const WaveFormat f = GetParam();
    const std::string sox = syntaxtest::findProgram("sox");
    ASSERT_FALSE(sox.empty());
    // All three parameters are part of the name, so each format has a file of its own and one left
    // by an earlier run is used again.
    const std::filesystem::path file =
        syntaxtest::testMediaFolder() / ("tone-" + std::to_string(f.rate) + "-" + std::to_string(f.channels) +
                                         "-" + std::to_string(f.bits) + ".wav");
    if (!std::filesystem::exists(file)) {
        // The tone is written under a name holding the process id and renamed only when sox has
        // succeeded. Another test process therefore never finds a half-written file under the
        // final name. The partial name still ends in .wav because sox chooses the format from the
        // extension.
        const std::filesystem::path partial = file.string() + "." + std::to_string(getpid()) + ".wav";
        ASSERT_EQ(syntaxtest::runTool({sox, "-n", "-r", std::to_string(f.rate), "-c",
                                       std::to_string(f.channels), "-b", std::to_string(f.bits),
                                       partial.string(), "synth", "0.05", "sine", "440"})
                      .exitCode,
                  0);
        std::filesystem::rename(partial, file);
    }
    const auto r = runFile("riff_wave.vtl", "wave", file);
    ASSERT_TRUE(r->compiled);
    ASSERT_TRUE(r->ok) << (r->recorder.errors.empty() ? "" : r->recorder.errors[0]);
    const ParseNode* chunks = r->at("top.chunk");
    ASSERT_NE(chunks, nullptr);
    // The starting values show up a chunk that was never found: soxi reports no negative rate,
    // channel count or width, and an align of 0 stops the test before the division.
    std::int64_t rate = -1, channels = -1, bits = -1, align = 0, dataSize = -1;
    // Chunks are picked by id and not by position, so other chunks may stand before, between or
    // after these two. Ids are four characters long, hence the blank in "fmt ".
    for (std::size_t i = 0; i < chunks->array()->size(); ++i) {
        const std::string at = "top.chunk[" + std::to_string(i) + "]";
        if (r->text(at + ".id") == "fmt ") {
            rate = r->integer(at + ".rate");
            channels = r->integer(at + ".channels");
            bits = r->integer(at + ".bits");
            align = r->integer(at + ".block_align");
        } else if (r->text(at + ".id") == "data") {
            dataSize = r->integer(at + ".size");
        }
    }
    EXPECT_EQ(std::to_string(rate), soxi("-r", file));
    EXPECT_EQ(std::to_string(channels), soxi("-c", file));
    EXPECT_EQ(std::to_string(bits), soxi("-b", file));
    ASSERT_GT(align, 0);
    // block_align is the number of bytes one sample takes over all channels, so the quotient is
    // the samples per channel, which is what soxi -s prints. For 44100 Hz, 2 channels and 24 bits,
    // align is 6 and 0.05 s gives 2205 samples, so 13230 / 6 = 2205.
    EXPECT_EQ(std::to_string(dataSize / align), soxi("-s", file));
}

INSTANTIATE_TEST_SUITE_P(SoxFiles, WaveDescriptionTest,
                         testing::Values(WaveFormat{8000, 1, 8}, WaveFormat{22050, 2, 16},
                                         WaveFormat{44100, 2, 24}, WaveFormat{48000, 3, 32},
                                         WaveFormat{11025, 1, 16}),
                         [](const testing::TestParamInfo<WaveFormat>& info) {
                             // Test names in gtest must be unique and may not hold blanks or
                             // hyphens, so the numbers are joined by letters only, as in
                             // 44100Hz2ch24bit.
                             return std::to_string(info.param.rate) + "Hz" +
                                    std::to_string(info.param.channels) + "ch" +
                                    std::to_string(info.param.bits) + "bit";
                         });

// Compares the parsed frames with the packets ffprobe finds, first by number and then one by one,
// and afterwards breaks one syncword in memory to see how far the failure reaches.
TEST(AdtsDescriptionTest, FramesMatchFfprobe) {
    const std::string ffprobe = syntaxtest::findProgram("ffprobe");
    ASSERT_FALSE(ffprobe.empty());
    for (const auto& [rate, channels] : {std::pair{8000, 1}, std::pair{44100, 2}, std::pair{24000, 2}}) {
        const std::filesystem::path file =
            syntaxtest::makeAdts(syntaxtest::testMediaFolder(), rate, channels, {}, 0.3);
        ASSERT_FALSE(file.empty());
        const auto r = runFile("adts.vtl", "adts", file);
        ASSERT_TRUE(r->ok) << (r->recorder.errors.empty() ? "" : r->recorder.errors[0]);
        // With -count_packets ffprobe reads the stream through and counts, and print_section=0
        // leaves just the number and a newline. That is why the expected text below has "\n"
        // added.
        const syntaxtest::ToolResult count = syntaxtest::runTool(
            {ffprobe, "-v", "error", "-count_packets", "-select_streams", "a:0", "-show_entries",
             "stream=nb_read_packets", "-of", "csv=print_section=0", file.string()});
        const ParseNode* frames = r->at("top.frame");
        ASSERT_NE(frames, nullptr);
        EXPECT_EQ(std::to_string(frames->array()->size()) + "\n", count.output);
        // This prints one line for each packet, in file order, so line i belongs to frame[i]. The
        // packets still carry their ADTS header, which frame_length counts too.
        const syntaxtest::ToolResult sizes =
            syntaxtest::runTool({ffprobe, "-v", "error", "-select_streams", "a:0", "-show_entries",
                                 "packet=size", "-of", "csv=print_section=0", file.string()});
        std::istringstream lines(sizes.output);
        std::size_t i = 0;
        for (std::string line; std::getline(lines, line); ++i) {
            const std::string at = "top.frame[" + std::to_string(i) + "]";
            EXPECT_EQ(std::to_string(r->integer(at + ".frame_length")), line) << at;
            // Node sizes are in bits, while ffprobe gives bytes.
            EXPECT_EQ(r->at(at)->size, static_cast<std::uint64_t>(std::stoi(line)) * 8) << at;
            EXPECT_EQ(r->integer(at + ".channel_configuration"), channels);
        }
        // The loop runs over ffprobe's lines, so this check is what notices parsed frames that had
        // no line to be compared with.
        EXPECT_EQ(i, frames->array()->size());
    }
    // A damaged syncword fails the frame that holds it; the sized frames before it stay good.
    const std::filesystem::path file = syntaxtest::makeAdts(syntaxtest::testMediaFolder(), 44100, 2, {}, 0.3);
    std::vector<std::uint8_t> bytes = syntaxtest::readFile(file);
    // frame_length is 13 bits wide: the low two bits of byte 3, all of byte 4 and the top three
    // bits of byte 5. With 0, 0x2E and 0x7F there, it is 0 + 46 * 8 + 3 = 371.
    const int firstLength = ((bytes[3] & 3) << 11) | (bytes[4] << 3) | (bytes[5] >> 5);
    // Frames follow each other without a gap, so the first frame's length is the index of the
    // second frame's first byte. Clearing it wipes out the first eight of the syncword's twelve
    // one bits.
    bytes[static_cast<std::size_t>(firstLength)] = 0x00;
    const auto damaged =
        syntaxtest::run(description("adts.vtl") + "\nm() { top : _boundary adts(); }\n", bytes);
    EXPECT_TRUE(damaged->at("top.frame[1]")->error);
    EXPECT_FALSE(damaged->at("top.frame[0]")->error);
    EXPECT_FALSE(damaged->recorder.errors.empty());
}

using Atom = std::tuple<std::string, std::uint64_t, std::uint64_t>;

// Gives name, byte offset and byte size for each atom AtomicParsley lists with -T. The set is
// empty when the tool is not installed, which the caller has to treat as a failure, since an empty
// set proves nothing about the boxes.
std::set<Atom> atomicParsley(const std::filesystem::path& file) {
    std::set<Atom> atoms;
    const std::string tool = syntaxtest::findProgram("AtomicParsley");
    if (tool.empty()) return atoms;
    std::istringstream lines(syntaxtest::runTool({tool, file.string(), "-T"}).output);
    for (std::string text; std::getline(lines, text);) {
        // Each marker is searched for from where the one before it was found. A failed search
        // gives npos, and a search starting at npos fails as well, so one test after all four is
        // enough.
        const auto atom = text.find("Atom ");
        const auto at = text.find(" @ ", atom);
        const auto size = text.find(" of size: ", at);
        const auto ends = text.find(", ends @", size);
        if (atom == std::string::npos || at == std::string::npos || size == std::string::npos ||
            ends == std::string::npos) {
            continue;
        }
        // The offsets 5, 3 and 10 are the lengths of "Atom ", " @ " and " of size: ". From "Atom
        // trak @ 40 of size: 600, ends @ 640" this takes ("trak", 40, 600).
        atoms.emplace(text.substr(atom + 5, at - atom - 5), std::stoull(text.substr(at + 3, size - at - 3)),
                      std::stoull(text.substr(size + 10, ends - size - 10)));
    }
    return atoms;
}

// Walks down through the arrays named "box" and "entry" and adds each parent before its children.
// Boxes kept under another field name are not reached. Starts and sizes are turned from bits into
// bytes, so that a tuple can be looked up as it is among AtomicParsley's atoms.
void collectBoxes(const ParseNode& node, std::vector<Atom>& out) {
    for (const char* name : {"box", "entry"}) {
        const ParseNode* list = node.findChild(name);
        if (list == nullptr || list->content() != ParseNode::Content::Array) continue;
        for (const auto& box : *list->array()) {
            if (!box) continue;
            const ParseNode* type = box->findChild("type");
            // A box without a readable type is still added, as "?", so it takes part in the
            // comparison instead of vanishing from it.
            out.emplace_back(type != nullptr && type->scalar() ? type->scalar()->toText() : "?",
                             box->start / 8, box->size / 8);
            collectBoxes(*box, out);
        }
    }
}

TEST(Mp4DescriptionTest, BoxesMatchAtomicParsley) {
    for (const auto& [extension, kind, faststart] :
         {std::tuple{"m4a", "mp4a", false}, std::tuple{"m4a", "mp4a", true}, std::tuple{"3gp", "s263", true},
          std::tuple{"mp4", "mp4v", false}, std::tuple{"mp4", "tx3g", true}}) {
        const std::filesystem::path file =
            syntaxtest::makeBoxFile(syntaxtest::testMediaFolder(), extension, kind, faststart);
        ASSERT_FALSE(file.empty());
        const auto r = runFile("mp4.vtl", "mp4", file);
        ASSERT_TRUE(r->ok) << file << ": " << (r->recorder.errors.empty() ? "" : r->recorder.errors[0]);
        std::vector<Atom> boxes;
        collectBoxes(*r->at("top"), boxes);
        const std::set<Atom> atoms = atomicParsley(file);
        ASSERT_FALSE(atoms.empty());
        std::set<std::string> types;
        for (const Atom& box : boxes) {
            // The check goes one way only: each parsed box must be an atom with the same name,
            // offset and size, but an atom the description does not open is no failure.
            EXPECT_TRUE(atoms.count(box)) << file << ": " << std::get<0>(box) << " @ " << std::get<1>(box);
            types.insert(std::get<0>(box));
        }
        // The check above would also pass if only the outermost boxes had been parsed. These types
        // lie one inside the other down to the sample entry, so finding them shows that the
        // nesting was followed.
        for (const std::string& wanted :
             std::vector<std::string>{"moov", "trak", "mdia", "minf", "stbl", "stsd", kind}) {
            EXPECT_TRUE(types.count(wanted)) << file << ": " << wanted;
        }
    }
}

// The run itself need not succeed here: it has to compile and reach the two named fields. The
// second run, without callbacks, must then end with the same result as the first.
TEST(DescriptionTest, EveryStatementDescriptionRuns) {
    const std::string text = description("all_statements.vtl") + "\nm() { top : _boundary all(); }\n";
    std::vector<std::uint8_t> data;
    // Because 37 is odd, the 64 bytes are all different: 5, 42, 79 and so on, wrapping at 256, so
    // that i = 7 gives 264 - 256 = 8.
    for (int i = 0; i < 64; ++i) data.push_back(static_cast<std::uint8_t>(i * 37 + 5));
    const auto r = syntaxtest::run(text, data);
    ASSERT_TRUE(r->compiled);
    EXPECT_NE(r->at("top.magic"), nullptr);
    EXPECT_NE(r->at("top.total"), nullptr) << (r->recorder.errors.empty() ? "" : r->recorder.errors[0]);
    const auto silent = syntaxtest::run(text, data, syntaxtest::Callbacks::No);
    EXPECT_EQ(silent->ok, r->ok);
}

TEST(VantilRunTest, PrintsTheTreeAndTheMessages) {
    const std::string tool = std::string(KEL_BINARY_DIR) + "/bin/vantil-run";
    const std::filesystem::path file = syntaxtest::makeAdts(syntaxtest::testMediaFolder(), 16000, 1, {}, 0.3);
    const std::string syntax =
        (std::filesystem::path(KEL_SOURCE_DIR) / "syntaxengine/tests/descriptions/adts.vtl").string();
    const syntaxtest::ToolResult result = syntaxtest::runTool({tool, syntax, "adts", file.string()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find(". type=adts start=0 size="), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(".frame[0] type=adts_frame start=0 size="), std::string::npos);
    EXPECT_NE(result.output.find(".frame[0].syncword type=- start=0 size=12 value=4095\n"),
              std::string::npos);
    // The index follows 12 bits of syncword, 1 of ID, 2 of layer, 1 of protection_absent and 2 of
    // profile, which makes 18. Index 8 means 16000 Hz, the rate the file was made with.
    EXPECT_NE(result.output.find(".frame[0].sampling_frequency_index type=- start=18 size=4 value=8\n"),
              std::string::npos);
    EXPECT_NE(result.output.find("CParseEngineCB::diagnostics: ParseNode: count="), std::string::npos);
    EXPECT_NE(result.output.find("\nparsed\n"), std::string::npos);

    // A value given on the command line, and a failing run.
    const std::filesystem::path bad = syntaxtest::testMediaFolder() / "run-bad.vtl";
    // The command line passes 0x10 for n, while an ADTS file begins with 0xFF, so x reads 255
    // where 16 is wanted and the run must fail.
    const std::string text = "m(n) { x u(8) == n !; }";
    syntaxtest::writeFile(bad, std::vector<std::uint8_t>(text.begin(), text.end()));
    const syntaxtest::ToolResult failed =
        syntaxtest::runTool({tool, bad.string(), "m", file.string(), "0x10"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.output.find("CParseEngineCB::error: .x (" + bad.string() + ", 1): pattern mismatch"),
              std::string::npos)
        << failed.output;
    // The tree is printed even after a failure, and the parameter appears in it with size 0
    // because its value came from the command line and not from the data.
    EXPECT_NE(failed.output.find(".n type=- start=0 size=0 value=16\n"), std::string::npos);
    // Leaving out the data file gives 2, which keeps a wrong call apart from a parse that failed,
    // which gives 1.
    EXPECT_EQ(syntaxtest::runTool({tool, bad.string(), "m"}).exitCode, 2);
}

// The frames of a long stream are printed ahead and dropped as the run goes, unless the
// description names them: the printout is the same either way, and the nodes alive stay few.
// The file is past the megabyte the tool once held whole.
TEST(VantilRunTest, DropsFinishedFramesOnlyWhenNothingNamesThem) {
    const std::string tool = std::string(KEL_BINARY_DIR) + "/bin/vantil-run";
    const std::filesystem::path file =
        syntaxtest::makeAdts(syntaxtest::testMediaFolder(), 44100, 2, {"-b:a", "160k"}, 60.0);
    // 60 s at 160 kbit/s come to about 1,200,000 bytes, against 1,048,576 for the bound. The check
    // stops the test if the encoder produced less than the size this case is about.
    ASSERT_GT(std::filesystem::file_size(file), std::uintmax_t{1} << 20);
    const std::filesystem::path source =
        std::filesystem::path(KEL_SOURCE_DIR) / "syntaxengine/tests/descriptions/adts.vtl";
    std::ifstream in(source, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::filesystem::path kept = syntaxtest::testMediaFolder() / "adts-kept.vtl";
    // The added element is never called, so both descriptions parse the stream alike. Merely
    // naming frame in it is enough to make the tool keep the frames.
    const std::string keeping = text + "\nnames_the_frames() { n = frame; }\n";
    ASSERT_TRUE(syntaxtest::writeFile(kept, std::vector<std::uint8_t>(keeping.begin(), keeping.end())));

    const syntaxtest::ToolResult dropping =
        syntaxtest::runTool({tool, source.string(), "adts", file.string()});
    const syntaxtest::ToolResult keeping_all =
        syntaxtest::runTool({tool, kept.string(), "adts", file.string()});
    ASSERT_EQ(dropping.exitCode, 0) << dropping.errors;
    ASSERT_EQ(keeping_all.exitCode, 0) << keeping_all.errors;
    // The pool figures come first and differ; the rest is the same byte for byte.
    const auto highMark = [](const std::string& output) -> long {
        // The search for "high=" starts at the ParseNode figures, so a value printed before them
        // is not taken by mistake; stol then stops at the first character that is not a digit.
        const std::size_t at = output.find("ParseNode: count=");
        if (at == std::string::npos) return -1;
        return std::stol(output.substr(output.find("high=", at) + 5));
    };
    const auto tree = [](const std::string& output) {
        // Tree lines begin with a dot, so the first newline followed by a dot is where the
        // messages end and the tree starts.
        const std::size_t at = output.find("\n.");
        return at == std::string::npos ? std::string() : output.substr(at);
    };
    // Dividing the lines by twenty gives a rough frame count. At 1024 samples a frame, 60 s at
    // 44100 Hz hold about 2584 frames, so the bound of 1500 leaves room for frames that print
    // fewer lines.
    const std::size_t frames = std::count(dropping.output.begin(), dropping.output.end(), '\n') / 20;
    EXPECT_GT(frames, 1500u);
    EXPECT_FALSE(tree(dropping.output).empty());
    // EXPECT_EQ would print both trees on a mismatch, tens of thousands of lines each.
    EXPECT_TRUE(tree(dropping.output) == tree(keeping_all.output));
    EXPECT_NE(dropping.output.find(".frame type=- start=0 size=0 value=array["), std::string::npos);
    EXPECT_LT(highMark(dropping.output), 200);
    // The two bounds lie far apart on purpose of the comparison: fewer than 200 nodes alive when
    // frames are dropped, but more than ten for each estimated frame when they are kept, so over
    // 15000 in this stream.
    EXPECT_GT(highMark(keeping_all.output), static_cast<long>(frames) * 10);
}

// Fields of no width read nothing, so a description alone can ask for any number of nodes; the
// run is stopped at the tool's bound instead of taking the memory they need.
TEST(VantilRunTest, StopsARunThatNeedsTooManyNodes) {
    const std::string tool = std::string(KEL_BINARY_DIR) + "/bin/vantil-run";
    const std::filesystem::path empty = syntaxtest::testMediaFolder() / "run-empty.bin";
    ASSERT_TRUE(syntaxtest::writeFile(empty, {}));
    // Each call overwrites the same description, so the runs must follow one another and their
    // results be taken before the next begins.
    const auto run = [&](int count) {
        const std::filesystem::path syntax = syntaxtest::testMediaFolder() / "run-many.vtl";
        const std::string text = "m() { repeat i = " + std::to_string(count) + " { z u(0); } }";
        syntaxtest::writeFile(syntax, std::vector<std::uint8_t>(text.begin(), text.end()));
        return syntaxtest::runTool({tool, syntax.string(), "m", empty.string()});
    };
    const syntaxtest::ToolResult within = run(1000);
    EXPECT_EQ(within.exitCode, 0);
    // Indexes count from 0, so 1000 fields end at z[999], and "parsed" has to come directly after
    // that last one.
    EXPECT_NE(within.output.find(".z[999] type=- start=0 size=0 value=0\nparsed\n"), std::string::npos);
    const syntaxtest::ToolResult beyond = run(600000);
    EXPECT_EQ(beyond.exitCode, 1);
    // The whole error stream is compared, so the tool may write nothing there besides this
    // message, and the line below makes sure that the stopped run does not also report success.
    EXPECT_EQ(beyond.errors, "vantil-run: the run needs more than 500000 parse nodes\n");
    EXPECT_EQ(beyond.output.find("parsed"), std::string::npos);
}

}  // namespace
