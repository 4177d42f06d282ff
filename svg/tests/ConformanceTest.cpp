// The xmltest part of the XML conformance suite (unpacked by scripts/fetch-svg-testdata):
// every not-well-formed standalone file is refused and every valid one accepted, as
// expat's xmlwf judges them, and the canonical form of each valid file equals the suite's.
// What the scanner leaves out by design is listed, with reasons, in data/xmltest-exclusions.txt.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "SvgScanTrace.h"
#include "testsupport/Sampled.h"

namespace kel::svg {
namespace {

namespace fs = std::filesystem;

const fs::path kSuite = fs::path(KEL_SOURCE_DIR) / "build/cache/xml-conformance/package/xmlconf/xmltest";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// FILE CHECK -> reason
std::map<std::pair<std::string, std::string>, std::string> exclusions() {
    std::map<std::pair<std::string, std::string>, std::string> list;
    std::ifstream in(fs::path(SVG_TEST_DATA) / "xmltest-exclusions.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string file, check, reason;
        words >> file >> check;
        std::getline(words, reason);
        list[{file, check}] = reason;
    }
    return list;
}

// 0 when the outside tool accepts the file, -1 when it cannot be run.
int outsideVerdict(const std::string& command, const fs::path& file) {
    const std::string line = command + " '" + file.string() + "' >/dev/null 2>&1";
    const int status = std::system(line.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1;
    return WEXITSTATUS(status);
}

std::set<fs::path> filesIn(const fs::path& dir) {
    std::set<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".xml") files.insert(entry.path());
    }
    return files;
}

struct Conformance : ::testing::Test {
    void SetUp() override {
        if (!fs::exists(kSuite / "valid/sa/out")) {
            FAIL() << "no XML conformance suite in " << kSuite
                   << ": run scripts/setup (scripts/fetch-svg-testdata)";
        }
    }
};

TEST_F(Conformance, RefusesEveryNotWellFormedFileAsExpatDoes) {
    const auto excluded = exclusions();
    std::size_t checked = 0;
    for (const fs::path& file : filesIn(kSuite / "not-wf/sa")) {
        const std::string name = "not-wf/sa/" + file.filename().string();
        std::uint32_t status = 0;
        SvgScanTrace::scan(readFile(file), TraceForm::Events, {0}, &status);
        if (excluded.count({name, "verdict"})) continue;
        ++checked;
        EXPECT_NE(status, 0u) << name << " accepted";
        EXPECT_NE(outsideVerdict("xmlwf", file), 0) << name << ": xmlwf accepts it";
    }
    EXPECT_GT(checked, 0u);
}

TEST_F(Conformance, AcceptsEveryValidFileWithItsCanonicalForm) {
    const auto excluded = exclusions();
    std::size_t checked = 0;
    for (const fs::path& file : filesIn(kSuite / "valid/sa")) {
        const std::string name = "valid/sa/" + file.filename().string();
        if (excluded.count({name, "verdict"})) continue;
        ++checked;
        std::uint32_t status = 0;
        const std::string canonical = SvgScanTrace::scan(readFile(file), TraceForm::Canonical, {0}, &status);
        EXPECT_EQ(status, 0u) << name << ": " << canonical;
        EXPECT_EQ(outsideVerdict("xmlwf", file), 0) << name << ": xmlwf refuses it";
        EXPECT_EQ(outsideVerdict("xmllint --noout", file), 0) << name << ": xmllint refuses it";
        if (excluded.count({name, "canonical"})) continue;
        EXPECT_EQ(canonical, readFile(file.parent_path() / "out" / file.filename())) << name;
    }
    EXPECT_GT(checked, 0u);
}

// Every valid file gives the same events and status cut at any byte (small files) or in
// chunks of random sizes, and on the plain path; a refused file gives the same status.
// Sanitizer and unoptimised builds cut small files at every seventh byte (byte-sized chunks
// still cross every position).
TEST_F(Conformance, ChunkingChangesNothing) {
    constexpr std::size_t kCutStep = testsupport::kSampled ? 7 : 1;
    std::uint32_t seed = 1;
    auto random = [&seed](std::size_t bound) {
        seed = seed * 1103515245u + 12345u;
        return 1 + (seed >> 8) % bound;
    };
    auto withoutMessage = [](const std::string& trace) { return SvgScanTrace::withoutMessage(trace); };
    for (const char* dir : {"valid/sa", "not-wf/sa"}) {
        const std::set<fs::path> files = filesIn(kSuite / dir);
        EXPECT_FALSE(files.empty()) << dir;
        for (const fs::path& file : files) {
            const std::string bytes = readFile(file);
            const std::string whole = withoutMessage(SvgScanTrace::scan(bytes, TraceForm::Events, {0}));
            if (bytes.size() <= 400) {
                for (std::size_t cut = 1; cut < bytes.size(); cut += kCutStep) {
                    ASSERT_EQ(
                        withoutMessage(SvgScanTrace::scan(bytes, TraceForm::Events, {cut, bytes.size()})),
                        whole)
                        << file << " cut at " << cut;
                }
            }
            ASSERT_EQ(withoutMessage(SvgScanTrace::scan(bytes, TraceForm::Events, {1})), whole) << file;
            ASSERT_EQ(withoutMessage(SvgScanTrace::scan(bytes, TraceForm::Events, {0}, nullptr, true)), whole)
                << file << " on the plain path";
            std::vector<std::size_t> sizes;
            for (int i = 0; i < 20; ++i) sizes.push_back(random(64));
            ASSERT_EQ(withoutMessage(SvgScanTrace::scan(bytes, TraceForm::Events, sizes)), whole) << file;
        }
    }
}

}  // namespace
}  // namespace kel::svg
