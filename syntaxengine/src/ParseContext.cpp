/*
 * Runs compiled definitions over a bit source and builds the tree of parse nodes. invokeElement is
 * the centre: it finds a node's definition, binds arguments as members, runs the body, then
 * settles size and patterns. findOrAddSubelement gives a field its place below the current node,
 * and resolveReference looks names up from that node outwards. These methods share the current
 * node, statement, call depth and public scope, which invokeElement puts back before it returns.
 * Plain paths replace the faster lookups by interned name with lookups by text.
 */
#include "ParseContext.h"

#include "syntaxengine/CParseEngine.h"

#include <cinttypes>
#include <cstdio>

namespace kel::syntaxengine {

namespace {
// Kept per thread, so switching one thread leaves parses on others alone. When set, the name
// filters, the definition cache and the binding of arguments by move are bypassed.
thread_local bool t_plainPaths = false;
}  // namespace

void setPlainPaths(bool plain) {
    t_plainPaths = plain;
}

bool plainPaths() {
    return t_plainPaths;
}

ParseContext::ParseContext(BitSource& source, const DefinitionTable& table, CParseEngineCB* callbacks)
    : m_source(source), m_table(table), m_callbacks(callbacks) {}

ParseNode* ParseContext::findMember(const ParseNode& node, const Name& name) {
    return t_plainPaths ? node.members().find(name.text()) : node.members().findKey(name);
}

ParseNode* ParseContext::findChild(const ParseNode& node, const Name& name) {
    return t_plainPaths ? node.findChild(name.text()) : node.findChildKey(name);
}

std::unique_ptr<ParseNode> ParseContext::scalarNode(ScalarValue value) const {
    auto node = newNode();
    node->setScalar(std::move(value));
    return node;
}

void ParseContext::report(const ParseNode* node, bool isError, const std::string& text) {
    // Returns before the path is built, which saves that work when nobody listens. The error flag
    // is left to the callers, so failures count without callbacks too.
    if (m_callbacks == nullptr) return;
    const std::string message = getElementPath(node) + ": " + text;
    if (isError) {
        m_callbacks->error(message);
    } else {
        m_callbacks->warning(message);
    }
}

void ParseContext::error(const std::string& text) {
    if (m_current != nullptr) m_current->error = true;
    report(m_current, true, text);
}

void ParseContext::warning(const std::string& text) {
    report(m_current, false, text);
}

// Collects the nodes up to the root, which is not written itself, and prints them in reverse.
// Entry 2 of array a with a child b gives ".a[2].b"; a node without a name shows its element type
// in parentheses.
std::string ParseContext::getElementPath(const ParseNode* node, bool withLocation) const {
    std::vector<const ParseNode*> chain;
    for (const ParseNode* n = node; n != nullptr && n != root; n = n->parent) chain.push_back(n);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const ParseNode* n = *it;
        if (n->parent != nullptr && n->parent->content() == ParseNode::Content::Array) {
            path += "[" + std::to_string(n->index) + "]";
        } else if (n->hasName()) {
            path += "." + n->name();
        } else {
            path += ".(" + n->elementType() + ")";
        }
    }
    // The chain is empty for the root itself and for a null node.
    if (path.empty()) path = ".";
    if (withLocation && m_statement != nullptr) {
        path += " (" + m_statement->sourceName() + ", " + std::to_string(m_statement->line) + ")";
    }
    return path;
}

const SyntaxNode* ParseContext::findDefinition(const Name& type) {
    if (t_plainPaths) return m_table.find(type.text());
    // Each element type is looked up in the table once a run.
    auto [it, added] = m_definitions.try_emplace(type.id(), nullptr);
    // A missing definition is remembered as null too, so a definition added to the table during a
    // run would go unseen for a type already asked for.
    if (added) it->second = m_table.find(type.text());
    return it->second;
}

// Gives the end position of the innermost enclosing node whose size is known, or 0 if there is
// none. A size of 0 means not yet known, so the search moves on to the parent: a node at 40 with
// size 100 gives 140. Array nodes are passed over.
std::uint64_t ParseContext::getBoundary() const {
    for (const ParseNode* n = m_current; n != nullptr; n = n->parent) {
        if (n->size != 0 && n->content() != ParseNode::Content::Array) return n->start + n->size;
    }
    return 0;
}

void ParseContext::invokeElement(ParseNode& node, bool skipSizeCheck) {
    ParseNode* previous = m_current;
    const SyntaxNode* statement = m_statement;
    // Made current before anything can fail, so that errors mark this node. Each early return
    // below has to restore the previous one.
    m_current = &node;
    const SyntaxNode* definition = findDefinition(node.elementTypeKey());
    if (definition == nullptr) {
        error("Undefined element '" + node.elementType() + "' referenced");
        m_current = previous;
        return;
    }
    // Stops an element that calls itself without end before the native stack runs out.
    if (m_callDepth >= kMaxCallDepth) {
        error("element calls nested deeper than " + std::to_string(kMaxCallDepth));
        m_current = previous;
        return;
    }
    if (!definition->parameters.empty()) {
        const auto& parameters = definition->parameterNames;
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const ParseNode* argument = node.arguments().get(i);
            // The first missing argument ends the binding: with three parameters and one argument,
            // only the second is warned about, and the third stays unbound as well.
            if (argument == nullptr || argument->content() == ParseNode::Content::Empty) {
                warning("no value given for parameter '" + parameters[i].text() + "'");
                break;
            }
            // A node without children binds as it is (a copy would be the same node); one with
            // children is copied, which turns them into members.
            std::unique_ptr<ParseNode> bound;
            if (!t_plainPaths && argument->children().empty() && argument->loopFrames().empty()) {
                // The move leaves a null slot but not a shorter array, so the count of extra
                // arguments below still comes out right.
                bound = std::move(*node.arguments().at(i));
            } else {
                bound = argument->copy();
            }
            bound->setName(parameters[i]);
            bound->parent = &node;
            node.addMember(parameters[i], std::move(bound));
        }
        if (node.arguments().size() > parameters.size()) {
            warning(std::to_string(node.arguments().size() - parameters.size()) +
                    " extra parameters ignored");
        }
    }
    // Sent after binding, so the callback sees the parameters, and before lsbFirst is read, so a
    // change it makes to that flag takes effect.
    if (m_callbacks != nullptr) m_callbacks->notify(node, ElementStarting);

    // The body may change the public scope for its own fields; the caller gets its value back
    // afterwards.
    const bool scope = publicScope;
    m_lsbFirst = node.lsbFirst;
    ++m_callDepth;
    // Operand 0 is the head of the body's statement list, as stored by addDefinition.
    if (!definition->operands.empty()) executeStatements(definition->operands[0].get());
    --m_callDepth;
    publicScope = scope;
    // Put back before checkPatterns runs, so that a location in its messages names the calling
    // statement and not the last one of the body.
    m_statement = statement;

    const std::uint64_t position = m_source.getPosition();
    // The body may have moved the source to before the element's start; that counts as 0 instead
    // of wrapping to a huge number.
    const std::uint64_t consumed = position >= node.start ? position - node.start : 0;
    // A mismatch is a warning and leaves the error flag alone. With a size of 64 and 60 bits
    // consumed it is reported; a node that already failed is not reported again.
    if (!node.error && m_callbacks != nullptr && node.size != 0 && node.size != consumed && !skipSizeCheck) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "size mismatch for element (actual %" PRIu64 " != %" PRIu64 " expected)", consumed,
                      node.size);
        m_callbacks->warning(getElementPath(&node, false) + ": " + text);
    }
    // Filled in only after the comparison above, and before ElementFinished, so the callback sees
    // the final size. Until then getBoundary treats the size as unknown.
    if (node.size == 0) node.size = consumed;
    node.parsed = true;
    m_current = previous;
    if (m_callbacks != nullptr) m_callbacks->notify(node, ElementFinished);
    checkPatterns(node);
}

// Returns a fresh node for a field of the current element, or null after an error. Each loop
// around the field adds one array level: with frames 2 and 0, the field x is placed at x[2][0].
// Asking again with the same frames finds that node in place and reports a duplicate.
ParseNode* ParseContext::findOrAddSubelement(const Name& name) {
    ParseNode* element = m_current;
    ParseNode* node = findChild(*element, name);
    bool isNew = false;
    if (node == nullptr) {
        auto child = newNode();
        child->setName(name);
        child->isPublic = publicScope;
        child->parent = element;
        node = child.get();
        element->addChild(std::move(child));
        isNew = true;
    }
    const ParseNode::LoopFrames& frames = element->loopFrames();
    for (std::uint64_t iteration : frames) {
        // A node that already has other content, such as a value read before the loop, cannot turn
        // into an array, so it ends up as a duplicate.
        if (node->content() != ParseNode::Content::Empty && node->content() != ParseNode::Content::Array) {
            isNew = false;
            break;
        }
        PtrArray<ParseNode>& entries =
            node->content() == ParseNode::Content::Array ? node->ownArray() : node->makeArray();
        // Reset at each level, because only the innermost entry decides whether the place is new.
        isNew = false;
        // Checked before the filling loop, which would otherwise create nodes up to any iteration
        // number.
        if (iteration >= PtrArray<ParseNode>::kMaxGrowIndex) {
            error("index out of range");
            return nullptr;
        }
        // Iterations that skipped the field get empty nodes, so that entry i belongs to iteration
        // i.
        while (entries.size() <= iteration) {
            auto entry = newNode();
            entry->parent = node;
            entry->index = entries.size();
            entry->isPublic = node->isPublic;
            entries.push(std::move(entry));
            isNew = true;
        }
        std::unique_ptr<ParseNode>* slot = entries.at(iteration);
        // An array may hold null slots between its entries; one of those is filled now and counts
        // as new.
        if (!*slot) {
            auto entry = newNode();
            entry->parent = node;
            entry->index = iteration;
            entry->isPublic = node->isPublic;
            *slot = std::move(entry);
            isNew = true;
        }
        node = slot->get();
    }
    if (isNew) return node;
    error("duplicate subelement");
    return nullptr;
}

// Searches depth first: the node's own members, then its children, then the public children's
// subtrees. isChild is written only on a match and tells a subelement from a member. Past the
// depth limit the search gives up as if nothing were there.
ParseNode* ParseContext::searchPublic(ParseNode* node, const Name& name, ParseNode::NameBit bit,
                                      const ParseNode* exclude, bool& isChild, int depth) const {
    if (depth > kMaxCallDepth * 4) return nullptr;
    // Nothing public of that name was added here or below a public child: the walk would find
    // nothing.
    if (!t_plainPaths && !node->mayReachName(bit)) return nullptr;
    // A member that is not public does not end the search; a public child of the same name can
    // still match.
    if (ParseNode* member = findMember(*node, name); member != nullptr && member->isPublic) {
        isChild = false;
        return member;
    }
    if (ParseNode* child = findChild(*node, name); child != nullptr && child->isPublic) {
        isChild = true;
        return child;
    }
    for (const auto& child : node->children()) {
        // The excluded node is where the lookup began, and resolveReference has already looked
        // there.
        if (!child || child.get() == exclude || !child->isPublic) continue;
        if (ParseNode* found = searchPublic(child.get(), name, bit, exclude, isChild, depth + 1))
            return found;
    }
    return nullptr;
}

ParseNode* ParseContext::searchAncestors(ParseNode* start, const Name& name, bool& isChild) const {
    const ParseNode::NameBit bit = ParseNode::nameBit(name);
    // Goes from the nearest ancestor outwards, so the closest public match wins. A filter miss
    // rules out one ancestor only, not those above it.
    for (ParseNode* ancestor = start->parent; ancestor != nullptr; ancestor = ancestor->parent) {
        if (!t_plainPaths && !ancestor->mayReachName(bit)) continue;
        if (ParseNode* found = searchPublic(ancestor, name, bit, start, isChild, 0)) return found;
    }
    return nullptr;
}

// Follows the segments of a reference from the current node and returns the node reached, or null
// after an error. With create set it serves as a target for writing: missing members and entries
// are added on the way. An existing name in an ancestor is still preferred, so writing to it
// changes that node and adds no local one.
ParseNode* ParseContext::resolveReference(const SyntaxNode& reference, bool create) {
    if (reference.kind != SyntaxKind::Reference || reference.operands.empty()) {
        error("not a valid expression");
        return nullptr;
    }
    ParseNode* node = m_current;
    const SyntaxNode* segment = reference.operands[0].get();
    // A leading segment without text makes the path start at the root instead of the current node.
    if (!segment->hasText) {
        node = root;
        segment = segment->next.get();
    }
    bool first = true;
    for (; segment != nullptr; segment = segment->next.get(), first = false) {
        const Name& name = segment->name;
        bool isChild = false;
        bool created = false;
        // Most names read in an element live in an ancestor: the name filter rules out a
        // node that holds nothing of the name before its members and children are searched.
        ParseNode* found = nullptr;
        if (t_plainPaths || node->mayHoldName(ParseNode::nameBit(name))) {
            found = findMember(*node, name);
            if (found == nullptr) {
                found = findChild(*node, name);
                isChild = found != nullptr;
            }
        }
        // Only the first segment may be found further out; later ones must be held by the node
        // reached so far. Unlike a match in an ancestor, one in the node itself need not be
        // public.
        if (found == nullptr && first) found = searchAncestors(node, name, isChild);
        if (found == nullptr) {
            if (!create) {
                error("unknown variable '" + name.text() + "' referenced");
                return nullptr;
            }
            // In a missing path a.b both steps end up here, first a in the current node and then b
            // in the new a.
            auto member = newNode();
            member->setName(name);
            member->isPublic = publicScope;
            member->parent = node;
            found = node->addMember(name, std::move(member));
            created = true;
        }
        for (const auto& indexExpression : segment->operands) {
            // Index expressions are evaluated in the context of the current node, not of the node
            // being indexed.
            const auto index = evaluateExpression(indexExpression.get());
            if (failed()) return nullptr;
            if (index.content() != ParseNode::Content::Scalar || !index.scalar()->isInteger()) {
                error("integer expected for reference qualifier");
                return nullptr;
            }
            const ScalarValue& key = *index.scalar();
            const std::int32_t position = key.toInteger();
            auto missing = [&] {
                error("unknown variable '" + (found->hasName() ? found->name() : std::string("(array)")) +
                      "[" + key.toText() + "]' referenced");
            };
            auto fresh = [&](ParseNode* parent, std::uint64_t at) {
                auto entry = newNode();
                entry->parent = parent;
                entry->index = at;
                entry->isPublic = publicScope;
                return entry;
            };
            // A node just made has no content yet, so the key picks its kind: a nonzero length
            // makes a table, otherwise an array indexed by position. created stays set for further
            // indexes, so an unknown x[1][2] becomes an array within an array.
            if (created) {
                if (key.length() != 0) {
                    ValueTable& table = found->content() == ParseNode::Content::Table ? found->ownTable()
                                                                                      : found->makeTable();
                    ParseNode* entry = table.insert(key, fresh(found, 0));
                    // When insert hands back no entry, the one stored under that key is used.
                    if (entry == nullptr) entry = table.find(key);
                    found = entry;
                } else {
                    if (position < 0) {
                        error("index out of range");
                        return nullptr;
                    }
                    PtrArray<ParseNode>& entries = found->content() == ParseNode::Content::Array
                                                       ? found->ownArray()
                                                       : found->makeArray();
                    auto* slot = entries.at(static_cast<std::uint64_t>(position));
                    if (slot == nullptr) {
                        error("index out of range");
                        return nullptr;
                    }
                    *slot = fresh(found, static_cast<std::uint64_t>(position));
                    found = slot->get();
                }
                continue;
            }
            if (found->content() == ParseNode::Content::Array) {
                // Tested before the cast to unsigned, which would turn -1 into a huge index.
                if (position < 0) {
                    error("index out of range");
                    return nullptr;
                }
                const auto at = static_cast<std::uint64_t>(position);
                ParseNode* entry = found->array()->get(static_cast<std::size_t>(at));
                if (entry == nullptr) {
                    if (!create) {
                        missing();
                        return nullptr;
                    }
                    std::unique_ptr<ParseNode>* slot = found->ownArray().at(at);
                    if (slot == nullptr) {
                        error("index out of range");
                        return nullptr;
                    }
                    *slot = fresh(found, at);
                    entry = slot->get();
                    // The new entry is empty, so the next index has to take the creating branch
                    // above.
                    created = true;
                } else if (create) {
                    // The first lookup went through array(); an entry meant for writing is fetched
                    // again through ownArray().
                    entry = found->ownArray().get(static_cast<std::size_t>(at));
                }
                found = entry;
            } else if (found->content() == ParseNode::Content::Table) {
                ParseNode* entry = create ? found->ownTable().find(key) : found->table()->find(key);
                if (entry == nullptr) {
                    if (!create) {
                        missing();
                        return nullptr;
                    }
                    entry = found->ownTable().insert(key, fresh(found, 0));
                    created = true;
                }
                found = entry;
            } else {
                // Neither a single value nor a node with plain subelements can be indexed, even
                // when create is set.
                error("unexpected reference qualifier");
                return nullptr;
            }
        }
        // A subelement read inside a loop without an index means the entry of the current
        // iteration: in iteration 2, x stands for x[2]. Members and targets for writing are taken
        // as they are.
        if (segment->operands.empty() && isChild && !create) {
            for (std::uint64_t iteration : m_current->loopFrames()) {
                // A subelement can have fewer array levels than there are loops, for instance when
                // it was read before the inner one; the rest of the frames then do not apply.
                if (found->content() != ParseNode::Content::Array) break;
                ParseNode* entry = found->array()->get(static_cast<std::size_t>(iteration));
                if (entry == nullptr) {
                    error("no value for subelement at this index");
                    return nullptr;
                }
                found = entry;
            }
        }
        node = found;
    }
    return node;
}

// Compares a finished node's value with its expectations. A mismatch on an enforced node sets its
// error flag and is reported as an error; otherwise it is a warning and the next expectation is
// still tried.
void ParseContext::checkPatterns(ParseNode& node) {
    if (node.expectations().empty()) return;
    if (node.content() != ParseNode::Content::Scalar) {
        if (node.enforced) node.error = true;
        report(&node, node.enforced, "no value to pattern check");
        return;
    }
    for (const ParseNode::Expectation& expectation : node.expectations()) {
        // Ends the loop after an enforced mismatch, and skips it altogether when the node had
        // already failed.
        if (node.error) break;
        if (!expectation.operand) break;
        const auto result = applyOperator(expectation.op, node.scalar(), expectation.operand->scalar(), true);
        // An operator that failed or gave no single value ends the check without a mismatch
        // message.
        if (failed() || result.content() != ParseNode::Content::Scalar) break;
        if (!result.scalar()->toBool()) {
            if (node.enforced) node.error = true;
            report(&node, node.enforced, "pattern mismatch");
        }
    }
}

}  // namespace kel::syntaxengine
