#pragma once
// What the shell's widget tests share: a QApplication for the program, a private home and
// configuration folder per test, a scripted DocumentUi and a view that records what reaches it.

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kelforgedoc/Document.h"
#include "kelforgedoc/DocumentUi.h"
#include "kelforgedoc/SettingsProfile.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace kel::forge::shell::test {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "kelforgeshell-test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

// One QApplication for the whole program, whichever of its files are linked.
inline ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Each test has its own HOME, XDG_CONFIG_HOME and XDG_DATA_HOME, so that no setting and no
// desktop registration leaks between tests or out of them.
class PrivateHome : public ::testing::Test {
protected:
    PrivateHome()
        : m_home("kelforgeshell"),
          m_homeEnv("HOME", m_home.path().string()),
          m_configEnv("XDG_CONFIG_HOME", (m_home.path() / "config").string()),
          m_dataEnv("XDG_DATA_HOME", (m_home.path() / "data").string()) {}

    const std::filesystem::path& home() const { return m_home.path(); }
    doc::SettingsProfile profile() const { return doc::SettingsProfile(); }

private:
    testsupport::ScratchDir m_home;
    testsupport::ScopedEnv m_homeEnv;
    testsupport::ScopedEnv m_configEnv;
    testsupport::ScopedEnv m_dataEnv;
};

class ScriptedUi : public doc::DocumentUi {
public:
    doc::MessageResult messageBox(std::uint32_t id, const std::string& text, doc::MessageIcon,
                                  doc::MessageButtons) override {
        messages.push_back(id);
        texts.push_back(text);
        if (answers.empty()) return doc::MessageResult::Ok;
        const doc::MessageResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<std::string> promptSaveName(doc::SavePrompt, const std::string& proposal) override {
        proposals.push_back(proposal);
        return saveName;
    }
    std::optional<std::string> promptOpenName(std::uint32_t, const std::string&) override {
        return std::nullopt;
    }
    void setWaitCursor(bool) override {}
    void appendLog(std::uint32_t, const std::string& text) override { log.push_back(text); }
    void clearLog() override {}
    void addToRecentFiles(const std::string& path) override { recent.push_back(path); }

    std::vector<std::uint32_t> messages;
    std::vector<std::string> texts;
    std::deque<doc::MessageResult> answers;
    std::vector<std::string> log;
    std::vector<std::string> recent;
    std::vector<std::string> proposals;   // of the save prompts
    std::optional<std::string> saveName;  // what the save prompts answer
};

// A frame's view that records the hints and commands it gets; it takes the commands listed
// in handles.
class RecordingView : public QWidget, public doc::View {
public:
    void onUpdate(doc::View*, doc::HintCode code, doc::KelHint*) override { hints.push_back(code); }
    bool onCommand(std::uint32_t id) override {
        commands.push_back(id);
        return std::find(handles.begin(), handles.end(), id) != handles.end();
    }
    bool onUpdateCommand(std::uint32_t id, doc::CommandState& state) override {
        if (std::find(handles.begin(), handles.end(), id) == handles.end()) return false;
        state.enabled = true;
        return true;
    }

    std::vector<doc::HintCode> hints;
    std::vector<std::uint32_t> commands;
    std::vector<std::uint32_t> handles;
};

}  // namespace kel::forge::shell::test
