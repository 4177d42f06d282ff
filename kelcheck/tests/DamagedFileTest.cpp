// Runs the verifier in-process over damaged copies of every fixture file:
// each copy either fails with an error line or is verified, and none may
// crash, hang or read out of bounds (the sanitizer build watches the last).

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "KelCheckFixtures.h"
#include "kelcheck/KelCheckProgram.h"

namespace kelcheck_damaged_file_test {

using namespace kel::check;
using namespace kel::model;

namespace {

using namespace kelchecktest;

// Two sweeps share one path: a copy is damaged, written to a scratch folder and handed to
// runKelCheck with its streams captured, and the exit code and error text decide the result. One
// sweep cuts the files at each shorter length, the other changes one byte at a time. The runs are
// quiet and read-only, so the next round simply writes its copy over the last one.
struct Outcome {
    int exitCode;
    std::string err;
};

Outcome verify(const std::string& path, const char* option) {
    const char* argv[] = {"kelcheck", "-q", "-r", option, path.c_str()};
    std::ostringstream out;
    std::ostringstream err;
    const int code = runKelCheck(5, argv, out, err);
    return {code, err.str()};
}

bool endsWithErrorLine(const std::string& err) {
    // The search starts before the closing newline, or it would find that one and leave an empty
    // last line. For "A\nERROR: x\n", 11 characters, it starts at 9, finds the newline at 1 and
    // leaves "ERROR: x\n".
    const std::size_t start = err.rfind('\n', err.size() >= 2 ? err.size() - 2 : 0);
    const std::string last = err.substr(start == std::string::npos ? 0 : start + 1);
    return last.starts_with("ERROR: ") && last.ends_with("\n");
}

TEST(DamagedFiles, EveryTruncationFailsWithAnErrorLine) {
    ScratchFolder folder;
    const std::vector<KelBytes> sources = allFixtureFiles();
    for (std::size_t s = 0; s < sources.size(); ++s) {
        for (std::size_t length = 0; length < sources[s].size(); ++length) {
            SCOPED_TRACE("file " + std::to_string(s) + " cut to " + std::to_string(length));
            const KelBytes cut(sources[s].begin(), sources[s].begin() + static_cast<long>(length));
            const Outcome outcome = verify(folder.write("cut.jiv", cut), "-1");
            EXPECT_EQ(outcome.exitCode, -1);
            EXPECT_TRUE(endsWithErrorLine(outcome.err)) << outcome.err;
        }
    }
}

TEST(DamagedFiles, EveryChangedByteFailsCleanlyOrVerifies) {
    ScratchFolder folder;
    const std::vector<KelBytes> sources = allFixtureFiles();
    std::size_t failures = 0;
    std::size_t runs = 0;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        for (std::size_t at = 0; at < sources[s].size(); ++at) {
            // The masks flip the whole byte, its lowest bit or its highest bit: 0x40 becomes 0xBF,
            // 0x41 or 0xC0.
            for (std::uint8_t mask : {0xFF, 0x01, 0x80}) {
                SCOPED_TRACE("file " + std::to_string(s) + " byte " + std::to_string(at) + " ^ " +
                             std::to_string(mask));
                KelBytes damaged = sources[s];
                damaged[at] ^= mask;
                // Odd offsets convert with -1 and even ones with -2, so both conversions meet
                // damaged input without doubling the runs.
                const Outcome outcome = verify(folder.write("damaged.jiv", damaged), at % 2 ? "-1" : "-2");
                ++runs;
                ASSERT_TRUE(outcome.exitCode == 0 || outcome.exitCode == -1) << outcome.exitCode;
                if (outcome.exitCode == -1) {
                    ++failures;
                    EXPECT_TRUE(endsWithErrorLine(outcome.err)) << outcome.err;
                }
            }
        }
    }
    // Most damage is noticed; some only changes a value.
    EXPECT_GT(failures, runs / 10);
    // At least one changed byte must still verify.
    EXPECT_LT(failures, runs);
}

}  // namespace

}  // namespace kelcheck_damaged_file_test
