#pragma once
// A scan profile that writes what the scanner reports as text: one event a line, or the
// canonical form of the XML test suites (attributes sorted, character data and attribute
// values escaped, comments and the DOCTYPE left out).

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SvgScanner.h"

namespace kel::svg {

enum class TraceForm { Events, Canonical };

class SvgScanTrace {
public:
    explicit SvgScanTrace(TraceForm form);
    SvgScanProfile* profile() { return &m_profile; }
    const std::string& text() const { return m_text; }

    // Scans `bytes` in chunks of the given sizes (repeated; 0 means all at once) and
    // appends the final status line; with `plainPath` the scanner's fast paths are off.
    static std::string scan(const std::string& bytes, TraceForm form, const std::vector<std::size_t>& chunks,
                            std::uint32_t* finalStatus = nullptr, bool plainPath = false);
    // A trace of events up to its status code, without the failure message that follows
    // (which shows only the bytes of the failing chunk).
    static std::string withoutMessage(const std::string& trace);

private:
    static int startElement(void* user, const char* name, std::uint32_t length, std::uint8_t code);
    static int attribute(void* user, const char* name, std::uint32_t nameLength, const char* value,
                         std::uint32_t valueLength, char quote);
    static int startTagEnd(void* user);
    static int endElement(void* user, const char* name, std::uint32_t length);
    static int characters(void* user, const SvgChar* text, std::uint32_t units);
    static int processingInstruction(void* user, const char* target, std::uint32_t targetLength,
                                     const char* data, std::uint32_t dataLength);
    void escape(const std::string& utf8, bool attribute);

    TraceForm m_form;
    SvgScanProfile m_profile{};
    std::string m_text;
    std::string m_pendingText;
    std::vector<std::pair<std::string, std::string>> m_attributes;
};

}  // namespace kel::svg
