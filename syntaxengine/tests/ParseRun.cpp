#include "ParseRun.h"

namespace syntaxtest {

using kel::syntaxengine::ParseNode;

const ParseNode* Run::at(const std::string& path) const {
    const ParseNode* node = root.get();
    std::size_t i = 0;
    while (node != nullptr && i < path.size()) {
        if (path[i] == '.') {
            ++i;
            continue;
        }
        // "x[1][2]" takes this branch twice, descending one array level each time; an index into
        // anything but an array gives null.
        if (path[i] == '[') {
            const std::size_t end = path.find(']', i);
            const std::size_t index = std::stoul(path.substr(i + 1, end - i - 1));
            if (node->content() != ParseNode::Content::Array) return nullptr;
            node = node->array()->get(index);
            i = end + 1;
            continue;
        }
        std::size_t end = i;
        while (end < path.size() && path[end] != '.' && path[end] != '[') ++end;
        const std::string name = path.substr(i, end - i);
        const ParseNode* next = node->findChild(name);
        // Children are tried before members, so a name present in both resolves to the child.
        if (next == nullptr) next = node->members().find(name);
        node = next;
        i = end;
    }
    return node;
}

std::string Run::text(const std::string& path) const {
    const ParseNode* node = at(path);
    if (node == nullptr || node->content() != ParseNode::Content::Scalar) return "<none>";
    return node->scalar()->toText();
}

std::int64_t Run::integer(const std::string& path) const {
    const ParseNode* node = at(path);
    // INT64_MIN marks a missing or non-scalar node, so a failed lookup cannot pass for an ordinary
    // value such as 0.
    if (node == nullptr || node->content() != ParseNode::Content::Scalar) return INT64_MIN;
    return node->scalar()->toInteger();
}

std::unique_ptr<Run> run(const std::string& description, const std::vector<std::uint8_t>& data,
                         Callbacks callbacks, const std::vector<kel::syntaxengine::ScalarValue>& values,
                         bool skipRootSize, bool acceptSized) {
    auto result = std::make_unique<Run>();
    result->recorder.acceptSized = acceptSized;
    kel::syntaxengine::CParseEngineCB* cb = callbacks == Callbacks::Yes ? &result->recorder : nullptr;
    Recorder compileMessages;
    result->compiled = kel::syntaxengine::compileSyntax(description.data(), description.size(), result->table,
                                                        "t", &compileMessages);
    if (!result->compiled) return result;
    kel::syntaxengine::MemoryBitSource source(data.data(), data.size());
    result->ok = kel::syntaxengine::parseBitstream(source, result->table, result->root, nullptr, "m", values,
                                                   cb, skipRootSize);
    return result;
}

std::vector<std::uint8_t> bitBytes(const std::string& bits) {
    std::vector<std::uint8_t> bytes;
    int count = 0;
    for (char c : bits) {
        if (c != '0' && c != '1') continue;
        // Every eighth digit opens a new zero byte, filled from the top bit down: "110" gives the
        // single byte 0xC0.
        if (count % 8 == 0) bytes.push_back(0);
        if (c == '1') bytes.back() |= static_cast<std::uint8_t>(0x80 >> (count % 8));
        ++count;
    }
    return bytes;
}

}  // namespace syntaxtest
