/*
 * Default callbacks of a parse: each text message goes to standard output as one line with a
 * prefix naming its channel, while node events and progress are ignored.
 */
#include "syntaxengine/CParseEngineCB.h"

#include <cstdio>

#include "syntaxengine/ParseNode.h"

namespace kel::syntaxengine {

namespace {

void writeLine(const char* prefix, const std::string& text) {
    std::fputs(prefix, stdout);
    // Written by length, so text with zero bytes inside comes out whole.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    // Flushing each line keeps it visible if the process ends abruptly later.
    std::fflush(stdout);
}

}  // namespace

bool CParseEngineCB::parseSizedElement(ParseNode& node) {
    return node.elementType() == "unknown";
}

void CParseEngineCB::notify(ParseNode& node, int event) {}

void CParseEngineCB::info(const std::string& text) {
    writeLine("CParseEngineCB::info: ", text);
}

void CParseEngineCB::warning(const std::string& text) {
    writeLine("CParseEngineCB::warning: ", text);
}

void CParseEngineCB::error(const std::string& text) {
    writeLine("CParseEngineCB::error: ", text);
}

void CParseEngineCB::diagnostics(const std::string& text) {
    writeLine("CParseEngineCB::diagnostics: ", text);
}

void CParseEngineCB::progress(int percent) {}

}  // namespace kel::syntaxengine
