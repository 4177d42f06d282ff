// Every command-line tool of the suite, at each argument that names a user file, over the same
// special inputs: a folder, a FIFO, /dev/zero, a missing file, an unreadable file, a loop of
// symbolic links, an empty file, a sparse 1 GiB file and a sparse 1 GiB file that starts as a
// small Kel file. Each run must end in time, within a memory bound, with the tool's exit status
// and message for that input. An output is tried over a folder, a FIFO, a device and a large
// file (a device of its own in place of /dev/zero), and over a name of its input. Then each
// program's --help, and the messages that name what is wrong with an input of the wrong kind.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MorphWriter.h"
#include "graph/Results.h"
#include "kelmodel/KelBytes.h"
#include "testsupport/KelFixture.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/WaveFile.h"

using kel::graph::VFW_E_UNKNOWN_FILE_TYPE;

namespace {

namespace fs = std::filesystem;

constexpr auto kTimeout = std::chrono::seconds(20);
// The hostile inputs' bound: their largest runs (ten thousand songs or frames) take several times
// longer under AddressSanitizer, and longer still beside a loaded machine's other work.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto kHostileTimeout = std::chrono::seconds(60);
#else
constexpr auto kHostileTimeout = kTimeout;
#endif
constexpr long kMemoryBoundKiB = 200 * 1024;

const fs::path kBin = fs::path(KEL_BINARY_DIR) / "bin";
const fs::path kLib = fs::path(KEL_BINARY_DIR) / "lib";

enum class Input { Folder, Fifo, DevZero, Missing, Unreadable, Loop, Empty, Sparse, SparseKel };

const char* nameOf(Input input) {
    switch (input) {
        case Input::Folder:
            return "Folder";
        case Input::Fifo:
            return "Fifo";
        case Input::DevZero:
            return "DevZero";
        case Input::Missing:
            return "Missing";
        case Input::Unreadable:
            return "Unreadable";
        case Input::Loop:
            return "SymlinkLoop";
        case Input::Empty:
            return "Empty";
        case Input::Sparse:
            return "Sparse1GiB";
        case Input::SparseKel:
            return "SparseKel1GiB";
    }
    return "?";
}

struct ToolRun {
    int exitCode = -1;  // -1: killed or ended by a signal
    bool timedOut = false;
    long maxRssKiB = 0;
    std::string out;
    std::string err;
};

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs argv with its output in files, as the user nobody when asked, killed after timeout.
ToolRun runTool(const std::vector<std::string>& argv, const fs::path& scratch, bool asNobody,
                std::chrono::seconds timeout, const std::function<void()>& inChild = {}) {
    const fs::path outPath = scratch / "stdout.txt", errPath = scratch / "stderr.txt";
    const passwd* nobody = ::getpwnam("nobody");
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        if (asNobody && (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
                         ::setuid(nobody->pw_uid) != 0))
            ::_exit(126);
        if (inChild) inChild();
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ToolRun run;
    if (child < 0) return run;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
        if (done == child || (done < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            run.timedOut = true;
            ::kill(child, SIGKILL);
            ::wait4(child, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!run.timedOut && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.maxRssKiB = usage.ru_maxrss;
    run.out = readText(outPath);
    run.err = readText(errPath);
    return run;
}

bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

std::string be32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string varLen(std::uint32_t value) {
    std::string bytes(1, static_cast<char>(value & 0x7F));
    while (value >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return bytes;
}

// A standard MIDI file of one track holding the events given.
std::string midiFile(const std::string& events, std::uint16_t tracks = 1) {
    std::string file = "MThd" + be32(6) + std::string("\0\0", 2);
    file += static_cast<char>(tracks >> 8);
    file += static_cast<char>(tracks);
    file += std::string("\0\x60", 2);
    if (tracks > 0)
        file += "MTrk" + be32(static_cast<std::uint32_t>(events.size() + 4)) + events +
                std::string("\0\xFF\x2F\0", 4);
    return file;
}

// The inputs, made afresh for each case in a folder that the user nobody can enter.
struct Inputs {
    kel::testsupport::ScratchDir scratch{"toolinputs"};
    fs::path folder, fifo, missing, unreadable, loop, empty, sparse, sparseKel, device;
    fs::path syntax, registry, svg;

    Inputs() {
        const fs::path& root = scratch.path();
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        folder = root / "folder";
        fs::create_directory(folder);
        fifo = root / "fifo";
        if (::mkfifo(fifo.c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
        missing = root / "missing";
        unreadable = root / "unreadable";
        std::ofstream(unreadable) << "secret";
        fs::permissions(unreadable, fs::perms::none);
        loop = root / "loop";
        fs::create_symlink(loop, loop);
        empty = root / "empty";
        std::ofstream{empty};
        sparse = root / "sparse";
        std::ofstream{sparse};
        fs::resize_file(sparse, std::uintmax_t{1} << 30);
        // A Kel header that declares 32 bytes, then nothing up to 1 GiB.
        sparseKel = root / "sparse.jiv";
        std::ofstream(sparseKel, std::ios::binary) << std::string("ludo\0\0\0\x20", 8);
        fs::resize_file(sparseKel, std::uintmax_t{1} << 30);
        // A device of the test's own for an output's /dev/zero: a tool that replaced it
        // would not replace the system's.
        device = root / "null";
        if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) device.clear();
        svg = root / "drawing.svg";
        std::ofstream(svg)
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>\n";  // A description
                                                                                            // for
                                                                                            // vantil-run's
                                                                                            // data position.
        syntax = root / "bytes.vtl";
        std::ofstream(syntax) << "m() { x u(8); }\n";
        // The build's store, readable by nobody too.
        registry = root / "registry";
        fs::copy_file(fs::path(KEL_BINARY_DIR) / "registry", registry);
        fs::permissions(registry, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read);
    }

    fs::path pathOf(Input input) const {
        switch (input) {
            case Input::Folder:
                return folder;
            case Input::Fifo:
                return fifo;
            case Input::DevZero:
                return "/dev/zero";
            case Input::Missing:
                return missing;
            case Input::Unreadable:
                return unreadable;
            case Input::Loop:
                return loop;
            case Input::Empty:
                return empty;
            case Input::Sparse:
                return sparse;
            case Input::SparseKel:
                return sparseKel;
        }
        return {};
    }
};

struct Expectation {
    int exitCode;
    std::string line;  // a whole line of standard error, or of standard output below
    bool onStdout = false;
    bool prefixOnly = false;  // the line starts so (kelgraph's rows until its check is merged)
    long memoryKiB = kMemoryBoundKiB;
    // An empty line: only the exit status is checked.
    std::chrono::seconds timeout = kTimeout;
};

// One tool at one argument position.
struct ToolCase {
    const char* name;
    const char* program;
    std::function<std::vector<std::string>(const Inputs&, const std::string& file)> arguments;
    // Nothing: the case is not tried at this position.
    std::function<std::optional<Expectation>(Input, const std::string& file)> expect;
    // The position names an output: /dev/zero is replaced by a device of the test's own.
    bool output = false;
    // A program with a window: run without a screen, with its desktop files in the scratch folder.
    bool gui = false;
};

// The answer of a tool on the shared helper: "<tool>: <what()>" and exitCode.
Expectation helperAnswer(const std::string& tool, int exitCode, std::optional<std::uint64_t> cap, Input input,
                         const std::string& file) {
    const std::string quoted = "'" + file + "'";
    switch (input) {
        case Input::Folder:
        case Input::Fifo:
        case Input::DevZero:
            return {exitCode, tool + ": " + quoted + " is not a regular file"};
        case Input::Missing:
            return {exitCode, tool + ": " + quoted + ": No such file or directory"};
        case Input::Unreadable:
            return {exitCode, tool + ": " + quoted + ": Permission denied"};
        case Input::Loop:
            return {exitCode, tool + ": " + quoted + ": Too many levels of symbolic links"};
        case Input::Sparse:
        case Input::SparseKel:
            if (cap)
                return {exitCode,
                        tool + ": " + quoted + " is larger than " + std::to_string(*cap) + " bytes"};
            break;
        case Input::Empty:
            break;
    }
    ADD_FAILURE() << tool << " has no helper answer for " << nameOf(input);
    return {exitCode, ""};
}

// A library is looked at as a regular file before the loader maps it; a name that cannot be
// opened gets the loader's wording, and what the loader finds in a regular file is its answer.
Expectation libraryAnswer(const std::string& prefix, Input input, const std::string& file) {
    std::string reason;
    switch (input) {
        case Input::Folder:
        case Input::Fifo:
        case Input::DevZero:
            return {1, prefix + "'" + file + "' is not a regular file"};
        case Input::Missing:
            reason = "No such file or directory";
            break;
        case Input::Unreadable:
            reason = "Permission denied";
            break;
        case Input::Loop:
            reason = "Too many levels of symbolic links";
            break;
        case Input::Empty:
            return {1, prefix + file + ": file too short"};
        case Input::Sparse:
        case Input::SparseKel:
            return {1, prefix + file + ": invalid ELF header"};
    }
    return {1, prefix + file + ": cannot open shared object file: " + reason};
}

// kelgraph's answer for an input: the helper's, or its own for what it cannot render.
Expectation kelgraphAnswer(Input input, const std::string& file) {
    if (input == Input::Empty)
        return {1, "kelgraph: cannot render " + file +
                       ": VFW_E_UNKNOWN_FILE_TYPE: unknown file type (0x80040240)"};
    if (input == Input::SparseKel)
        return {1, "kelgraph: '" + file + "' is larger than its Kel header declares (4136 bytes)"};
    return helperAnswer("kelgraph", 1, std::nullopt, input, file);
}

// An output over something that is not a regular file: refused with the helper's words.
std::optional<Expectation> outputAnswer(const std::string& tool, int exitCode, Input input,
                                        const std::string& file) {
    switch (input) {
        case Input::Folder:
        case Input::Fifo:
        case Input::DevZero:
            return Expectation{exitCode, tool + ": '" + file + "' is not a regular file"};
        case Input::Sparse:
            return Expectation{0, ""};
        default:
            return std::nullopt;
    }
}

const fs::path kExamples = fs::path(KEL_SOURCE_DIR) / "examples";

std::string bin(const char* program) {
    return (kBin / program).string();
}

// kelforge-cli's answer for an input read through the shared helper with its cap for that kind
// of file, and for an empty file that kind's own message.
Expectation kelforgeAnswer(std::uint64_t cap, Input input, const std::string& file,
                           const Expectation& empty) {
    const std::string prefix = "ERROR: 69015 kelforge-cli> cannot read: '" + file + "'";
    switch (input) {
        case Input::Folder:
            return {1, prefix + " is not a regular file (a folder)"};
        case Input::Fifo:
        case Input::DevZero:
            return {1, prefix + " is not a regular file (a FIFO, device or socket)"};
        case Input::Missing:
            return {1, prefix + ": No such file or directory"};
        case Input::Unreadable:
            return {1, prefix + ": Permission denied"};
        case Input::Loop:
            return {1, prefix + ": Too many levels of symbolic links"};
        case Input::Sparse:
        case Input::SparseKel:
            return {1, prefix + " is larger than " + std::to_string(cap) + " bytes"};
        case Input::Empty:
            break;
    }
    return empty;
}

// kelforge-cli refuses an output that is not a regular file before anything is written.
std::optional<Expectation> kelforgeOutputAnswer(Input input, const std::string& file) {
    switch (input) {
        case Input::Folder:
            return Expectation{1, "ERROR: 69018 kelforge-cli> cannot write " + file + " (it is a folder)"};
        case Input::Fifo:
        case Input::DevZero:
            return Expectation{1, "ERROR: 69018 kelforge-cli> cannot write " + file +
                                      " (not a regular file: a FIFO, device or socket)"};
        case Input::Sparse:
            return Expectation{0, ""};
        default:
            return std::nullopt;
    }
}

// kelstage without a screen: the control's message on standard error, then the end of the start.
Expectation kelstageAnswer(Input input, const std::string& file) {
    if (input == Input::Empty)
        return {1, "kelstage: Warning: Error: Unable to recognize file format of '" + file + "'."};
    return {1, "kelstage: Warning: Error: unable to open input file '" + file + "'"};
}

// pixedit shows a blank image and prints the load's message after its first show, then ends.
// The editor shows "Cannot load FILE: REASON".
Expectation pixeditAnswer(Input input, const std::string& file) {
    const std::string shown = "Cannot load " + file + ": ";
    if (input == Input::Empty) return {0, shown + "Input data too small even for BMP header", true};
    // The largest BMP file the editor reads: 16 megapixels at 32 bits behind the largest header
    // and colour table.
    constexpr std::uint64_t kMaxBmpBytes = (std::uint64_t{1} << 24) * 4 + 14 + 124 + 4 * 256;
    Expectation answer = helperAnswer("pixedit", 0, kMaxBmpBytes, input, file);
    // The reader's reason without the file's name: "No such file ..." or "it is not ...".
    const std::string reason = answer.line.substr(std::string("pixedit: '" + file + "'").size());
    answer.line = shown + (reason.starts_with(": ") ? reason.substr(2) : "it" + reason);
    answer.onStdout = true;
    return answer;
}

// The workspace of the example song, made once by kelforge-cli import.
const std::string& exampleWorkspace() {
    static const kel::testsupport::ScratchDir folder("kelforgews");
    static const std::string workspace = [] {
        const fs::path path = folder.path() / "song.kfp";
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            const std::string program = bin("kelforge-cli"), song = (kExamples / "song.jiv").string();
            ::execl(program.c_str(), program.c_str(), "import", song.c_str(), "--workspace", path.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::waitpid(child, nullptr, 0);
        return path.string();
    }();
    return workspace;
}

std::vector<ToolCase> toolCases() {
    const std::string orgel = (kLib / "liborgel41.so").string();
    std::vector<ToolCase> cases;
    const auto built = [](const char* program) { return fs::exists(kBin / program); };
    if (built("kelgraph")) {
        cases.push_back({"kelgraph", "kelgraph",
                         [](const Inputs&, const std::string& file) {
                             return std::vector<std::string>{bin("kelgraph"), "probe", file};
                         },
                         [](Input input, const std::string& file) {
                             if (input == Input::Empty)
                                 return Expectation{
                                     1, "kelgraph: cannot render " + file +
                                            ": VFW_E_UNKNOWN_FILE_TYPE: unknown file type (0x80040240)"};
                             // Its cap is its own: refused by it, or by its check bytes, unread.
                             if (input == Input::Sparse) return Expectation{1, "kelgraph: ", false, true};
                             return kelgraphAnswer(input, file);
                         }});
    }
    if (built("kelgraph")) {
        cases.push_back({"kelgraph_wav_input", "kelgraph",
                         [](const Inputs& inputs, const std::string& file) {
                             return std::vector<std::string>{bin("kelgraph"), "wav", file,
                                                             (inputs.scratch.path() / "out.wav").string()};
                         },
                         [](Input input, const std::string& file) -> std::optional<Expectation> {
                             if (input == Input::Sparse) return Expectation{1, "kelgraph: ", false, true};
                             return kelgraphAnswer(input, file);
                         }});
        cases.push_back(
            {"kelgraph_wav_output", "kelgraph",
             [](const Inputs&, const std::string& file) {
                 return std::vector<std::string>{bin("kelgraph"), "wav",
                                                 (kExamples / "tune-with-waves.jiv").string(), file};
             },
             [](Input input, const std::string& file) { return outputAnswer("kelgraph", 1, input, file); },
             true});
        cases.push_back({"kelgraph_frames_input", "kelgraph",
                         [](const Inputs& inputs, const std::string& file) {
                             return std::vector<std::string>{bin("kelgraph"), "frames", file,
                                                             (inputs.scratch.path() / "frames").string()};
                         },
                         [](Input input, const std::string& file) -> std::optional<Expectation> {
                             if (input == Input::Sparse) return Expectation{1, "kelgraph: ", false, true};
                             return kelgraphAnswer(input, file);
                         }});
        cases.push_back(
            {"kelgraph_frames_folder", "kelgraph",
             [](const Inputs&, const std::string& file) {
                 return std::vector<std::string>{bin("kelgraph"), "frames",
                                                 (kExamples / "pictures.jiv").string(), file};
             },
             [](Input input, const std::string& file) -> std::optional<Expectation> {
                 switch (input) {
                     case Input::Folder:
                         return Expectation{0, file, true};
                     case Input::Fifo:
                     case Input::DevZero:
                     case Input::Sparse:
                         return Expectation{1, "kelgraph: cannot write '" + file + "': Not a directory"};
                     default:
                         return std::nullopt;
                 }
             },
             true});
    }
    for (const char* svgTool : {"svgtimeline", "svgscan", "svgframe"}) {
        if (!built(svgTool)) continue;
        cases.push_back({svgTool, svgTool,
                         [svgTool](const Inputs&, const std::string& file) {
                             return std::vector<std::string>{bin(svgTool), file};
                         },
                         [svgTool](Input input, const std::string& file) {
                             const std::string tool = svgTool;
                             const int refused = tool == "svgtimeline" ? 1 : 2;
                             if (input == Input::Empty) {
                                 if (tool == "svgscan") return Expectation{1, "status 13 NO_ROOT: ", true};
                                 if (tool == "svgtimeline")
                                     return Expectation{
                                         1,
                                         "svgtimeline: " + file + ": the file is empty, not an SVG document",
                                         false, true};
                                 return Expectation{2, "svgframe: " + file + ": ", false, true};
                             }
                             return helperAnswer(tool, refused, std::uint64_t{64} << 20, input, file);
                         }});
    }
    if (built("svgframe")) {
        cases.push_back(
            {"svgframe_output", "svgframe",
             [](const Inputs& inputs, const std::string& file) {
                 return std::vector<std::string>{bin("svgframe"), inputs.svg.string(), "-o", file};
             },
             [](Input input, const std::string& file) { return outputAnswer("svgframe", 4, input, file); },
             true});
    }
    if (built("tonelib-cli")) {
        cases.push_back(
            {"tonelib_cli_input", "tonelib-cli",
             [](const Inputs& inputs, const std::string& file) {
                 return std::vector<std::string>{bin("tonelib-cli"), "decode", file,
                                                 (inputs.scratch.path() / "out.wav").string()};
             },
             [](Input input, const std::string& file) {
                 switch (input) {
                     case Input::Empty:
                         return Expectation{1,
                                            "tonelib-cli: " + file + " is not AAC, WAV, Dwa or Kel content"};
                     case Input::Sparse: {
                         // Within its cap (1 GiB), and no Kel file: read whole.
                         Expectation read{1, "tonelib-cli: " + file + " is not AAC, WAV, Dwa or Kel content"};
                         read.memoryKiB = 1400 * 1024;
                         read.timeout = std::chrono::seconds(90);
                         return read;
                     }
                     case Input::SparseKel:
                         return Expectation{1, "tonelib-cli: '" + file +
                                                   "' is larger than its Kel header declares (4136 bytes)"};
                     default:
                         return helperAnswer("tonelib-cli", 1, std::nullopt, input, file);
                 }
             }});
        cases.push_back({"tonelib_cli_output", "tonelib-cli",
                         [](const Inputs&, const std::string& file) {
                             return std::vector<std::string>{bin("tonelib-cli"), "decode",
                                                             (kExamples / "tune-with-waves.jiv").string(),
                                                             file};
                         },
                         [](Input input, const std::string& file) -> std::optional<Expectation> {
                             // Over a large file the whole decode runs, its graph of servers under the
                             // sanitizers too: the bound is the decode's, still far below the file's size.
                             if (input == Input::Sparse) return Expectation{0, "", false, false, 400 * 1024};
                             return outputAnswer("tonelib-cli", 1, input, file);
                         },
                         true});
    }
    if (built("kelcheck")) {
        cases.push_back(
            {"kelcheck", "kelcheck",
             [](const Inputs&, const std::string& file) {
                 return std::vector<std::string>{bin("kelcheck"), file};
             },
             [](Input input, const std::string& file) {
                 switch (input) {
                     case Input::Folder:
                         return Expectation{0, "WARNING: \"" + file + "\" is a directory - skipping."};
                     case Input::Fifo:
                     case Input::DevZero:
                         return Expectation{0, "WARNING: \"" + file + "\" is not a regular file - skipping."};
                     case Input::Missing:
                         return Expectation{
                             0, "WARNING: input file name/pattern \"" + file + "\" did not match any files."};
                     case Input::Unreadable:
                         return Expectation{
                             255, "ERROR: unable to open input file '" + file + "' - Permission denied"};
                     case Input::Loop:
                         return Expectation{255, "ERROR: unable to open input file '" + file +
                                                     "' - Too many levels of symbolic links"};
                     case Input::Empty:
                         break;
                     case Input::SparseKel:
                         return Expectation{
                             255, "ERROR: unable to read input file '" + file + "' - File too large"};
                     case Input::Sparse: {
                         // Its cap is the largest Kel file (4 GiB), so it reads this one whole.
                         Expectation read{255, "ERROR: KelFile::parse - unexpected end of data encountered"};
                         read.memoryKiB = 1400 * 1024;
                         read.timeout = std::chrono::seconds(90);
                         return read;
                     }
                 }
                 return Expectation{255, "ERROR: KelFile::parse - unexpected end of data encountered"};
             }});
    }
    if (built("wexrender")) {
        cases.push_back(
            {"wexrender", "wexrender",
             [](const Inputs& inputs, const std::string& file) {
                 return std::vector<std::string>{bin("wexrender"), file, "0",
                                                 (inputs.scratch.path() / "out.pgm").string()};
             },
             [](Input input, const std::string& file) {
                 if (input == Input::Empty)
                     return Expectation{1, "wexrender: " + file + ": the file is empty, not a Wex animation"};
                 return helperAnswer("wexrender", 1, std::uint64_t{16} << 20, input, file);
             }});
    }
    if (built("aacprobe")) {
        cases.push_back({"aacprobe", "aacprobe",
                         [](const Inputs&, const std::string& file) {
                             return std::vector<std::string>{bin("aacprobe"), file};
                         },
                         [](Input input, const std::string& file) {
                             if (input == Input::Empty) return Expectation{1, "valid: 0", true};
                             return helperAnswer("aacprobe", 2, std::uint64_t{64} << 20, input, file);
                         }});
    }
    if (built("vantilc")) {
        cases.push_back({"vantilc", "vantilc",
                         [](const Inputs&, const std::string& file) {
                             return std::vector<std::string>{bin("vantilc"), file};
                         },
                         [](Input input, const std::string& file) {
                             // An empty description is a valid one, with no definitions.
                             if (input == Input::Empty) return Expectation{0, "compiled", true};
                             return helperAnswer("vantilc", 2, std::uint64_t{1} << 20, input, file);
                         }});
    }
    if (built("vantil-run")) {
        cases.push_back(
            {"vantil_run_syntax", "vantil-run",
             [](const Inputs& inputs, const std::string& file) {
                 return std::vector<std::string>{bin("vantil-run"), file, "m", inputs.empty.string()};
             },
             [](Input input, const std::string& file) {
                 if (input == Input::Empty)
                     return Expectation{1, "CParseEngineCB::error: .: Undefined element 'm' referenced",
                                        true};
                 return helperAnswer("vantil-run", 2, std::uint64_t{1} << 20, input, file);
             }});
        cases.push_back(
            {"vantil_run_data", "vantil-run",
             [](const Inputs& inputs, const std::string& file) {
                 return std::vector<std::string>{bin("vantil-run"), inputs.syntax.string(), "m", file};
             },
             [](Input input, const std::string& file) {
                 if (input == Input::Empty) return Expectation{1, "failed", true};
                 // The data file is read through a window; its cap is the language's 32-bit bit offsets.
                 return helperAnswer("vantil-run", 2, std::uint64_t{1} << 29, input, file);
             }});
    }
    if (built("synth_playmidi") && fs::exists(orgel)) {
        cases.push_back({"synth_playmidi_song", "synth_playmidi",
                         [orgel](const Inputs& inputs, const std::string& file) {
                             return std::vector<std::string>{bin("synth_playmidi"), orgel, file,
                                                             (inputs.scratch.path() / "out.wav").string()};
                         },
                         [](Input input, const std::string& file) {
                             if (input == Input::Empty)
                                 return Expectation{1, "synth_playmidi: " + file +
                                                           ": MidiSong::parse - not a standard MIDI file"};
                             return helperAnswer("synth_playmidi", 1, std::uint64_t{16} << 20, input, file);
                         }});
        cases.push_back({"synth_playmidi_library", "synth_playmidi",
                         [](const Inputs& inputs, const std::string& file) {
                             return std::vector<std::string>{bin("synth_playmidi"), file,
                                                             inputs.empty.string(),
                                                             (inputs.scratch.path() / "out.wav").string()};
                         },
                         [](Input input, const std::string& file) {
                             return libraryAnswer("synth_playmidi: ", input, file);
                         }});
    }
    if (built("wexrender")) {
        cases.push_back(
            {"wexrender_output", "wexrender",
             [](const Inputs& inputs, const std::string& file) {
                 return std::vector<std::string>{bin("wexrender"), inputs.empty.string(), "0", file};
             },
             [](Input input, const std::string& file) -> std::optional<Expectation> {
                 // A large file is no refusal: the empty stream is the answer then (named after the
                 // input, which this row does not know).
                 if (input == Input::Sparse) return Expectation{1, "wexrender: ", false, true};
                 return outputAnswer("wexrender", 1, input, file);
             },
             true});
    }
    if (built("synth_playmidi") && fs::exists(orgel)) {
        cases.push_back(
            {"synth_playmidi_output", "synth_playmidi",
             [orgel](const Inputs& inputs, const std::string& file) {
                 return std::vector<std::string>{bin("synth_playmidi"), orgel, inputs.empty.string(), file};
             },
             [](Input input, const std::string& file) -> std::optional<Expectation> {
                 if (input == Input::Sparse) return Expectation{1, "synth_playmidi: ", false, true};
                 return outputAnswer("synth_playmidi", 1, input, file);
             },
             true});
    }
    if (built("kelconvert")) {
        // Nothing it is given here is content it recognises: no file is made.
        cases.push_back({"kelconvert", "kelconvert",
                         [](const Inputs& inputs, const std::string& file) {
                             return std::vector<std::string>{bin("kelconvert"), file,
                                                             (inputs.scratch.path() / "out.jiv").string()};
                         },
                         [](Input, const std::string&) {
                             return Expectation{1, "result 2", true};
                         }});
    }
    if (built("kelconvert")) {
        // A song converted into each kind of output: what is not a regular file is refused
        // before anything is converted, and stays as it was.
        cases.push_back(
            {"kelconvert_output", "kelconvert",
             [](const Inputs&, const std::string& file) {
                 return std::vector<std::string>{
                     bin("kelconvert"),
                     (fs::path(KEL_SOURCE_DIR) / "kelforge/model/fuzz/smf-seeds/melody.mid").string(), file};
             },
             [](Input input, const std::string& file) -> std::optional<Expectation> {
                 return outputAnswer("kelconvert", 1, input, file);
             },
             true});
    }
    if (built("kelregister")) {
        cases.push_back({"kelregister", "kelregister",
                         [](const Inputs&, const std::string& file) {
                             return std::vector<std::string>{bin("kelregister"), file};
                         },
                         [](Input input, const std::string& file) {
                             return libraryAnswer("kelregister: cannot load " + file + ": ", input, file);
                         }});
    }
    if (built("kelforge-cli")) {
        const std::string kelforge = bin("kelforge-cli");
        const Expectation noContent{1, "ERROR: 10171 Imported data did not generate any content", false,
                                    true};
        const auto out = [](const Inputs& inputs) { return (inputs.scratch.path() / "out.jiv").string(); };
        for (const char* kind : {"midi", "wave"}) {
            const std::uint64_t cap =
                std::string(kind) == "midi" ? std::uint64_t{16} << 20 : std::uint64_t{256} << 20;
            cases.push_back(
                {std::string(kind) == "midi" ? "kelforge_cli_build_midi" : "kelforge_cli_build_wave",
                 "kelforge-cli",
                 [kelforge, kind, out](const Inputs& inputs, const std::string& file) {
                     return std::vector<std::string>{kelforge, "build", out(inputs), kind, file};
                 },
                 [cap, noContent](Input input, const std::string& file) {
                     return kelforgeAnswer(cap, input, file, noContent);
                 }});
        }
        cases.push_back(
            {"kelforge_cli_build_from", "kelforge-cli",
             [kelforge, out](const Inputs& inputs, const std::string& file) {
                 return std::vector<std::string>{kelforge, "build", out(inputs), "--from", file};
             },
             [](Input input, const std::string& file) {
                 // An empty description places nothing: a file without resources.
                 return kelforgeAnswer(std::uint64_t{1} << 20, input, file, {0, "wrote ", true, true});
             }});
        cases.push_back(
            {"kelforge_cli_print", "kelforge-cli",
             [kelforge](const Inputs&, const std::string& file) {
                 return std::vector<std::string>{kelforge, "print", file};
             },
             [](Input input, const std::string& file) {
                 return kelforgeAnswer(
                     std::uint64_t{512} << 20, input, file,
                     {1,
                      "ERROR: 10112 KelFieldIo::readField> invalid workspace file, read past end of file"});
             }});
        cases.push_back(
            {"kelforge_cli_export_input", "kelforge-cli",
             [kelforge, out](const Inputs& inputs, const std::string& file) {
                 return std::vector<std::string>{kelforge, "export", file, out(inputs)};
             },
             [](Input input, const std::string& file) {
                 return kelforgeAnswer(
                     std::uint64_t{512} << 20, input, file,
                     {1,
                      "ERROR: 10112 KelFieldIo::readField> invalid workspace file, read past end of file"});
             }});
        cases.push_back({"kelforge_cli_import_input", "kelforge-cli",
                         [kelforge](const Inputs&, const std::string& file) {
                             return std::vector<std::string>{kelforge, "import", file};
                         },
                         [](Input input, const std::string& file) {
                             return kelforgeAnswer(
                                 std::uint64_t{64} << 20, input, file,
                                 {1, "ERROR: 10009 KelFile::parse - unexpected end of data encountered"});
                         }});
        using Arguments = std::function<std::vector<std::string>(const Inputs&, const std::string&)>;
        const std::string song = (kExamples / "song.jiv").string();
        const std::pair<const char*, Arguments> outputs[] = {
            {"kelforge_cli_build_output",
             [kelforge](const Inputs&, const std::string& file) {
                 return std::vector<std::string>{kelforge, "build", file, "text", "Hi"};
             }},
            {"kelforge_cli_build_workspace",
             [kelforge, out](const Inputs& inputs, const std::string& file) {
                 return std::vector<std::string>{kelforge, "build", out(inputs), "--workspace",
                                                 file,     "text",  "Hi"};
             }},
            {"kelforge_cli_import_output",
             [kelforge, song](const Inputs&, const std::string& file) {
                 return std::vector<std::string>{kelforge, "import", song, "-o", file};
             }},
            {"kelforge_cli_import_workspace",
             [kelforge, song](const Inputs&, const std::string& file) {
                 return std::vector<std::string>{kelforge, "import", song, "--workspace", file};
             }},
            {"kelforge_cli_export_output",
             [kelforge](const Inputs&, const std::string& file) {
                 return std::vector<std::string>{kelforge, "export", exampleWorkspace(), file};
             }},
        };
        for (const auto& [name, arguments] : outputs)
            cases.push_back({name, "kelforge-cli", arguments, kelforgeOutputAnswer, true});
    }
    if (built("kelstage")) {
        cases.push_back({"kelstage", "kelstage",
                         [](const Inputs&, const std::string& file) {
                             return std::vector<std::string>{bin("kelstage"), "-f", file};
                         },
                         [](Input input, const std::string& file) -> std::optional<Expectation> {
                             return kelstageAnswer(input, file);
                         },
                         false, true});
    }
    if (built("pixedit")) {
        cases.push_back({"pixedit", "pixedit",
                         [](const Inputs&, const std::string& file) {
                             return std::vector<std::string>{bin("pixedit"), file};
                         },
                         [](Input input, const std::string& file) -> std::optional<Expectation> {
                             return pixeditAnswer(input, file);
                         },
                         false, true});
    }
    return cases;
}

const std::vector<ToolCase>& allToolCases() {
    static const std::vector<ToolCase> cases = toolCases();
    return cases;
}

class ToolInputs : public ::testing::TestWithParam<std::tuple<std::size_t, Input>> {};

TEST_P(ToolInputs, EndsInTimeWithItsAnswer) {
    const ToolCase& tool = allToolCases().at(std::get<0>(GetParam()));
    const Input input = std::get<1>(GetParam());
    Inputs inputs;
    fs::path path = inputs.pathOf(input);
    if (tool.output && input == Input::DevZero) {
        if (inputs.device.empty()) GTEST_SKIP() << "cannot make a device";
        path = inputs.device;
    }
    const std::string file = path.string();
    const std::optional<Expectation> expectation = tool.expect(input, file);
    if (!expectation) GTEST_SKIP() << "not an input of this position";
    const Expectation& expected = *expectation;
    ASSERT_EQ(::setenv("KEL_REGISTRY", inputs.registry.c_str(), 1), 0);
    std::optional<kel::testsupport::ScopedEnv> screen, dataHome, quitAfterShow, configHome;
    if (tool.gui) {
        screen.emplace("QT_QPA_PLATFORM", "offscreen");
        quitAfterShow.emplace("PIXEDIT_QUIT_AFTER_SHOW", "1");
        configHome.emplace("XDG_CONFIG_HOME", (inputs.scratch.path() / "config").string());
        dataHome.emplace("XDG_DATA_HOME", (inputs.scratch.path() / "data").string());
    }
    // Root reads any file: the unreadable one is tried as nobody.
    const bool asNobody = input == Input::Unreadable && ::geteuid() == 0;
    const ToolRun run =
        runTool(tool.arguments(inputs, file), inputs.scratch.path(), asNobody, expected.timeout);
    SCOPED_TRACE(std::string(tool.program) + " on " + file + "\nstdout:\n" + run.out.substr(0, 2000) +
                 "\nstderr:\n" + run.err);
    EXPECT_FALSE(run.timedOut) << "still running after " << expected.timeout.count() << " s";
    EXPECT_EQ(run.exitCode, expected.exitCode);
    EXPECT_LT(run.maxRssKiB, expected.memoryKiB);
    const std::string& text = expected.onStdout ? run.out : run.err;
    if (tool.output && input == Input::DevZero) {
        struct stat device {};
        EXPECT_TRUE(::stat(file.c_str(), &device) == 0 && S_ISCHR(device.st_mode))
            << "the device was replaced";
    }
    if (expected.line.empty()) return;
    if (expected.prefixOnly)
        EXPECT_TRUE(text.starts_with(expected.line)) << expected.line;
    else
        EXPECT_TRUE(hasLine(text, expected.line)) << expected.line;
}

std::vector<std::size_t> toolIndexes() {
    std::vector<std::size_t> indexes;
    for (std::size_t i = 0; i < allToolCases().size(); ++i) indexes.push_back(i);
    return indexes;
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolInputs,
                         ::testing::Combine(::testing::ValuesIn(toolIndexes()),
                                            ::testing::Values(Input::Folder, Input::Fifo, Input::DevZero,
                                                              Input::Missing, Input::Unreadable, Input::Loop,
                                                              Input::Empty, Input::Sparse, Input::SparseKel)),
                         [](const ::testing::TestParamInfo<ToolInputs::ParamType>& info) {
                             return std::string(allToolCases().at(std::get<0>(info.param)).name) + "_" +
                                    nameOf(std::get<1>(info.param));
                         });

// --- --help ---

struct HelpCase {
    const char* program;
    const char* usage;  // how standard output starts
};

// Each program of the build prints its usage to standard output and exits 0 on --help, and does
// nothing else: no message on standard error, nothing read or run.
TEST(ToolHelp, EveryProgramPrintsItsUsageOnStandardOutput) {
    const HelpCase programs[] = {
        {"kelgraph", "usage: kelgraph probe FILE\n"},
        {"wexrender", "usage: wexrender in.wex frame out.pgm|out.png\n"},
        {"aacprobe", "usage: aacprobe FILE\n"},
        {"vantilc", "usage: vantilc FILE\n"},
        {"vantil-run", "usage: vantil-run SYNTAX ROOT DATA [values...]\n"},
        {"synth_playmidi", "usage: synth_playmidi LIBRARY SONG.mid OUT.wav"},
        {"synth_makerom", "usage: synth_makerom (--sound-font FILE | --generated) --out DIR VERSION...\n"},
        {"synth_tablegen", "usage: synth_tablegen OUTPUT.cpp\n"},
        {"aac-syntax-gen", "usage: aac-syntax-gen TEMPLATE TABLES OUT_VTL OUT_CPP\n"},
        {"kelregister", "usage: kelregister [-u] <absolute path of a server library>\n"},
        {"kelconvert", "usage: kelconvert IN [OUT.jiv]\n"},
        {"kelpeer", "usage: kelpeer listen [--count N]\n"},
        {"tonelib-cli", "usage: tonelib-cli decode IN OUT.wav"},
        {"svgframe", "usage: svgframe in.svg|in.svgz [out.png]"},
        {"svgscan", "usage: svgscan in.xml [--chunk N] [--canonical]\n"},
        {"svgtimeline", "usage: svgtimeline in.svg [--to MS] [--step MS]\n"},
        {"kelforge-cli", "usage: kelforge-cli build OUT.jiv [--version ID]"},
        {"kelstage", "USAGE:   kelstage [-f <filename>]"},
        {"pixedit", "usage: pixedit [FILE.bmp] "},
    };
    kel::testsupport::ScratchDir scratch("toolhelp");
    int tried = 0;
    for (const HelpCase& program : programs) {
        if (!fs::exists(kBin / program.program)) continue;
        ++tried;
        // Alone, and among other arguments where the program reads options.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--help"}, std::vector<std::string>{"x", "--help"}}) {
            if (arguments.size() > 1 && (std::string_view(program.program) == "kelpeer" ||
                                         std::string_view(program.program) == "vantil-run" ||
                                         std::string_view(program.program) == "synth_tablegen" ||
                                         std::string_view(program.program) == "aac-syntax-gen"))
                continue;
            std::vector<std::string> argv{bin(program.program)};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            const ToolRun run = runTool(argv, scratch.path(), false, kTimeout);
            SCOPED_TRACE(std::string(program.program) + " " + arguments.front() + "\nstdout:\n" + run.out +
                         "\nstderr:\n" + run.err);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_TRUE(run.out.starts_with(program.usage));
            EXPECT_EQ(run.err, "");
        }
    }
    EXPECT_GT(tried, 0);
}

// kelcheck's usage goes to standard error for --help as for -h and -?, and it exits 0.
TEST(ToolHelp, KelcheckPrintsItsUsageOnStandardError) {
    if (!fs::exists(kBin / "kelcheck")) GTEST_SKIP() << "kelcheck is not built";
    kel::testsupport::ScratchDir scratch("toolhelp");
    for (const char* option : {"--help", "-h", "-?"}) {
        const ToolRun run = runTool({bin("kelcheck"), option}, scratch.path(), false, kTimeout);
        SCOPED_TRACE(option);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(hasLine(
            run.err, "usage: kelcheck [-h] [-?] [-q] [-p] [-r] [<-1|-2>] <filename 1> ... <filename N>"))
            << run.err;
    }
}

// --- inputs of the wrong kind ---

// Files that are not what a tool reads, in a scratch folder, and an output name never written.
struct WrongKinds {
    kel::testsupport::ScratchDir scratch{"wrongkinds"};
    std::string empty, png, wav, out;

    WrongKinds() {
        const fs::path& root = scratch.path();
        empty = write("empty", "");
        png = write("picture.png",
                    std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02", 26));
        wav = write("sound.wav",
                    std::string("RIFF\x26\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0"
                                "\x02\0\x10\0data\x02\0\0\0\0\0",
                                46));
        out = (root / "out.wav").string();
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        const fs::path path = scratch.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
};

struct MessageCase {
    std::string what;
    std::vector<std::string> argv;
    int exitCode;
    std::string line;  // a whole line of standard error, or of standard output
    bool onStdout = false;
};

// Each names what is wrong with the input (its kind, its emptiness, the bad value), never a bare
// engine status.
TEST(ToolMessages, NameWhatIsWrongWithTheInput) {
    const WrongKinds files;
    ASSERT_EQ(::setenv("KEL_REGISTRY", (fs::path(KEL_BINARY_DIR) / "registry").c_str(), 1), 0);
    const std::string song = (fs::path(KEL_SOURCE_DIR) / "examples" / "song.jiv").string();
    const std::string notSvg = ", not an SVG document";
    std::vector<MessageCase> cases = {
        {"svgframe empty",
         {bin("svgframe"), files.empty},
         2,
         "svgframe: " + files.empty + ": the file is empty" + notSvg + " (Parser )"},
        {"svgframe PNG",
         {bin("svgframe"), files.png},
         2,
         "svgframe: " + files.png + ": a PNG picture" + notSvg + " (Parser BAD_ENCODING: )"},
        {"svgtimeline empty",
         {bin("svgtimeline"), files.empty},
         1,
         "svgtimeline: " + files.empty + ": the file is empty" + notSvg + " (error 513 Parser )"},
        {"svgtimeline PNG",
         {bin("svgtimeline"), files.png},
         1,
         "svgtimeline: " + files.png + ": a PNG picture" + notSvg + " (error 513 Parser BAD_ENCODING: )"},
        {"svgscan empty",
         {bin("svgscan"), files.empty},
         1,
         "svgscan: " + files.empty + ": the file is empty" + notSvg},
        {"svgscan PNG", {bin("svgscan"), files.png}, 1, "svgscan: " + files.png + ": a PNG picture" + notSvg},
        {"aacprobe WAV",
         {bin("aacprobe"), files.wav},
         1,
         "aacprobe: " + files.wav + " is not an AAC ADTS stream or an MP4/3GP file: it is a WAV file"},
        {"aacprobe WAV format", {bin("aacprobe"), files.wav}, 1, "format: unknown", true},
        {"aacprobe empty",
         {bin("aacprobe"), files.empty},
         1,
         "aacprobe: " + files.empty + " is not an AAC ADTS stream or an MP4/3GP file: the file is empty"},
        {"wexrender WAV",
         {bin("wexrender"), files.wav, "0", files.out},
         1,
         "wexrender: " + files.wav + ": not a Wex animation (a Wex stream starts with \"WEX\")"},
        {"tonelib-cli Kel without waves",
         {bin("tonelib-cli"), "decode", song, files.out},
         1,
         "tonelib-cli: " + song +
             " holds no wave audio to decode (of a Kel file only its wave audio is decoded)"},
        {"tonelib-cli rate",
         {bin("tonelib-cli"), "decode", files.wav, files.out, "--rate", "7"},
         2,
         "tonelib-cli: --rate takes 1000 to 192000 Hz, not '7'"},
        {"tonelib-cli bits",
         {bin("tonelib-cli"), "decode", files.wav, files.out, "--bits", "12"},
         2,
         "tonelib-cli: --bits takes 8 or 16, not '12'"},
        {"tonelib-cli channels",
         {bin("tonelib-cli"), "decode", files.wav, files.out, "--channels", "x"},
         2,
         "tonelib-cli: --channels takes 1 or 2, not 'x'"},
        {"tonelib-cli option",
         {bin("tonelib-cli"), "decode", files.wav, files.out, "--rates", "8000"},
         2,
         "tonelib-cli: unknown option '--rates'"},
    };
    // The converter's codes stay on standard output; what was wrong follows in words.
    const std::string damagedXmf =
        files.write("damaged.xmf", std::string("XMF_2.00\0\0\0\x01\xFF\xFF\xFF", 15));
    const std::string bytesAsXmf =
        files.write("random.xmf", std::string("\x13\x37\xC0\xDE\x01\x02\x03\x04", 8));
    const std::string noTracks = files.write("empty-song.mid", midiFile("", 0));
    cases.push_back({"kelconvert PNG",
                     {bin("kelconvert"), files.png},
                     1,
                     "kelconvert: '" + files.png + "' is not a Kel, MIDI, XMF, Wex or SVG file"});
    cases.push_back({"kelconvert PNG code", {bin("kelconvert"), files.png}, 1, "result 2", true});
    cases.push_back({"kelconvert random bytes",
                     {bin("kelconvert"), bytesAsXmf},
                     1,
                     "kelconvert: '" + bytesAsXmf + "' is not a Kel, MIDI, XMF, Wex or SVG file"});
    cases.push_back({"kelconvert empty",
                     {bin("kelconvert"), files.empty},
                     1,
                     "kelconvert: '" + files.empty + "' is too short to be recognised (0 bytes)"});
    cases.push_back({"kelconvert damaged XMF",
                     {bin("kelconvert"), damagedXmf},
                     1,
                     "kelconvert: '" + damagedXmf + "' is not a valid XMF file (damaged or cut short)"});
    cases.push_back({"kelconvert damaged XMF code", {bin("kelconvert"), damagedXmf}, 1, "result 3", true});
    cases.push_back({"kelconvert no tracks",
                     {bin("kelconvert"), noTracks},
                     1,
                     "ERROR: Invalid MIDI file: its header announces no tracks (nothing to play)",
                     true});
    // A window of a process that has ended: gone at once, as for a post.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::string window = std::to_string((static_cast<std::uint32_t>(ended) << 10) | 1);
    cases.push_back(
        {"kelpeer send", {bin("kelpeer"), "send", window, "1", "hello"}, 1, "kelpeer: no window " + window});
    cases.push_back(
        {"kelpeer post", {bin("kelpeer"), "post", window, "1", "0", "0"}, 1, "kelpeer: no window " + window});

    for (const MessageCase& c : cases) {
        if (!fs::exists(c.argv.front())) continue;
        const ToolRun run = runTool(c.argv, files.scratch.path(), false, kTimeout);
        SCOPED_TRACE(c.what + "\nstdout:\n" + run.out.substr(0, 2000) + "\nstderr:\n" + run.err);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(hasLine(c.onStdout ? run.out : run.err, c.line)) << c.line;
        EXPECT_FALSE(fs::exists(files.out));
    }
}

// A song that plays nothing - note-offs only, or a SysEx whose length runs 256 MiB past its
// track - is named for what it is by the converter and by kelstage, not as a file that cannot
// be opened.
TEST(ToolMessages, ASongThatPlaysNothingSaysWhy) {
    const WrongKinds files;
    const std::string offs = files.write("offs.mid", midiFile(std::string("\0\x80\x3C\0\0\x80\x3E\0", 8)));
    const std::string sysEx =
        files.write("sysex.mid", midiFile(std::string("\0\xF0", 2) + varLen(0x0FFFFFFF) +
                                          std::string("\x7F\x7F\x04\x01\x00\x64\xF7\0\x80\x3C\0", 11)));
    const std::string noNotes = "Invalid MIDI file: it holds no notes (nothing to play)";
    const std::string damaged =
        "* A SysEx message's length runs past the end of its track (a damaged event).";
    ASSERT_EQ(::setenv("KEL_REGISTRY", (fs::path(KEL_BINARY_DIR) / "registry").c_str(), 1), 0);
    kel::testsupport::ScopedEnv screen("QT_QPA_PLATFORM", "offscreen");
    kel::testsupport::ScopedEnv config("XDG_CONFIG_HOME", (files.scratch.path() / "config").string());
    kel::testsupport::ScopedEnv data("XDG_DATA_HOME", (files.scratch.path() / "data").string());
    struct Case {
        std::vector<std::string> argv;
        std::vector<std::string> lines;
        bool onStdout;
    };
    const std::vector<Case> cases = {
        {{bin("kelconvert"), offs}, {"ERROR: " + noNotes}, true},
        {{bin("kelconvert"), sysEx}, {"ERROR: " + noNotes, damaged}, true},
        {{bin("kelstage"), "-f", offs}, {"kelstage: Error: " + noNotes}, false},
        {{bin("kelstage"), "-f", sysEx}, {"kelstage: Error: " + noNotes, damaged}, false},
    };
    for (const Case& c : cases) {
        if (!fs::exists(c.argv.front())) continue;
        const ToolRun run = runTool(c.argv, files.scratch.path(), false, kTimeout);
        SCOPED_TRACE(c.argv.back() + "\nstdout:\n" + run.out.substr(0, 2000) + "\nstderr:\n" + run.err);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 1);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(hasLine(c.onStdout ? run.out : run.err, line)) << line;
    }
}

// The length of the same Kel file's audio: tonelib-cli decodes as the audio library does, up
// to the graph's duration, the wave audio padded with silence (here a text 2 s after the wave
// ends makes the duration); kelgraph wav writes what the renderers receive. The common part is
// the same sample for sample.
TEST(AudioLength, TonelibPadsToTheDurationKelgraphWritesWhatTheRenderersReceive) {
    for (const char* tool : {"kelforge-cli", "tonelib-cli", "kelgraph"})
        if (!fs::exists(kBin / tool)) GTEST_SKIP() << tool << " is not built";
    ASSERT_EQ(::setenv("KEL_REGISTRY", (fs::path(KEL_BINARY_DIR) / "registry").c_str(), 1), 0);
    kel::testsupport::ScratchDir scratch("audiolength");
    const fs::path& root = scratch.path();
    std::vector<std::int16_t> tone(8000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>((i % 40) * 400 - 8000);
    ASSERT_TRUE(kel::testsupport::writeWaveFile(root / "tone.wav", kel::testsupport::pcmWave(tone, 8000)));
    const std::string kel = (root / "tone.jiv").string();
    ASSERT_EQ(runTool({bin("kelforge-cli"), "build", kel, "--version", "0530", "--wave-format", "adpcm",
                       "wave", (root / "tone.wav").string(), "text", "Hi", "at", "3000", "length", "1000"},
                      root, false, kTimeout)
                  .exitCode,
              0);
    const ToolRun probe = runTool({bin("kelgraph"), "probe", kel}, root, false, kTimeout);
    ASSERT_TRUE(hasLine(probe.out, "duration 4.020 s")) << probe.out;
    const fs::path decoded = root / "tonelib.wav", mixed = root / "kelgraph.wav";
    ASSERT_EQ(runTool({bin("tonelib-cli"), "decode", kel, decoded.string(), "--channels", "2"}, root, false,
                      kTimeout)
                  .exitCode,
              0);
    ASSERT_EQ(runTool({bin("kelgraph"), "wav", kel, mixed.string()}, root, false, kTimeout).exitCode, 0);
    const auto library = kel::testsupport::readWaveFile(decoded);
    const auto graph = kel::testsupport::readWaveFile(mixed);
    ASSERT_TRUE(library && graph);
    ASSERT_EQ(library->sampleRate, 8000u);
    ASSERT_EQ(graph->sampleRate, 8000u);
    ASSERT_EQ(library->channels, graph->channels);
    // 4.020 s of stereo 16-bit samples, and what the wave's renderer received: 1.020 s.
    EXPECT_EQ(library->data.size(), std::size_t{4020} * 8 * 4);
    EXPECT_EQ(graph->data.size(), std::size_t{1020} * 8 * 4);
    ASSERT_LE(graph->data.size(), library->data.size());
    EXPECT_TRUE(std::equal(graph->data.begin(), graph->data.end(), library->data.begin()));
    EXPECT_TRUE(std::all_of(library->data.begin() + static_cast<std::ptrdiff_t>(graph->data.size()),
                            library->data.end(), [](std::uint8_t byte) { return byte == 0; }));
}

// A Kel song of one note at `ms`: the synthesizer renders silence up to it.
std::string songEndingAt(const fs::path& folder, std::uint32_t ms) {
    const kel::model::KelBytes bytes =
        kel::testsupport::KelFixture::placed(5, 0).noteAt(ms, 0, 60, 10).bytes();
    const fs::path path = folder / ("song-" + std::to_string(ms) + ".jiv");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

// A mix longer than a WAV file holds (15 hours of 22050 Hz stereo) is refused before any
// decoding, naming the limit; nothing is written.
TEST(KelGraphWav, RefusesAMixTooLongForAWavFileAtOnce) {
    if (!fs::exists(kBin / "kelgraph")) GTEST_SKIP() << "kelgraph is not built";
    ASSERT_EQ(::setenv("KEL_REGISTRY", (fs::path(KEL_BINARY_DIR) / "registry").c_str(), 1), 0);
    kel::testsupport::ScratchDir scratch("kelgraphlong");
    const std::string song = songEndingAt(scratch.path(), 15 * 3600 * 1000);
    const std::string out = (scratch.path() / "long.wav").string();
    const fs::path split = scratch.path() / "split";
    const ToolRun run = runTool({bin("kelgraph"), "wav", "--split", split.string(), song, out},
                                scratch.path(), false, std::chrono::seconds(20));
    SCOPED_TRACE("stdout:\n" + run.out + "\nstderr:\n" + run.err);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.starts_with("kelgraph: cannot write '" + out + "': E_FILE_TOO_LARGE"));
    EXPECT_NE(run.err.find("a WAV file holds at most 4294967231 bytes"), std::string::npos);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::is_empty(split));
}

// --split DIR makes DIR when it is missing, as frames makes its folder.
TEST(KelGraphWav, SplitMakesItsFolder) {
    if (!fs::exists(kBin / "kelgraph")) GTEST_SKIP() << "kelgraph is not built";
    ASSERT_EQ(::setenv("KEL_REGISTRY", (fs::path(KEL_BINARY_DIR) / "registry").c_str(), 1), 0);
    kel::testsupport::ScratchDir scratch("kelgraphsplit");
    const std::string song = songEndingAt(scratch.path(), 2000);
    const fs::path split = scratch.path() / "new" / "folder";
    const std::string out = (scratch.path() / "mix.wav").string();
    const ToolRun run = runTool({bin("kelgraph"), "wav", "--split", split.string(), song, out},
                                scratch.path(), false, kTimeout);
    SCOPED_TRACE("stdout:\n" + run.out + "\nstderr:\n" + run.err);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(hasLine(run.out, (split / "KEL Synth Filter.wav").string()));
    EXPECT_TRUE(fs::exists(split / "KEL Synth Filter.wav"));
    EXPECT_TRUE(fs::exists(out));
}

// Rendered in well over the few seconds after which progress shows, even on a quick machine;
// the run is stopped once it has shown its progress.
constexpr std::uint32_t kProgressSongMs = 4 * 60 * 60 * 1000;

// On a terminal, a render that takes more than a few seconds shows how far it is; stopped then,
// it leaves no output behind.
TEST(KelGraphWav, ShowsProgressOnATerminal) {
    if (!fs::exists(kBin / "kelgraph")) GTEST_SKIP() << "kelgraph is not built";
    ASSERT_EQ(::setenv("KEL_REGISTRY", (fs::path(KEL_BINARY_DIR) / "registry").c_str(), 1), 0);
    kel::testsupport::ScratchDir scratch("kelgraphprogress");
    const std::string song = songEndingAt(scratch.path(), kProgressSongMs);
    const std::string out = (scratch.path() / "mix.wav").string();
    const std::string program = bin("kelgraph");
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(program.c_str(), program.c_str(), "wav", song.c_str(), out.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // "kelgraph: decoding H:MM:SS of 4:00:00 (N %)" while the graph runs, then "mixing" the same
    // way; the first such line ends the run.
    const std::string progress = " of 4:00:00 (";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string seen;
    bool stopped = false;
    char buffer[4096];
    for (;;) {
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 200) < 0 && errno != EINTR) break;
        if (!stopped &&
            (seen.find(progress) != std::string::npos || std::chrono::steady_clock::now() > deadline)) {
            ::kill(child, SIGTERM);
            stopped = true;
        }
        if (!(ready.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n > 0)
            seen.append(buffer, static_cast<std::size_t>(n));
        else if (!(n < 0 && errno == EINTR))
            break;  // EIO once the program has ended
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(child, &status, 0);
    SCOPED_TRACE(seen);
    EXPECT_TRUE(seen.find("\rkelgraph: decoding ") != std::string::npos ||
                seen.find("\rkelgraph: mixing ") != std::string::npos);
    EXPECT_NE(seen.find(progress), std::string::npos);
    EXPECT_FALSE(fs::exists(out));
}

// An output named as the input - the same name, a symbolic link to it or a hard link - is
// refused with the tool's message, and the input is left as it was.
TEST(ToolOutputs, AnOutputThatIsTheInputIsRefused) {
    Inputs inputs;
    const fs::path& root = inputs.scratch.path();
    struct Case {
        const char* program;
        fs::path example;
        std::function<std::vector<std::string>(const std::string& in, const std::string& out)> arguments;
        int exitCode;
        // The refusal on standard error; none: "'OUT' is the input file".
        std::function<std::string(const std::string& in, const std::string& out)> refusal = {};
    };
    const auto kelforgeRefusal = [](const std::string& in, const std::string& out) {
        return "ERROR: 69040 kelforge-cli> the output " + out + " is the input " + in + "\n";
    };
    const std::string kelforge = bin("kelforge-cli");
    const std::vector<Case> cases = {
        {"kelgraph", kExamples / "tune-with-waves.jiv",
         [](const std::string& in, const std::string& out) {
             return std::vector<std::string>{bin("kelgraph"), "wav", in, out};
         },
         1},
        {"tonelib-cli", kExamples / "tune-with-waves.jiv",
         [](const std::string& in, const std::string& out) {
             return std::vector<std::string>{bin("tonelib-cli"), "decode", in, out};
         },
         1},
        {"svgframe", inputs.svg,
         [](const std::string& in, const std::string& out) {
             return std::vector<std::string>{bin("svgframe"), in, "-o", out};
         },
         4},
        {"synth_playmidi", fs::path(KEL_SOURCE_DIR) / "kelforge/model/fuzz/smf-seeds/melody.mid",
         [](const std::string& in, const std::string& out) {
             return std::vector<std::string>{bin("synth_playmidi"), (kLib / "liborgel41.so").string(), in,
                                             out};
         },
         1},
        {"wexrender", kExamples / "pictures.jiv",
         [](const std::string& in, const std::string& out) {
             return std::vector<std::string>{bin("wexrender"), in, "0", out};
         },
         1},
        {"kelconvert", fs::path(KEL_SOURCE_DIR) / "kelforge/model/fuzz/smf-seeds/melody.mid",
         [](const std::string& in, const std::string& out) {
             return std::vector<std::string>{bin("kelconvert"), in, out};
         },
         1},
        {"kelforge-cli", fs::path(KEL_SOURCE_DIR) / "kelforge/model/fuzz/smf-seeds/melody.mid",
         [kelforge](const std::string& in, const std::string& out) {
             return std::vector<std::string>{kelforge, "build", out, "midi", in};
         },
         1, kelforgeRefusal},
        {"kelforge-cli", fs::path(KEL_SOURCE_DIR) / "kelforge/model/fuzz/smf-seeds/melody.mid",
         [kelforge, root](const std::string& in, const std::string& out) {
             return std::vector<std::string>{
                 kelforge, "build", (root / "built.jiv").string(), "--workspace", out, "midi", in};
         },
         1, kelforgeRefusal},
        {"kelforge-cli", kExamples / "song.jiv",
         [kelforge](const std::string& in, const std::string& out) {
             return std::vector<std::string>{kelforge, "import", in, "-o", out};
         },
         1, kelforgeRefusal},
        {"kelforge-cli", kExamples / "song.jiv",
         [kelforge](const std::string& in, const std::string& out) {
             return std::vector<std::string>{kelforge, "import", in, "--workspace", out};
         },
         1, kelforgeRefusal},
        {"kelforge-cli", exampleWorkspace(),
         [kelforge](const std::string& in, const std::string& out) {
             return std::vector<std::string>{kelforge, "export", in, out};
         },
         1, kelforgeRefusal},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        if (!fs::exists(kBin / c.program)) continue;
        if (std::string(c.program) == "synth_playmidi" && !fs::exists(kLib / "liborgel41.so")) continue;
        const std::string stem = std::string(c.program) + std::to_string(index);
        const fs::path in = root / (stem + ".in");
        fs::copy_file(c.example, in, fs::copy_options::overwrite_existing);
        const std::string original = readText(in);
        const fs::path link = root / (stem + ".link");
        const fs::path hard = root / (stem + ".hard");
        fs::create_symlink(in, link);
        fs::create_hard_link(in, hard);
        for (const fs::path& out : {in, link, hard}) {
            SCOPED_TRACE(std::string(c.program) + " writing " + out.string());
            const ToolRun run = runTool(c.arguments(in.string(), out.string()), root, false, kTimeout);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
            const std::string refusal =
                c.refusal ? c.refusal(in.string(), out.string()) : "'" + out.string() + "' is the input file";
            EXPECT_NE(run.err.find(refusal), std::string::npos) << run.err;
            EXPECT_EQ(readText(in), original);
            EXPECT_TRUE(fs::is_symlink(link));
        }
    }
}

// A picture that cannot be written whole (here past the file-size limit, its signal ignored)
// leaves the older file under its name as it was, and nothing beside it.
TEST(ToolOutputs, AFailedPictureLeavesTheOlderFile) {
    if (!fs::exists(kBin / "svgframe")) GTEST_SKIP() << "no svgframe";
    Inputs inputs;
    const fs::path folder = inputs.scratch.path() / "pictures";
    fs::create_directory(folder);
    std::ofstream(folder / "out.png") << "older";
    const ToolRun run = runTool(
        {bin("svgframe"), inputs.svg.string(), "--size", "1000x1000", "-o", (folder / "out.png").string()},
        inputs.scratch.path(), false, kTimeout, [] {
            ::signal(SIGXFSZ, SIG_IGN);
            // Room for the message, not for the picture.
            const struct rlimit cap = {1000, 1000};
            ::setrlimit(RLIMIT_FSIZE, &cap);
        });
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find(std::strerror(EFBIG)), std::string::npos) << run.err;
    EXPECT_EQ(readText(folder / "out.png"), "older");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"out.png"});
}

// --- hostile inputs ---

std::string le16(std::uint32_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// The LZW codes (minimum code size 2) of count pixels of colour 0, read as giflib reads them:
// runs that grow by one pixel a code, each code the entry being made, a clear code before the
// table fills. A frame of millions of pixels takes a few kilobytes.
std::string gifPixels(std::uint64_t count) {
    std::string bytes;
    std::uint32_t bits = 0, used = 0;
    int width = 3, running = 6, max = 8;
    const auto put = [&](int code) {
        bits |= static_cast<std::uint32_t>(code) << used;
        used += static_cast<std::uint32_t>(width);
        while (used >= 8) {
            bytes += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            used -= 8;
        }
        if (running < 4097 && ++running > max && width < 12) {
            max <<= 1;
            ++width;
        }
    };
    const auto clear = [&] {
        put(4);
        width = 3;
        running = 6;
        max = 8;
    };
    while (count > 0) {
        clear();
        put(0);
        --count;
        // Code 6 + k stands for k + 2 pixels.
        for (int code = 6; code < 4096 && count >= static_cast<std::uint64_t>(code - 4); ++code) {
            put(code);
            count -= static_cast<std::uint64_t>(code - 4);
        }
        if (count > 0 && count < 4090) {
            clear();
            for (; count > 0; --count) put(0);
        }
    }
    put(5);
    if (used > 0) bytes += static_cast<char>(bits & 0xFF);
    std::string blocks = "\x02";  // the minimum code size
    for (std::size_t at = 0; at < bytes.size(); at += 255) {
        const std::string block = bytes.substr(at, 255);
        blocks += static_cast<char>(block.size()) + block;
    }
    return blocks + std::string(1, '\0');
}

// A GIF of a screen, and frames of the sizes given at its top left, each all of colour 0.
std::string gifFile(std::uint32_t screenWidth, std::uint32_t screenHeight,
                    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& frames) {
    std::string file = "GIF89a" + le16(screenWidth) + le16(screenHeight) + std::string("\x80\0\0", 3) +
                       std::string("\0\0\0\xFF\xFF\xFF", 6);
    for (const auto& [width, height] : frames)
        file += "," + le16(0) + le16(0) + le16(width) + le16(height) + std::string(1, '\0') +
                gifPixels(std::uint64_t{width} * height);
    return file + ";";
}

// An XMF node: its lengths count themselves, so they are grown until they stand.
std::string xmfNode(const std::string& metadata, const std::string& contents, std::size_t children) {
    const std::string rest = varLen(metadata.size()) + metadata + varLen(0);
    const std::string body = varLen(1) + contents;  // contents in line
    std::size_t headerLength = 0, nodeLength = 0;
    for (;;) {
        const std::string head = varLen(nodeLength) + varLen(children) + varLen(headerLength);
        const std::size_t header = head.size() + rest.size();
        if (header == headerLength && header + body.size() == nodeLength) return head + rest + body;
        headerLength = header;
        nodeLength = header + body.size();
    }
}

// A Mobile XMF file of one folder holding these standard MIDI files.
std::string xmfOfSongs(const std::vector<std::string>& songs) {
    const std::string smfFormat =
        varLen(0) + varLen(3) + varLen(0) + varLen(2) + varLen(0) + varLen(0);  // field 3: SMF 0
    std::string leaves;
    for (const std::string& song : songs) leaves += xmfNode(smfFormat, song, 0);
    const std::string tree = xmfNode("", leaves, songs.size());
    const std::string head = "XMF_2.00" + be32(2) + be32(1);
    std::size_t length = 0, start = 0;
    for (;;) {
        const std::string fields = varLen(length) + varLen(0) + varLen(start) + varLen(length);
        const std::size_t newStart = head.size() + fields.size();
        if (newStart == start && newStart + tree.size() == length) return head + fields + tree;
        start = newStart;
        length = newStart + tree.size();
    }
}

struct HostileCase {
    std::string what;
    std::vector<std::string> argv;
    int exitCode;
    std::string text;  // found on standard output or standard error
    long memoryKiB = kMemoryBoundKiB;
};

// Inputs made to cost time or memory out of all proportion to their size: each run ends within
// the test's bound with its message, within the memory bound of the special inputs.
TEST(HostileInputs, EndInTimeWithBoundedMemory) {
    kel::testsupport::ScratchDir scratch("hostile");
    const fs::path& root = scratch.path();
    ASSERT_EQ(::setenv("KEL_REGISTRY", (fs::path(KEL_BINARY_DIR) / "registry").c_str(), 1), 0);
    const auto write = [&](const std::string& name, const std::string& bytes) {
        const fs::path path = root / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    };
    const std::string out = (root / "out.jiv").string();

    // 300 KB of text, then 15 notes 2^25 ticks apart: millions of fillers, which a bound by the
    // size of the file would let through.
    std::string padded = std::string("\0\xFF\x01", 3) + varLen(300000) + std::string(300000, 'x');
    for (int note = 0; note < 15; ++note)
        padded +=
            varLen(1u << 25) + std::string("\x90\x3C\x40", 3) + varLen(1) + std::string("\x80\x3C\0", 3);
    const std::string sparse = write("padded.mid", midiFile(padded));
    const std::string tooSparse =
        "the MIDI file would make more than 842150 Kel events with the fillers of its silences";

    // A Kel file of 1 GiB that its header declares whole (sparse, nothing in it): refused by the
    // tools' limit for Kel files before it is read.
    const std::string bigKel = write("big.jiv", "ludo" + be32((1u << 30) - 8));
    fs::resize_file(bigKel, std::uintmax_t{1} << 30);
    const std::string tooLarge = "'" + bigKel + "' is larger than 67108864 bytes";
    const std::string wav = (root / "out.wav").string();

    // A GIF frame larger than the pixel cap (5000 x 5000) on a screen of 1 x 1: refused before
    // its pixels are read; and a screen larger than a picture may be (4096 x 4096) with two frames
    // of its size: refused before any frame is drawn.
    const std::string bigFrame = write("big-frame.gif", gifFile(1, 1, {{5000, 5000}}));
    const std::string bigScreen = write("big-screen.gif", gifFile(4096, 4096, {{4096, 4096}, {4096, 4096}}));
    // A GIF of 10,000 frames of one pixel: each picture placed after the one before without a walk
    // over the ones before, nor a copy of the decoder's list of the frames read so far.
    const std::string manyFrames =
        write("many-frames.gif",
              gifFile(1, 1, std::vector<std::pair<std::uint32_t, std::uint32_t>>(10000, {1, 1})));

    // An XMF file of 10,000 songs: placed one after another without the timeline laid out again
    // for each (only the first song sets the tempo).
    const std::string song = midiFile(std::string("\0\x90\x3C\x40\x60\x80\x3C\0", 8));
    const std::string songs = write("songs.xmf", xmfOfSongs(std::vector<std::string>(10000, song)));

    // One morph animation of 200 frames eight times over, in a build and in the workspace it
    // writes: drawn once (52 MB), where each resource drawing its own took eight times that.
    const std::string morph = (root / "walk.mor").string();
    {
        const kel::forge::test::Bytes walk =
            kel::forge::test::writeMorph(kel::forge::test::walkingSquare(200, 200));
        std::ofstream(morph, std::ios::binary)
            .write(reinterpret_cast<const char*>(walk.data()), static_cast<std::streamsize>(walk.size()));
    }
    const std::string workspace = (root / "copies.kfp").string();
    std::vector<std::string> copies = {bin("kelforge-cli"), "build",  out, "--version", "0530",
                                       "--workspace",       workspace};
    for (int copy = 0; copy < 8; ++copy)
        copies.insert(copies.end(), {"animation", morph, "at", std::to_string(copy * 45000)});

    const std::vector<HostileCase> cases = {
        {"kelforge-cli eight copies of one animation", copies, 0, "wrote ", 300 * 1024},
        {"kelforge-cli print of a workspace of eight copies of one animation",
         {bin("kelforge-cli"), "print", workspace},
         0,
         "animation kind 1",
         300 * 1024},
        {"kelforge-cli XMF of many songs",
         {bin("kelforge-cli"), "build", out, "--version", "0530", "midi", songs},
         0,
         "wrote ",
         // Ten thousand songs, each with its events, under the sanitizers.
         400 * 1024},
        {"kelforge-cli GIF frame past the cap",
         {bin("kelforge-cli"), "build", out, "picture", bigFrame},
         1,
         "picture \"" + bigFrame + "\" made no resource"},
        {"kelforge-cli GIF of many frames",
         {bin("kelforge-cli"), "build", out, "picture", manyFrames},
         0,
         "wrote ",
         // The sanitizers' quarantine of freed memory: 480 MB for 2,000 frames as for 10,000, 100 MB
         // without it.
         600 * 1024},
        {"kelforge-cli GIF screen too large",
         {bin("kelforge-cli"), "build", out, "picture", bigScreen},
         1,
         "Dimensions of the image (4096x4096) exceed the permissible values (320x320)"},
        {"kelconvert padded song", {bin("kelconvert"), sparse, out}, 1, tooSparse},
        {"kelforge-cli padded song", {bin("kelforge-cli"), "build", out, "midi", sparse}, 1, tooSparse},
        {"kelgraph probe of a large Kel file",
         {bin("kelgraph"), "probe", bigKel},
         1,
         "kelgraph: " + tooLarge},
        {"kelgraph wav of a large Kel file",
         {bin("kelgraph"), "wav", bigKel, wav},
         1,
         "kelgraph: " + tooLarge},
        {"tonelib-cli of a large Kel file",
         {bin("tonelib-cli"), "decode", bigKel, wav},
         1,
         "tonelib-cli: " + tooLarge},
        {"kelcheck -r of a large Kel file",
         {bin("kelcheck"), "-r", bigKel},
         255,
         "ERROR: unable to read input file '" + bigKel + "' - File too large"},
    };
    for (const HostileCase& c : cases) {
        if (!fs::exists(c.argv.front())) continue;
        const auto started = std::chrono::steady_clock::now();
        const ToolRun run = runTool(c.argv, root, false, kHostileTimeout);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        SCOPED_TRACE(c.what + " (" + std::to_string(took.count()) + " ms)\nstdout:\n" +
                     run.out.substr(0, 2000) + "\nstderr:\n" + run.err.substr(0, 2000));
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_LT(run.maxRssKiB, c.memoryKiB);
        EXPECT_TRUE(run.out.find(c.text) != std::string::npos || run.err.find(c.text) != std::string::npos)
            << c.text;
    }
}

}  // namespace
