#pragma once
// What kelstage's tests share: a Qt application, a private folder per test with its own
// registry store holding the stand-in control, data folder and put log, and readers of
// what the stand-in recorded.

#include <QApplication>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Registry.h"

namespace stagetest {

namespace fs = std::filesystem;

// One QApplication for the whole binary, made before the first test and gone after the last.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "kelstage-test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};
inline ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline std::vector<std::string> readLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The put lines of the stand-in's log ("dispid type value").
inline std::vector<std::string> putLines(const fs::path& log) {
    std::vector<std::string> puts;
    for (const std::string& line : readLines(log))
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') puts.push_back(line);
    return puts;
}

// A private folder with registry, data folder and log; the environment points at them
// while it lives.
class StageFolder {
public:
    StageFolder() {
        std::string pattern = (fs::temp_directory_path() / "kelstage-test-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        fs::create_directories(dataHome());
        kel::base::Registry::open(registry())
            ->setValue("CLSID\\{5FF4304D-BDCD-4321-B821-9353B845B759}\\InprocServer32", "",
                       std::string(KELSTAGE_STANDIN));
        ::setenv("KEL_REGISTRY", registry().c_str(), 1);
        ::setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
        ::setenv("KELSTAGE_STANDIN_LOG", log().c_str(), 1);
    }
    ~StageFolder() {
        ::unsetenv("KELSTAGE_STANDIN_LOG");
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    const fs::path& root() const { return m_root; }
    fs::path registry() const { return m_root / "registry"; }
    fs::path dataHome() const { return m_root / "data"; }
    fs::path log() const { return m_root / "puts.log"; }

private:
    fs::path m_root;
};

}  // namespace stagetest
