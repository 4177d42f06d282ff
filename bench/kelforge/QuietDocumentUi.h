#pragma once
// The document's user interface in the benchmarks: nothing is shown or asked. Every question
// gets one answer; a program that names itself has its error boxes printed on standard error.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "kelforgedoc/DocumentUi.h"

namespace kel::forge::bench {

class QuietDocumentUi : public doc::DocumentUi {
public:
    explicit QuietDocumentUi(doc::MessageResult answer = doc::MessageResult::No,
                             const char* program = nullptr)
        : m_answer(answer), m_program(program) {}

    doc::MessageResult messageBox(std::uint32_t, const std::string& text, doc::MessageIcon icon,
                                  doc::MessageButtons) override {
        if (m_program && icon == doc::MessageIcon::Error)
            std::fprintf(stderr, "%s: %s\n", m_program, text.c_str());
        return m_answer;
    }
    std::optional<std::string> promptSaveName(doc::SavePrompt, const std::string&) override {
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
    doc::MessageResult m_answer;
    const char* m_program;
};

}  // namespace kel::forge::bench
