/*
 * Decides whether the first ADTS frame of a buffer carries SBR data. init cuts out that frame and
 * sets up a bit source; findSbr parses it with the compiled AAC description and follows the tree
 * from raw_data_block through fill_element to the extension payloads. init has to succeed before
 * findSbr, which throws without a source. The compiled description is shared by all checkers.
 */
#include "syntaxengine/AacSbrChecker.h"

#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "syntaxengine/AacSyntax.h"
#include "syntaxengine/AdtsFileReader.h"
#include "syntaxengine/CParseEngine.h"
#include "syntaxengine/MemoryBitSource.h"
#include "syntaxengine/PoolStatistics.h"

namespace kel::syntaxengine {

namespace {

constexpr std::int32_t kExtSbrData = 13;
constexpr std::int32_t kExtSbrDataCrc = 14;

// Null and unnamed children are passed over. With mustBeArray, a child of the right name but other
// content does not end the search, so callers may use array() on the result unchecked. The node
// still belongs to the tree.
const ParseNode* firstChild(const ParseNode& node, std::string_view name, bool mustBeArray) {
    for (const auto& child : node.children()) {
        if (!child || !child->hasName() || child->name() != name) continue;
        if (mustBeArray && child->content() != ParseNode::Content::Array) continue;
        return child.get();
    }
    return nullptr;
}

bool hasSbrPayload(const ParseNode& fillElements) {
    if (fillElements.content() != ParseNode::Content::Array) return false;
    for (const auto& fill : *fillElements.array()) {
        if (!fill) continue;
        const ParseNode* payloads = firstChild(*fill, "extension_payload", true);
        if (payloads == nullptr) continue;
        for (const auto& payload : *payloads->array()) {
            if (!payload) continue;
            const ParseNode* type = firstChild(*payload, "extension_type", false);
            // The content check has to come before scalar() is used; a payload without a scalar
            // type is skipped, not an error.
            if (type == nullptr || type->content() != ParseNode::Content::Scalar) continue;
            const std::int32_t value = type->scalar()->toInteger();
            if (value == kExtSbrData || value == kExtSbrDataCrc) return true;
        }
    }
    return false;
}

}  // namespace

const DefinitionTable& AacSbrChecker::syntax() {
    // Compiling takes about a tenth of a second, far more than the check of one frame.
    static const std::unique_ptr<const DefinitionTable> table =
        []() -> std::unique_ptr<const DefinitionTable> {
        // The compiled values count in the process-wide pool figures, not in those of a
        // parse that happens to be running on this thread.
        const PoolScope processWide(nullptr);
        auto compiled = std::make_unique<DefinitionTable>();
        const std::string_view text = aacSyntaxText();
        if (!compileSyntax(text.data(), text.size(), *compiled, "", nullptr)) return nullptr;
        return compiled;
    }();
    // A failed compile leaves a null table in the static, so later calls throw again without
    // compiling again.
    if (!table) throw std::runtime_error("ERROR: unable to compile AAC syntax!");
    return *table;
}

void AacSbrChecker::init(const std::uint8_t* bytes, std::uint64_t length) {
    AdtsFrame frame;
    if (bytes == nullptr ||
        !AdtsFileReader::readFirstFrame({bytes, static_cast<std::size_t>(length)}, frame)) {
        throw std::runtime_error("Error: Invalid AAC-ADTS file.");
    }
    // Compiles now, so that a broken description is reported by init and not first by findSbr.
    syntax();
    m_source = std::make_unique<MemoryBitSource>(frame.bytes.data(), frame.bytes.size());
}

bool AacSbrChecker::findSbr() {
    if (!m_source) throw std::runtime_error("ERROR: unable to parse AAC bitstream!");
    // Rewinding lets findSbr be called again on the same source.
    m_source->setPosition(0);
    std::unique_ptr<ParseNode> root;
    if (!parseBitstream(*m_source, syntax(), root, nullptr, "adts_frame", {}, nullptr, false)) {
        throw std::runtime_error("ERROR: unable to parse AAC bitstream!");
    }
    const ParseNode* block = firstChild(*root, "raw_data_block", false);
    if (block == nullptr) throw std::runtime_error("ERROR: unable to find AAC frame raw_data_block!");
    // Unlike raw_data_block, a missing fill_element is no error: it means no SBR.
    const ParseNode* fill = firstChild(*block, "fill_element", false);
    return fill != nullptr && hasSbrPayload(*fill);
}

}  // namespace kel::syntaxengine
