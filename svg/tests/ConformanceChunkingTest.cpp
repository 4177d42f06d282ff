// The scanner over the XML conformance suite cut into pieces: the events and status of every
// file are those of the whole.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ConformanceSuite.h"
#include "SvgScanTrace.h"
#include "testsupport/Sampled.h"

namespace kel::svg {
namespace {

using namespace kel::svg::test;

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
