/*
 * Finds the suite in the build cache, reads its files and lists them in sorted order, and stops a
 * test early when the suite is missing.
 */
#pragma once
// The xmltest part of the XML conformance suite, unpacked by scripts/fetch-svg-testdata, for the
// scanner's conformance tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace kel::svg::test {

namespace fs = std::filesystem;

inline const fs::path kSuite =
    fs::path(KEL_SOURCE_DIR) / "build/cache/xml-conformance/package/xmlconf/xmltest";

inline std::string readFile(const fs::path& path) {
    // Binary mode keeps line ends as they are in the file, which the scanner and the comparison
    // with canonical output depend on.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline std::set<fs::path> filesIn(const fs::path& dir) {
    std::set<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".xml") files.insert(entry.path());
    }
    return files;
}

struct Conformance : ::testing::Test {
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running.
        if (!fs::exists(kSuite / "valid/sa/out")) {
            FAIL() << "no XML conformance suite in " << kSuite
                   << ": run scripts/setup (scripts/fetch-svg-testdata)";
        }
    }
};

}  // namespace kel::svg::test
