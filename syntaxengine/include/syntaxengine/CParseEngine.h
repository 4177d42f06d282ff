#pragma once
// The syntax engine: a source, a compiled description, and parse runs over them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "syntaxengine/BitSource.h"
#include "syntaxengine/CParseEngineCB.h"
#include "syntaxengine/CompileSyntax.h"
#include "syntaxengine/ParseNode.h"

namespace kel::syntaxengine {

// Element calls nest at most this deep; a deeper call fails with an error.
constexpr int kMaxCallDepth = 64;

// Parse runs on this thread take the fast paths (the default), or, when plain, the simple
// ones that the fast ones are held to: a name looked up in the ancestors walks every public
// node instead of skipping the parts whose name filter lacks it, and a codeword is read one
// bit at a time instead of all its bits at once.
void setPlainPaths(bool plain);

class CParseEngine {
public:
    CParseEngine();
    virtual ~CParseEngine();

    // A memory source over a copy of the bytes; replaces the previous source.
    void setSource(const std::uint8_t* bytes, std::uint64_t length);
    BitSource* source() const { return m_source.get(); }
    // Compiles into the engine's table without messages; throws std::runtime_error
    // "ERROR: unable to compile AAC syntax!" on failure.
    void compile(const char* text, std::uint64_t length);
    DefinitionTable& definitions() { return m_definitions; }
    const DefinitionTable& definitions() const { return m_definitions; }

private:
    std::unique_ptr<BitSource> m_source;
    DefinitionTable m_definitions;
};

// Runs the element rootName over the source from its position, or re-runs an existing root
// when rootName is null. The root reaches outRoot as soon as it exists, also when the run
// fails. True when the root carries no error flag. Pool figures are those of this run.
bool parseBitstream(BitSource& source, const DefinitionTable& table, std::unique_ptr<ParseNode>& outRoot,
                    ParseNode* existingRoot, const char* rootName, const std::vector<ScalarValue>& parameters,
                    CParseEngineCB* callbacks, bool skipRootSizeCheck);

}  // namespace kel::syntaxengine
