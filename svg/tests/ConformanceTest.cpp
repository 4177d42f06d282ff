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

#include "ConformanceSuite.h"
#include "SvgScanTrace.h"

namespace kel::svg {
namespace {

using namespace kel::svg::test;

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

}  // namespace
}  // namespace kel::svg
