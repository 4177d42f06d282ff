/*
 * Compiles syntax text into a definition table, wraps input bytes as a bit source, and runs a
 * parse that applies an element's definition to a tree node. parseBitstream either makes a new
 * root from an element name and parameters or works on a node the caller already has. Both ways
 * end in ParseContext::invokeElement, which does the parsing itself.
 */
#include "syntaxengine/CParseEngine.h"

#include <stdexcept>

#include "ParseContext.h"
#include "syntaxengine/MemoryBitSource.h"

namespace kel::syntaxengine {

CParseEngine::CParseEngine() = default;
CParseEngine::~CParseEngine() = default;

void CParseEngine::setSource(const std::uint8_t* bytes, std::uint64_t length) {
    m_source = std::make_unique<MemoryBitSource>(bytes, length);
}

void CParseEngine::compile(const char* text, std::uint64_t length) {
    // No callbacks are passed, so compile messages go nowhere and the exception is the only sign
    // of failure.
    if (!compileSyntax(text, length, m_definitions, "", nullptr)) {
        throw std::runtime_error("ERROR: unable to compile AAC syntax!");
    }
}

bool parseBitstream(BitSource& source, const DefinitionTable& table, std::unique_ptr<ParseNode>& outRoot,
                    ParseNode* existingRoot, const char* rootName, const std::vector<ScalarValue>& parameters,
                    CParseEngineCB* callbacks, bool skipRootSizeCheck) {
    auto statistics = std::make_shared<PoolStatistics>();
    PoolScope scope(statistics);
    ParseContext context(source, table, callbacks);
    ParseNode* root = existingRoot;
    // A root name takes precedence over existingRoot. The new node is owned by outRoot, which also
    // stays filled when the parse fails.
    if (rootName != nullptr) {
        outRoot = ParseNode::allocate(false);
        root = outRoot.get();
        root->start = source.getPosition();
        root->size = source.getSize();
        root->parsed = false;
        root->setElementType(rootName);
        for (const ScalarValue& value : parameters) {
            // Parameters become arguments in their given order, because invokeElement binds them
            // to the definition's parameter names by position.
            auto argument = ParseNode::allocate(false);
            argument->setScalar(value);
            root->arguments().push(std::move(argument));
        }
        root->isPublic = true;
        // The new root is public itself, but what its body adds starts out non-public; an existing
        // root starts with public scope.
        context.publicScope = false;
    } else {
        if (root == nullptr) return false;
        context.publicScope = true;
    }
    context.root = root;
    source.setPosition(root->start);
    context.invokeElement(*root, skipRootSizeCheck);
    if (callbacks != nullptr) {
        const PoolCounters nodes = statistics->nodes();
        const PoolCounters values = statistics->values();
        callbacks->diagnostics("ParseNode: count=" + std::to_string(nodes.count) + ", high=" +
                               std::to_string(nodes.high) + ", total=" + std::to_string(nodes.total));
        callbacks->diagnostics("ScalarValue: count=" + std::to_string(values.count) + ", high=" +
                               std::to_string(values.high) + ", total=" + std::to_string(values.total));
    }
    // Success is read from the error flag of the root node alone.
    return !root->error;
}

}  // namespace kel::syntaxengine
