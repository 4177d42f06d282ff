#pragma once
// Runs a Vantil description over bytes for the parse tests and keeps what the callbacks heard.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "syntaxengine/CParseEngine.h"
#include "syntaxengine/CParseEngineCB.h"
#include "syntaxengine/CompileSyntax.h"
#include "syntaxengine/MemoryBitSource.h"

namespace syntaxtest {

class Recorder : public kel::syntaxengine::CParseEngineCB {
public:
    bool acceptSized = true;
    std::vector<std::string> infos, warnings, errors, diagnosticLines;
    std::vector<int> percents;
    std::vector<std::pair<std::string, int>> events;

    bool parseSizedElement(kel::syntaxengine::ParseNode& node) override { return acceptSized; }
    void notify(kel::syntaxengine::ParseNode& node, int event) override {
        events.emplace_back(node.hasName() ? node.name() : node.elementType(), event);
    }
    void info(const std::string& text) override { infos.push_back(text); }
    void warning(const std::string& text) override { warnings.push_back(text); }
    void error(const std::string& text) override { errors.push_back(text); }
    void diagnostics(const std::string& text) override { diagnosticLines.push_back(text); }
    void progress(int percent) override { percents.push_back(percent); }
};

struct Run {
    bool compiled = false;
    bool ok = false;
    std::unique_ptr<kel::syntaxengine::ParseNode> root;
    Recorder recorder;
    kel::syntaxengine::DefinitionTable table;

    // The node at a path of names and indexes below the root ("x[1][2]", "a.b"), or null.
    const kel::syntaxengine::ParseNode* at(const std::string& path) const;
    // The scalar at a path as text, or "<none>".
    std::string text(const std::string& path) const;
    std::int64_t integer(const std::string& path) const;
};

enum class Callbacks { Yes, No };

std::unique_ptr<Run> run(const std::string& description, const std::vector<std::uint8_t>& data,
                         Callbacks callbacks = Callbacks::Yes,
                         const std::vector<kel::syntaxengine::ScalarValue>& values = {},
                         bool skipRootSize = true, bool acceptSized = true);

// Bytes from a string of 0 and 1 (other characters ignored), padded with 0 bits.
std::vector<std::uint8_t> bitBytes(const std::string& bits);

}  // namespace syntaxtest
