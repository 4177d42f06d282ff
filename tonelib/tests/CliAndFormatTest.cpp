// tonelib-cli's decode and play, and the AAC object's format block against what ffprobe
// reports of ffmpeg-made streams.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ToneTest.h"
#include "base/TempFile.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

namespace keltest {
namespace {

using namespace kel::base;
using namespace kel::tone;
using kel::com::ComPtr;
namespace fs = std::filesystem;

// The tests run external programs, so they are skipped where one is absent. The aliases Cli and
// AacFormat share this class but give their tests separate suite names.
class WithTools : public ToneFixture {
protected:
    void SetUp() override { skipWithout({"ffmpeg", "ffprobe", "sox"}); }
};

using Cli = WithTools;

TEST_F(Cli, DecodesToTheAskedFormatAndPlaysToTheEnd) {
    // 0.3 s at 8000 Hz is 2400 mono frames of 16 bits, 4800 bytes of data. -D turns off dithering,
    // which would add noise to the samples.
    run({"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", at("tone.wav").string(), "synth", "0.3",
         "sine", "440", "vol", "0.5"});
    run({KEL_TONELIB_CLI, "decode", at("tone.wav").string(), at("same.wav").string()});
    auto decoded = kel::testsupport::readWaveFile(at("same.wav"));
    auto original = kel::testsupport::readWaveFile(at("tone.wav"));
    ASSERT_TRUE(decoded && original);
    EXPECT_EQ(decoded->sampleRate, 8000u);
    // With no format options the decode keeps the source's format, so the samples must come back
    // byte for byte.
    EXPECT_EQ(decoded->data, original->data);

    run({KEL_TONELIB_CLI, "decode", at("tone.wav").string(), at("wide.wav").string(), "--rate", "16000",
         "--channels", "2", "--bits", "8"});
    decoded = kel::testsupport::readWaveFile(at("wide.wav"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->sampleRate, 16000u);
    EXPECT_EQ(decoded->channels, 2);
    EXPECT_EQ(decoded->bitsPerSample, 8);
    // 0.3 s at 16000 Hz in two channels of one byte each is 9600 bytes; the tolerance of 4 bytes
    // is two frames for the rate conversion.
    EXPECT_NEAR(static_cast<double>(decoded->data.size()), 0.3 * 16000 * 2, 4);

    EXPECT_EQ(tool({KEL_TONELIB_CLI, "play", at("tone.wav").string()}).exitCode, 0);

    std::ofstream(at("text.txt")) << "not audio at all";
    const auto refused = tool({KEL_TONELIB_CLI, "play", at("text.txt").string()});
    // Exit code 1 means the input was refused; the three calls after it expect 2, for a command
    // line that is wrong: no output path, an option without its value, and a sample size that is
    // not offered.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.errors.find("is not AAC, WAV, Dwa or Kel"), std::string::npos) << refused.errors;
    EXPECT_EQ(tool({KEL_TONELIB_CLI, "decode", at("tone.wav").string()}).exitCode, 2);
    EXPECT_EQ(
        tool({KEL_TONELIB_CLI, "decode", at("tone.wav").string(), at("x.wav").string(), "--rate"}).exitCode,
        2);
    EXPECT_EQ(tool({KEL_TONELIB_CLI, "decode", at("tone.wav").string(), at("x.wav").string(), "--bits", "12"})
                  .exitCode,
              2);
}

// tonelib-cli as a process with its output in files; inChild runs before exec.
struct CliRun {
    // Holds the raw status from waitpid, to be read with WIFEXITED and the like, not an exit code.
    int status = -1;
    std::string errors;
};

CliRun runCli(const std::filesystem::path& folder, std::vector<std::string> argv,
              const std::function<void()>& inChild = {}) {
    // execv wants a null-terminated array of writable pointers. They point into argv, which is
    // taken by value and so stays alive, and they are built before the fork so the child need not
    // allocate for them.
    std::vector<char*> pointers;
    for (auto& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    const fs::path errors = folder / "stderr.txt";
    const pid_t child = fork();
    if (child == 0) {
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit leaves without running the exit handlers or flushing the buffers copied from the
        // test process. 126 and 127 keep a failed setup or exec apart from the program's own codes
        // 0, 1 and 2.
        if (err < 0 || dup2(err, 2) < 0) _exit(126);
        // Comes after the redirection and just before exec, so environment changes and limits
        // reach the program but not the test process.
        if (inChild) inChild();
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    CliRun run;
    // The error text is read only after the child has ended, when it is complete.
    waitpid(child, &run.status, 0);
    std::ifstream in(errors);
    run.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Removed so that a later listing of the folder shows just what the program itself left there.
    fs::remove(errors);
    return run;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

const fs::path kExample = KEL_SOURCE_DIR "/examples/tune-with-waves.jiv";

// Run from the build tree it finds its server in the build's store; a file-size limit that
// ends it leaves neither a partial output nor a copy of the input; at start it removes what a
// killed run of this user left, once it is a day old.
TEST_F(ToneFixture, CliFindsItsServerAndLeavesNothingBehind) {
    fs::create_directory(at("out"));
    const CliRun whole =
        runCli(at("out"), {KEL_TONELIB_CLI, "decode", kExample.string(), at("out/x.wav").string()},
               [] { unsetenv("KEL_REGISTRY"); });
    ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0)
        << whole.status << " " << whole.errors;
    // Proves that the full output is more than twice the 4096 bytes allowed in the next run, so
    // that run is bound to hit its limit.
    ASSERT_GT(fs::file_size(at("out/x.wav")), 8192u);
    fs::remove(at("out/x.wav"));

    const CliRun cut =
        runCli(at("out"), {KEL_TONELIB_CLI, "decode", kExample.string(), at("out/x.wav").string()}, [] {
            // Crossing RLIMIT_FSIZE raises SIGXFSZ, whose default action also dumps core. The core
            // limit of 0 keeps such a file out of the folder that must end up empty.
            const struct rlimit cap = {4096, 4096}, noCore = {0, 0};
            setrlimit(RLIMIT_FSIZE, &cap);
            setrlimit(RLIMIT_CORE, &noCore);
        });
    EXPECT_TRUE(WIFSIGNALED(cut.status) && WTERMSIG(cut.status) == SIGXFSZ)
        << cut.status << " " << cut.errors;
    EXPECT_TRUE(namesIn(at("out")).empty());

    const fs::path folder = TempFile::directory();
    // A child that exits at once and is reaped yields a process number that no longer belongs to a
    // running process, which is what the leftover's name must carry to count as abandoned.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const fs::path leftover = folder / ("cmp." + std::to_string(gone) + ".AbCdEf.jiv");
    std::ofstream(leftover) << "a copy";
    // The access time is left as it is and the modification time is set back 2 * 86400 = 172800
    // seconds, two days, well past the one-day age.
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 2 * 86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, leftover.c_str(), times, 0), 0);
    // The input does not exist and the result is ignored: the cleanup happens at start, so even a
    // run that then fails must do it.
    runCli(at("out"), {KEL_TONELIB_CLI, "play", at("missing.jiv").string()});
    EXPECT_FALSE(fs::exists(leftover));
}

// SIGTERM, SIGHUP or SIGINT during a decode removes the library's copy of the input and the
// partial output, and ends the program as the signal does.
TEST_F(ToneFixture, ASignalLeavesNoCopyAndNoPartialOutput) {
    // Five minutes of a 44.1 kHz tone: a decode that runs for a while.
    std::vector<std::int16_t> samples(44100 * 300);
    // Each step adds 28160 modulo 16000, so the samples run 0, 12160, 8320 and so on, and stay
    // below 16000, within 16 bits. The 13230000 samples make about 26 MB.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>((i * 440 * 64) % 16000);
    ASSERT_TRUE(kel::testsupport::writeWaveFile(at("long.wav"), kel::testsupport::pcmWave(samples, 44100)));
    fs::create_directory(at("out"));
    const fs::path temporary = TempFile::directory();
    // Counts the names that start with "cmp"; rfind with position 0 looks only at the start of the
    // name. The loop below uses it to see that the decode is under way, and the final check to see
    // that nothing stayed.
    const auto copies = [&] {
        std::size_t found = 0;
        for (const auto& entry : fs::directory_iterator(temporary))
            found += entry.path().filename().string().rfind("cmp", 0) == 0 ? 1 : 0;
        return found;
    };
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        // Named strings keep the characters alive and writable for argv, and are ready before the
        // fork.
        std::string program = KEL_TONELIB_CLI, command = "decode", in = at("long.wav").string(),
                    out = at("out/x.wav").string();
        char* argv[] = {program.data(), command.data(), in.data(), out.data(), nullptr};
        const pid_t child = fork();
        if (child == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execv(argv[0], argv);
            _exit(127);
        }
        ASSERT_GT(child, 0);
        // Once the copy is made.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        bool ended = false;
        // Polls until a copy appears, the child ends or 20 seconds pass. WNOHANG makes waitpid
        // return 0 while the child still runs, so the loop does not block on it.
        while (copies() == 0 && std::chrono::steady_clock::now() < deadline)
            if ((ended = waitpid(child, &status, WNOHANG) == child)) break;
        // Must come before kill: a child that has ended was already reaped in the loop, and its
        // number could by then belong to another process.
        ASSERT_FALSE(ended) << "the decode ended before a copy was seen: " << status;
        kill(child, signal);
        // Blocks until the program is gone, so its cleanup is over before the folders are
        // examined.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The program has to die of the signal itself; catching it, cleaning up and exiting with a
        // code would not pass.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(copies(), 0u);
        EXPECT_TRUE(namesIn(at("out")).empty());
    }
}

// A Kel file cut short and a store that may not be read are named as such, not only by their
// result code.
TEST_F(ToneFixture, CliNamesTheFault) {
    std::ifstream example(kExample, std::ios::binary);
    // The first 100 bytes keep the beginning of the file, so it is still recognised as Kel and
    // fails in the parser rather than as an unknown format.
    std::string head(100, '\0');
    example.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(at("cut.jiv"), std::ios::binary) << head;
    const CliRun cut =
        runCli(m_dir.path(), {KEL_TONELIB_CLI, "decode", at("cut.jiv").string(), at("x.wav").string()});
    EXPECT_TRUE(WIFEXITED(cut.status) && WEXITSTATUS(cut.status) == 1) << cut.status;
    EXPECT_NE(cut.errors.find("tonelib-cli: " + at("cut.jiv").string() +
                              ": KelFile::parse - file appears truncated"),
              std::string::npos)
        << cut.errors;

    fs::copy_file(KEL_BINARY_DIR "/registry", at("registry"));
    // All permissions without the execute bits is 0666, so group and others may write to the copy,
    // which is the condition the program must refuse.
    fs::permissions(at("registry"), fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                       fs::perms::others_exec));
    const std::string store = at("registry").string();
    const CliRun refused =
        runCli(m_dir.path(), {KEL_TONELIB_CLI, "decode", kExample.string(), at("x.wav").string()},
               [&] { setenv("KEL_REGISTRY", store.c_str(), 1); });
    EXPECT_TRUE(WIFEXITED(refused.status) && WEXITSTATUS(refused.status) == 1) << refused.status;
    EXPECT_NE(refused.errors.find("REGDB_E_READREGDB"), std::string::npos) << refused.errors;
    EXPECT_NE(
        refused.errors.find("tonelib-cli: registry store '" + store + "' is writable by group or others\n"),
        std::string::npos)
        << refused.errors;
    // The refusal has to come before any output file is left behind.
    EXPECT_FALSE(fs::exists(at("x.wav")));
}

// "key=value" lines of ffprobe's stream section; extradata as bytes.
struct Probed {
    int rate = 0;
    int channels = 0;
    Bytes extradata;
};

// Expects the text of a single stream: with several, later values would replace earlier ones and
// the extradata would run together. A key that is absent leaves its zero or empty default.
Probed probe(const std::string& output) {
    Probed probed;
    std::istringstream lines(output);
    std::string line;
    bool inData = false;
    while (std::getline(lines, line)) {
        // The offsets are the lengths of the keys, 12 for "sample_rate=" and 9 for "channels=".
        if (line.rfind("sample_rate=", 0) == 0) probed.rate = std::stoi(line.substr(12));
        if (line.rfind("channels=", 0) == 0) probed.channels = std::stoi(line.substr(9));
        if (line.rfind("extradata=", 0) == 0) {
            // The bytes follow on the next lines as a hex dump, so this line only switches the
            // state.
            inData = true;
            continue;
        }
        if (!inData) continue;
        // "00000000: 1190 5600 ...  text"
        const auto colon = line.find(':');
        // A dump line has its colon right after an eight-digit offset, at index 8. The first line
        // without one there ends the dump.
        if (colon == std::string::npos || colon != 8) {
            inData = false;
            continue;
        }
        // Eight groups of four digits, each with a space, fill 40 characters. Cutting there keeps
        // out the text column, whose letters a to f would otherwise pass as digits.
        const std::string hex = line.substr(colon + 2, 40);
        std::string digits;
        for (char c : hex)
            if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
        // Two digits make a byte: "1190 5600" gives 0x11, 0x90, 0x56, 0x00. The bound i + 1 leaves
        // out an unpaired last digit.
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
            probed.extradata.push_back(
                static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return probed;
}

using AacFormat = WithTools;

TEST_F(AacFormat, BlockReportsWhatFfprobeSeesOfFfmpegStreams) {
    auto factory = makeFactory();
    ASSERT_TRUE(factory);
    using Row = AdtsStream;
    const std::vector<Row> rows = {{8000, 1, "aac_low"},  {11025, 2, "aac_low"}, {16000, 1, "aac_low"},
                                   {22050, 2, "aac_low"}, {24000, 1, "aac_low"}, {32000, 2, "aac_low"},
                                   {44100, 1, "aac_low"}, {48000, 2, "aac_low"}, {16000, 1, "aac_ltp"},
                                   {44100, 2, "aac_ltp"}};
    // One ffmpeg run makes every row's stream (one input, an output each: the streams a run each
    // gives), a second moves them all into one MP4 file, a track each; ffprobe shows each stream
    // and, in one run, every track with its extradata.
    const std::size_t count = rows.size();
    // The one place that forms the file names; they have to agree with those makeAdtsSet writes,
    // since the streams are read back through it.
    const auto named = [&](std::size_t k, const char* ending) {
        return at("x" + std::to_string(k) + ending);
    };
    makeAdtsSet(rows, 0.2);
    std::vector<std::string> move{"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
    for (std::size_t k = 0; k < count; ++k) {
        move.insert(move.end(), {"-i", named(k, ".aac").string()});
    }
    // Without an explicit map for each input ffmpeg would choose a single audio stream. Mapping in
    // row order makes track k belong to rows[k].
    for (std::size_t k = 0; k < count; ++k) move.insert(move.end(), {"-map", std::to_string(k) + ":a"});
    // Copying instead of encoding again keeps the streams the same, so the MP4 extradata describes
    // the very audio in the .aac files.
    move.insert(move.end(), {"-c", "copy", at("x.m4a").string()});
    run(move);
    // The [STREAM] sections of the MP4 file, in track order.
    std::vector<Probed> tracks;
    {
        std::istringstream lines(
            tool({"ffprobe", "-v", "error", "-show_streams", "-show_data", at("x.m4a").string()}).output);
        std::string section;
        for (std::string line; std::getline(lines, line);) {
            if (line == "[STREAM]")
                section.clear();
            else if (line == "[/STREAM]")
                tracks.push_back(probe(section));
            else
                section += line + "\n";
        }
    }
    // Guards the indexing of tracks[k] below: a missing track would shift or overrun the pairing
    // with the rows.
    ASSERT_EQ(tracks.size(), count);
    for (std::size_t k = 0; k < count; ++k) {
        const Row& row = rows[k];
        SCOPED_TRACE(std::to_string(row.rate) + " Hz, " + std::to_string(row.channels) + " ch, " +
                     row.profile);
        // Rate and channels are taken from the ADTS file, the same bytes the library is given;
        // only the extradata comes from the MP4 track.
        const Probed adts =
            probe(tool({"ffprobe", "-v", "error", "-show_streams", named(k, ".aac").string()}).output);
        const Probed& mp4 = tracks[k];
        // The last comparison takes two bytes from the start of the extradata, so there must be at
        // least that many.
        ASSERT_GE(mp4.extradata.size(), 2u);

        auto audio = audioOf(factory.get(), readBytes(named(k, ".aac")));
        ASSERT_TRUE(audio);
        const Bytes block = formatBlockOf(audio.get());
        // 18 bytes of WAVEFORMATEX and the two extra bytes that its size field at offset 16
        // announces.
        ASSERT_EQ(block.size(), 20u);
        // Fields are put together low byte first, whatever the host's order: 8000 is stored as 40
        // 1F 00 00.
        const auto u16 = [&](int at) { return block[at] | (block[at + 1] << 8); };
        const auto u32 = [&](int at) { return u16(at) | (u16(at + 2) << 16); };
        EXPECT_EQ(u16(0), 0x00FF);
        EXPECT_EQ(u16(2), adts.channels);
        EXPECT_EQ(u32(4), adts.rate);
        // Byte rate and block size are those of the decoded 16-bit PCM, not of the compressed
        // stream: 44100 Hz in two channels gives 176400 bytes a second and 4 bytes a frame.
        EXPECT_EQ(u32(8), adts.rate * adts.channels * 2);
        EXPECT_EQ(u16(12), adts.channels * 2);
        EXPECT_EQ(u16(14), 16);
        EXPECT_EQ(u16(16), 2);
        // Compares only the first two bytes, because the MP4 extradata may be longer than the two
        // the block carries.
        EXPECT_EQ(Bytes(block.begin() + 18, block.end()),
                  Bytes(mp4.extradata.begin(), mp4.extradata.begin() + 2));
    }
}

}  // namespace
}  // namespace keltest
