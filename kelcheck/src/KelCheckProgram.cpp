/*
 * Runs the verifier from a command line: options are parsed into a queue, settings are derived
 * from it, and the files named are verified in turn. Flag options are read from the queue's mask,
 * while -1 and -2 come out of next(), which also brings up the file arguments, so the queue is
 * drained before the operands are taken. Messages go to a log made only after parsing, hence parse
 * errors are written straight to err. The result is 0, or -1 after a parse error, an exception or
 * a refused conversion.
 */
#include "kelcheck/KelCheckProgram.h"

#include <exception>
#include <string>
#include <vector>

#include "CheckLog.h"
#include "FileArguments.h"
#include "OptionSet.h"
#include "VerifyFile.h"

namespace kel::check {

namespace {

constexpr std::uint32_t kHelp = 0x1;
constexpr std::uint32_t kQuiet = 0x2;
constexpr std::uint32_t kReadOnly = 0x80;
constexpr std::uint32_t kToKel11 = 0x100;
constexpr std::uint32_t kToKel2x = 0x200;
// kHelp | kQuiet | kReadOnly, that is 0x1 + 0x2 + 0x80 = 0x83. Options in this mask are not
// queued, so a new flag must be added here or next() will return it.
constexpr std::uint32_t kFlagMask = 0x83;

// The two conversions name each other in mutexMask, so "-2" after "-1" finds bit 0x100 already set
// and is refused.
constexpr OptionSpec kOptions[] = {
    {"h", kHelp, 0, "help", 0, 0},
    {"?", kHelp, 0, nullptr, 0, 0},
    {"q", kQuiet, 0, "quiet", 0, 0},
    {"r", kReadOnly, 0, "readonly", 0, 0},
    {"1", kToKel11, kToKel2x, "to-kel-1.1", 0, 0},
    {"2", kToKel2x, kToKel11, "to-kel-2.2", 0, 0},
};

constexpr int kFailure = -1;

void writeLine(std::ostream& stream, const std::string& line) {
    stream << line << std::endl;
}

}  // namespace

void printUsage(std::ostream& err) {
    writeLine(err, "");
    writeLine(err, "usage: kelcheck [-h] [-?] [-q] [-p] [-r] [<-1|-2>] <filename 1> ... <filename N>");
    writeLine(err, "  -h, -?, --help   display this help (usage) information");
    writeLine(err, "  -q, --quiet      \"quiet\" mode - no console output unless there are errors.");
    writeLine(err, "  -r, --readonly   read-only - do not change KEL files");
    writeLine(err, "  -1, --to-kel-1.1 convert to KEL 1.1 format");
    writeLine(err, "  -2, --to-kel-2.2 convert to KEL 2.2 format");
}

int runKelCheck(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    OptionQueue options;
    try {
        OptionSet set(kOptions, std::size(kOptions), kFlagMask, 0);
        options = set.parse(argc, argv, WholeWordOptions::Yes, UnknownOptions::Refuse);
    } catch (const UnknownOptionEx& error) {
        writeLine(err,
                  std::string("ERROR: Unknown option '") + error.what() + "' specified on the command line");
        return kFailure;
    } catch (const MutexOptionEx& error) {
        writeLine(err, std::string("ERROR: Conflicting option '") + error.what() + "' found.");
        writeLine(err, "Only one of -1 and -2 can be specified at any time");
        return kFailure;
    } catch (const AmbiguousOptionEx& error) {
        writeLine(err, std::string("ERROR: ") + error.what());
        return kFailure;
    } catch (const std::exception& error) {
        writeLine(err, std::string("ERROR: ") + error.what() + "!");
        return kFailure;
    }

    // Checked after parsing, so an unknown option beside -h is still an error.
    if (options.mask() & kHelp) {
        printUsage(err);
        return 0;
    }

    VerifySettings settings;
    if (options.mask() & kReadOnly) settings.writeMode = WriteMode::ReadOnly;
    while (const std::uint32_t mask = options.next()) {
        if (mask == kToKel11) settings.levelTarget = LevelTarget::Kel11;
        if (mask == kToKel2x) settings.levelTarget = LevelTarget::Kel2x;
    }
    std::vector<std::string> arguments;
    options.takeOperands(arguments);

    CheckLog log(out, err, options.mask() & kQuiet ? Verbosity::Quiet : Verbosity::Normal);
    log.notice("");
    log.notice("kelcheck - Verifies that JIV is valid JIV file and automatically corrects some errors");
    log.notice("Release 3.3.0 - July 01, 2004");
    log.notice("");

    bool refused = false;
    try {
        // An exception ends the run and leaves the later files unverified; a refused conversion
        // lets them go on and only changes the result.
        for (const std::string& path : expandFileArguments(arguments, log)) {
            if (VerifyFile(path, settings, log) == VerifyOutcome::ConversionRefused) refused = true;
        }
    } catch (const std::exception& error) {
        log.stderrLine(std::string("ERROR: ") + error.what());
        return kFailure;
    }

    log.notice("Verification complete.");
    return refused ? kFailure : 0;
}

}  // namespace kel::check
