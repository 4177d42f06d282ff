#pragma once
// What a field statement says beyond its name and size: type, arguments, filter, expectation
// clauses and attributes.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "syntaxengine/Name.h"

namespace kel::syntaxengine {

class SyntaxNode;

struct SubelementSpec {
    SubelementSpec();
    ~SubelementSpec();

    std::string typeName;  // reader or element name
    std::vector<std::unique_ptr<SyntaxNode>> arguments;
    bool hasFilter = false;
    std::string filterName;
    std::vector<std::unique_ptr<SyntaxNode>> filterArguments;
    std::vector<std::unique_ptr<SyntaxNode>> clauses;  // the first carries the enforce flag
    std::vector<std::pair<std::string, std::unique_ptr<SyntaxNode>>> attributes;
    // typeName and the attributes' names interned (set when the description is compiled)
    Name type;
    std::vector<Name> attributeNames;
};

}  // namespace kel::syntaxengine
