/*
 * Builds syntax nodes and takes down a chain of siblings in a loop, so a long list does not
 * recurse once per node.
 */
#include "syntaxengine/SyntaxNode.h"

#include "syntaxengine/ParseNode.h"

namespace kel::syntaxengine {

SubelementSpec::SubelementSpec() = default;
SubelementSpec::~SubelementSpec() = default;

SyntaxNode::SyntaxNode(SyntaxKind kind, std::shared_ptr<const std::string> source, int line)
    : kind(kind), line(line), m_source(std::move(source)) {}

SyntaxNode::~SyntaxNode() {
    // Each step detaches the successor before the old node dies, so that node's destructor finds
    // next empty.
    std::unique_ptr<SyntaxNode> rest = std::move(next);
    while (rest) rest = std::move(rest->next);
}

}  // namespace kel::syntaxengine
