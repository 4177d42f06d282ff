// Real SVG files (the SVG 1.1 test files of librsvg's tests and the symbolic icons of the
// Adwaita icon theme) load, and their trees agree with python's xml.etree reading of the
// same files (data/etree_listing.py) on elements, ids and single-number attributes. Path data
// and transform lists are counted: every transform and every path without an elliptical arc
// (arcs are refused by the path builder) must parse.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SvgNode.h"
#include "SvgTestEngine.h"
#include "base/Process.h"

namespace kel::svg {
namespace {

namespace fs = std::filesystem;

// Takes the paths from dpkg -L and keeps those that contain `folder` and end in `tail`. The exit
// status is not looked at: for a package that is not installed dpkg complains on its error stream,
// so the list comes back empty and the tests skip on that.
std::vector<std::string> packageFiles(const std::string& package, const std::string& folder,
                                      const std::string& tail) {
    auto run = base::Process::start({"/usr/bin/dpkg", "-L", package}, base::CaptureOutput::Yes);
    run->wait();
    std::vector<std::string> files;
    std::istringstream lines(run->standardOutput());
    for (std::string line; std::getline(lines, line);) {
        if (line.find(folder) == std::string::npos) continue;
        // The size test comes first because the unsigned subtraction would wrap for a line shorter
        // than the tail.
        if (line.size() < tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        // dpkg -L names directories too.
        if (fs::is_regular_file(line)) files.push_back(line);
    }
    return files;
}

// What the reference says of one element. compare() matches these records with the engine's
// elements by position, so their order matters.
struct Expected {
    std::uint8_t code = 0;
    std::string id;
    // Tells an empty id from a missing one; `id` is empty in both cases.
    bool hasId = false;
    std::vector<std::pair<std::uint8_t, std::string>> numbers;  // code, "absent" or "VALUE UNIT"
    int pathArcs = -1;  // the `d` attribute: -1 none, 0 without arcs, 1 with arcs
    bool transform = false;
};

// Values whose parse can only be told by whether the element kept them.
struct DecodedCounts {
    // The refused counts are parts of the totals beside them. A refused path with arcs is counted
    // and printed but fails nothing, unlike a refused plain path or transform.
    int paths = 0, arcPaths = 0, pathsRefused = 0, arcPathsRefused = 0;
    int transforms = 0, transformsRefused = 0;
};

// Runs the script once over the whole list and parses its lines by their first word: `file` opens
// a file, `e` appends an element to it, and `i`, `d`, `t` and `a` fill in the element last
// appended, so they must follow an `e`. An `error` line puts the current file into `refused`.
std::map<std::string, std::vector<Expected>> reference(const std::vector<std::string>& files,
                                                       std::set<std::string>& refused) {
    std::vector<std::string> command = {"/usr/bin/python3", std::string(SVG_TEST_DATA) + "/etree_listing.py",
                                        SVG_KEYWORD_LIST};
    command.insert(command.end(), files.begin(), files.end());
    auto run = base::Process::start(command, base::CaptureOutput::Yes);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(run->wait(), 0) << run->standardError();
    std::map<std::string, std::vector<Expected>> listing;
    std::istringstream lines(run->standardOutput());
    std::string file;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "file") {
            // Cuts off the tag by length, so a path with spaces stays whole.
            file = line.substr(5);
            // Creates the entry even if no element follows; checkAgainstEtree() looks it up with
            // at(), which throws on a missing key.
            listing[file];
        } else if (tag == "error") {
            refused.insert(file);
        } else if (tag == "e") {
            // An int, because extracting into a std::uint8_t would read one character instead of a
            // number.
            int code = 0;
            words >> code;
            listing[file].push_back({static_cast<std::uint8_t>(code), {}, false, {}, -1, false});
        } else if (tag == "i") {
            listing[file].back().id = line.substr(2);
            listing[file].back().hasId = true;
        } else if (tag == "d") {
            words >> listing[file].back().pathArcs;
        } else if (tag == "t") {
            listing[file].back().transform = true;
        } else if (tag == "a") {
            int code = 0;
            words >> code;
            std::string rest;
            std::getline(words, rest);
            // getline leaves the space after the code in front, and substr(1) drops it: `a 12 4096
            // 0` stores code 12 with `4096 0`.
            listing[file].back().numbers.emplace_back(static_cast<std::uint8_t>(code), rest.substr(1));
        }
    }
    return listing;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The differences between the engine's tree and the reference, one a line.
std::string compare(SvgDocument* document, const std::vector<Expected>& expected, DecodedCounts& decoded) {
    std::string differences;
    std::size_t at = 0;
    SvgNode* top = &document->node;
    for (SvgNode* n = top->firstChild; n != nullptr; n = svgNodeNext(n, top)) {
        // Nodes of these kinds are not matched against the reference, so they are passed over
        // without advancing `at`.
        if (n->kind <= kSvgForeignKind) continue;
        if (at >= expected.size()) return differences + "more elements than the reference\n";
        const Expected& want = expected[at++];
        const std::string where =
            "element " + std::to_string(at) + " (code " + std::to_string(want.code) + "): ";
        // A wrong code ends the comparison, since from here on the positions can no longer be
        // trusted to line up.
        if (n->kind != want.code)
            return differences + where + "engine has code " + std::to_string(n->kind) + "\n";
        if (want.hasId) {
            // Code 69 is the id attribute; its slot holds an id that svgIdText() turns back into
            // text.
            const SvgSlot* slot = svgNodeGetAttr(n, 69);
            const char* id = slot != nullptr ? svgIdText(document, svgIdFromSlot(*slot)) : nullptr;
            if (id == nullptr || want.id != id)
                differences += where + "id " + (id ? id : "(none)") + " != " + want.id + "\n";
        }
        // A slot may exist without being set, so both are asked. A value that did not parse shows
        // as not kept.
        auto kept = [&](std::uint8_t code) {
            const SvgSlot* slot = svgNodeGetAttr(n, code);
            return slot != nullptr && svgNodeSlotIsSet(n, slot);
        };
        if (want.pathArcs >= 0) {
            const bool refused = !kept(27);
            (want.pathArcs ? decoded.arcPaths : decoded.paths)++;
            if (refused) (want.pathArcs ? decoded.arcPathsRefused : decoded.pathsRefused)++;
            if (refused && want.pathArcs == 0) differences += where + "path data refused\n";
        }
        if (want.transform) {
            ++decoded.transforms;
            if (!kept(164)) {
                ++decoded.transformsRefused;
                differences += where + "transform refused\n";
            }
        }
        for (const auto& [code, value] : want.numbers) {
            const SvgSlot* slot = svgNodeGetAttr(n, code);
            const bool present = slot != nullptr && svgNodeSlotIsSet(n, slot);
            if (value == "absent") {
                if (present)
                    differences += where + "attribute " + std::to_string(code) + " should be refused\n";
                continue;
            }
            long long number = 0;
            int unit = 0;
            std::sscanf(value.c_str(), "%lld %d", &number, &unit);
            if (!present) {
                differences += where + "attribute " + std::to_string(code) + " missing\n";
                continue;
            }
            // The low 32 bits of the slot hold the number. With bit 0 set, the low four bits are
            // the unit and the rest, left in place, is the number: 0x40003 is 262144 with unit 3.
            // With bit 0 clear the whole word is the number and the unit is 0, so 0x40000 is a
            // plain 262144.
            const auto word = static_cast<std::int32_t>(static_cast<std::uint32_t>(*slot));
            const int engineUnit = (word & 1) ? word & 0xF : 0;
            const long long engineNumber = (word & 1) ? (word & ~0xF) : word;
            // Masking off the unit bits can lower a number by up to 15, so values with a unit get
            // the wider tolerance.
            const long long tolerance = unit != 0 ? 18 : 2;
            if (engineUnit != unit || std::llabs(engineNumber - number) > tolerance)
                differences += where + "attribute " + std::to_string(code) + " is " +
                               std::to_string(engineNumber) + " unit " + std::to_string(engineUnit) +
                               ", reference " + value + "\n";
        }
    }
    if (at != expected.size()) differences += "fewer elements than the reference\n";
    return differences;
}

void checkAgainstEtree(const std::vector<std::string>& files) {
    std::set<std::string> refused;
    DecodedCounts decoded;
    const auto listing = reference(files, refused);
    int compared = 0;
    for (const std::string& file : files) {
        Engine engine;
        const SvgStatus status = engine.load(fileText(file), 3200);
        if (refused.count(file)) {
            EXPECT_NE(status, SVG_OK) << file << " loads though xml.etree refuses it";
            continue;
        }
        // ASSERT leaves the function, so a file that does not load also ends the check of those
        // after it; a tree that differs does not.
        ASSERT_EQ(status, SVG_OK) << file << ": " << engine.request().errorText;
        EXPECT_EQ(compare(engine.document(), listing.at(file), decoded), "") << file;
        ++compared;
    }
    // Without this the test would pass if the reference refused every file.
    EXPECT_GT(compared, 0);
    std::printf(
        "paths: %d without arcs (%d refused), %d with arcs (%d refused); transforms: %d (%d refused)\n",
        decoded.paths, decoded.pathsRefused, decoded.arcPaths, decoded.arcPathsRefused, decoded.transforms,
        decoded.transformsRefused);
}

TEST(SvgRealFiles, Svg11TestSuiteAgreesWithEtree) {
    const auto files = packageFiles("librsvg2-tests", "/reftests/svg1.1/", ".svg");
    if (files.empty()) GTEST_SKIP() << "librsvg2-tests is not installed (scripts/setup)";
    std::vector<std::string> tests;
    int tiny = 0;
    for (const auto& file : files) {
        if (file.find("/resources/") != std::string::npos || file.find("-ref.svg") != std::string::npos)
            continue;
        tests.push_back(file);
        if (file.size() > 6 && file.compare(file.size() - 6, 6, "-t.svg") == 0) ++tiny;
    }
    // Exact counts, so a package with other contents fails here instead of quietly testing fewer
    // files.
    EXPECT_EQ(tests.size(), 158u);
    EXPECT_EQ(tiny, 39);
    checkAgainstEtree(tests);
}

TEST(SvgRealFiles, AdwaitaSymbolicIconsAgreeWithEtree) {
    const auto files = packageFiles("adwaita-icon-theme", "/scalable", ".svg");
    if (files.empty()) GTEST_SKIP() << "adwaita-icon-theme is not installed (scripts/setup)";
    EXPECT_EQ(files.size(), 648u);
    checkAgainstEtree(files);
}

}  // namespace
}  // namespace kel::svg
