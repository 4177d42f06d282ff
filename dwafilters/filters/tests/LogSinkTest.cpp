// Warnings of the libraries go to the sink a program set, else to standard error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/LogSink.h"

namespace dwatest {
namespace {

TEST(LogSink, WarningsGoToTheSinkSetAndBackToStandardErrorWhenCleared) {
    std::vector<std::string> seen;
    const kel::base::LogSink before =
        kel::base::setLogSink([&](std::string_view warning) { seen.emplace_back(warning); });
    kel::base::logWarning("decoding failed at packet 3");
    EXPECT_EQ(seen, std::vector<std::string>{"decoding failed at packet 3"});

    kel::base::setLogSink(before);
    testing::internal::CaptureStderr();
    kel::base::logWarning("to the console");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("to the console"), std::string::npos);
    EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace dwatest
