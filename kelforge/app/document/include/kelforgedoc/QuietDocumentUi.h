#pragma once
// A user interface that shows and asks nothing: every message box gets one answer, every file
// prompt is cancelled, the wait cursor, the log and the recent-file list are ignored. Headless
// runs use it as it is (a program that names itself has its error boxes printed on standard
// error); tests derive from it and script only what they look at.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "kelforgedoc/DocumentUi.h"

namespace kel::forge::doc {

class QuietDocumentUi : public DocumentUi {
public:
    explicit QuietDocumentUi(MessageResult answer = MessageResult::No, const char* program = nullptr)
        : m_answer(answer), m_program(program) {}

    MessageResult messageBox(std::uint32_t, const std::string& text, MessageIcon icon,
                             MessageButtons) override {
        if (m_program && icon == MessageIcon::Error)
            std::fprintf(stderr, "%s: %s\n", m_program, text.c_str());
        return m_answer;
    }
    std::optional<std::string> promptSaveName(SavePrompt, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> promptOpenName(std::uint32_t, const std::string&) override {
        return std::nullopt;
    }
    void setWaitCursor(bool) override {}
    void appendLog(std::uint32_t, const std::string&) override {}
    void clearLog() override {}
    void addToRecentFiles(const std::string&) override {}

private:
    MessageResult m_answer;
    const char* m_program;
};

}  // namespace kel::forge::doc
