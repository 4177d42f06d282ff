/*
 * Keeps a tree of named keys and typed values in memory and converts it to and from a checksummed
 * byte image. The public calls split a backslash path into names and walk the nodes down from the
 * root. Names are ordered without regard to ASCII case, so a lookup matches any casing while the
 * spelling stored first is kept. Loading checks the header, length and checksum before it reads
 * keys recursively; saving builds the payload first and puts the header in front. Invalid names
 * and corrupt stores throw RegistryError, while an absent key or value gives false, nullopt or an
 * empty list.
 */
#include "base/RegistryTree.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/AsciiCase.h"
#include "base/ByteOrder.h"
#include "base/Crc32.h"

// Store file, version 1, all integers little-endian:
//   magic "KELREG\x1A\n" (8 bytes), u32 version, u32 CRC-32 of the payload,
//   u64 payload length, then the payload: the root key.
//   key   = u32 value count, values, u32 subkey count, subkeys
//   value = u32 name length, name, u32 type (1 string, 3 binary, 4 DWORD), u32 data length, data
//   subkey = u32 name length, name, key
// The file ends with the payload. Names and strings are UTF-8 without a terminator.

namespace kel::base {

namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'K', 'E', 'L', 'R', 'E', 'G', 0x1A, '\n'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 24;
constexpr std::uint32_t kTypeString = 1;
constexpr std::uint32_t kTypeBinary = 3;
constexpr std::uint32_t kTypeDword = 4;
constexpr std::size_t kMaxKeyName = 255;
constexpr std::size_t kMaxValueName = 16383;
// Bounds the recursion when a store is read. splitPath applies the same limit, so a tree built
// through the public calls never nests deeper than read accepts: 512 names put the last key at
// depth 512.
constexpr std::size_t kMaxDepth = 512;

using CaseInsensitiveLess = AsciiCaseLess;

bool validKeyName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxKeyName && name.find('\\') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Unlike a key name, a value name may be empty and may contain a backslash.
bool validValueName(std::string_view name) {
    return name.size() <= kMaxValueName && name.find('\0') == std::string_view::npos;
}

// An empty path gives no names and so means the root. The names are views into the path, which
// must outlive them. "A\B" gives "A" and "B"; a leading, doubled or trailing backslash yields an
// empty name and throws.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> names;
    if (path.empty()) return names;
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('\\', start);
        const std::string_view name = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (!validKeyName(name) || names.size() == kMaxDepth)
            throw RegistryError(RegistryError::Kind::InvalidName,
                                "invalid registry key path: " + std::string(path));
        names.push_back(name);
        if (end == std::string_view::npos) return names;
        start = end + 1;
    }
}

void checkValueName(std::string_view name) {
    if (!validValueName(name))
        throw RegistryError(RegistryError::Kind::InvalidName, "invalid registry value name");
}

// Cursor over a byte span in which every read is bounds-checked first. The base is added only to
// offsets in error messages, so they count from the start of the file rather than of the payload.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data, std::size_t base) : m_data(data), m_base(base) {}

    std::uint32_t u32() {
        need(4);
        std::uint32_t v = 0;
        // Starts at the highest byte, so the lowest address ends up least significant: 01 02 00 00
        // gives 0x0201, or 513.
        for (int i = 3; i >= 0; --i) v = v << 8 | m_data[m_pos + i];
        m_pos += 4;
        return v;
    }
    std::span<const std::uint8_t> bytes(std::uint64_t size) {
        // The check is made on the full 64-bit size, so the narrowing casts below cannot lose
        // bits.
        need(size);
        auto out = m_data.subspan(m_pos, static_cast<std::size_t>(size));
        m_pos += static_cast<std::size_t>(size);
        return out;
    }
    std::string text(std::uint64_t size) {
        auto raw = bytes(size);
        return std::string(raw.begin(), raw.end());
    }
    std::uint64_t remaining() const { return m_data.size() - m_pos; }
    bool atEnd() const { return m_pos == m_data.size(); }
    // Reports where the cursor stands when the fault is noticed, which for a bad name is already
    // past that name.
    [[noreturn]] void corrupt(const char* what) const {
        throw RegistryError(RegistryError::Kind::Corrupt, std::string("registry store corrupt: ") + what +
                                                              " at offset " + std::to_string(m_base + m_pos));
    }

private:
    void need(std::uint64_t size) const {
        // Compares with what is left instead of adding to the position, so a huge size cannot wrap
        // around. The position never passes the end, which keeps remaining() from underflowing.
        if (size > remaining()) corrupt("truncated record");
    }

    std::span<const std::uint8_t> m_data;
    std::size_t m_base;
    std::size_t m_pos = 0;
};

void putText(std::vector<std::uint8_t>& out, std::string_view text) {
    // The length must fit 32 bits; setValue refuses larger strings, and the name limits lie far
    // below that.
    appendLe32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

// One key. It owns its subkeys, so erasing a map entry destroys the whole subtree below it. The
// sorted maps also make the order of the saved entries independent of the order of insertion.
struct RegistryTree::Node {
    std::map<std::string, RegistryValue, CaseInsensitiveLess> values;
    std::map<std::string, std::unique_ptr<Node>, CaseInsensitiveLess> subkeys;

    // Returns this node for an empty list and null at the first name that is missing.
    Node* find(std::span<const std::string_view> names) {
        Node* node = this;
        for (std::string_view name : names) {
            auto it = node->subkeys.find(name);
            if (it == node->subkeys.end()) return nullptr;
            node = it->second.get();
        }
        return node;
    }
    const Node* find(std::span<const std::string_view> names) const {
        // The cast is harmless because the other overload changes nothing, and the result becomes
        // const again on return.
        return const_cast<Node*>(this)->find(names);
    }

    // Walks like find but adds an empty node for each missing name. Existing nodes keep their
    // content and spelling.
    Node& create(std::span<const std::string_view> names) {
        Node* node = this;
        for (std::string_view name : names) {
            auto it = node->subkeys.find(name);
            if (it == node->subkeys.end())
                it = node->subkeys.emplace(std::string(name), std::make_unique<Node>()).first;
            node = it->second.get();
        }
        return *node;
    }

    // Appends this key and, by recursion, everything below it, in the layout read expects. An
    // empty key takes 8 bytes, its two zero counts; a DWORD value named "A" takes 17: 4 + 1 for
    // the name, 4 for the type, 4 for the length and 4 for the data.
    void write(std::vector<std::uint8_t>& out) const {
        appendLe32(out, static_cast<std::uint32_t>(values.size()));
        for (const auto& [name, value] : values) {
            putText(out, name);
            if (const auto* text = std::get_if<std::string>(&value)) {
                appendLe32(out, kTypeString);
                putText(out, *text);
            } else if (const auto* dword = std::get_if<std::uint32_t>(&value)) {
                appendLe32(out, kTypeDword);
                appendLe32(out, 4);
                appendLe32(out, *dword);
            } else {
                const auto& binary = std::get<std::vector<std::uint8_t>>(value);
                appendLe32(out, kTypeBinary);
                appendLe32(out, static_cast<std::uint32_t>(binary.size()));
                out.insert(out.end(), binary.begin(), binary.end());
            }
        }
        appendLe32(out, static_cast<std::uint32_t>(subkeys.size()));
        for (const auto& [name, child] : subkeys) {
            putText(out, name);
            child->write(out);
        }
    }

    // Fills an empty node from the cursor. Names are checked by the same rules as in the public
    // calls, so a loaded tree can hold no key that a path could not reach. A failure throws
    // midway, and parse then discards the partly filled tree.
    void read(Reader& in, std::size_t depth) {
        if (depth > kMaxDepth) in.corrupt("keys nested too deep");
        // Each value takes at least 12 bytes and each subkey at least 13, so a count
        // larger than what is left is rejected before anything is allocated.
        const std::uint32_t valueCount = in.u32();
        // Dividing avoids the overflow that multiplying the count could cause. With 30 bytes left,
        // at most 2 values are accepted.
        if (valueCount > in.remaining() / 12) in.corrupt("value count beyond the end");
        for (std::uint32_t i = 0; i < valueCount; ++i) {
            std::string name = in.text(in.u32());
            if (!validValueName(name)) in.corrupt("invalid value name");
            const std::uint32_t type = in.u32();
            const std::uint32_t size = in.u32();
            RegistryValue value;
            if (type == kTypeString) {
                value = in.text(size);
            } else if (type == kTypeDword) {
                if (size != 4) in.corrupt("DWORD value not 4 bytes");
                value = in.u32();
            } else if (type == kTypeBinary) {
                auto raw = in.bytes(size);
                value = std::vector<std::uint8_t>(raw.begin(), raw.end());
            } else {
                in.corrupt("unknown value type");
            }
            // Uniqueness ignores ASCII case, so "Path" and "PATH" in one key count as duplicates.
            if (!values.emplace(std::move(name), std::move(value)).second) in.corrupt("duplicate value name");
        }
        const std::uint32_t subkeyCount = in.u32();
        // The 13 bytes are a 4-byte name length, at least one name byte, as empty key names are
        // invalid, and the child's two 4-byte counts.
        if (subkeyCount > in.remaining() / 13) in.corrupt("subkey count beyond the end");
        for (std::uint32_t i = 0; i < subkeyCount; ++i) {
            std::string name = in.text(in.u32());
            if (!validKeyName(name)) in.corrupt("invalid key name");
            auto child = std::make_unique<Node>();
            child->read(in, depth + 1);
            if (!subkeys.emplace(std::move(name), std::move(child)).second) in.corrupt("duplicate key name");
        }
    }
};

RegistryTree::RegistryTree() : m_root(std::make_unique<Node>()) {}
// The special members are defined here, where Node is complete, because unique_ptr needs the full
// type to destroy it. A moved-from tree has no root and must be assigned a new one before its keys
// are used.
RegistryTree::~RegistryTree() = default;
RegistryTree::RegistryTree(RegistryTree&&) noexcept = default;
RegistryTree& RegistryTree::operator=(RegistryTree&&) noexcept = default;

RegistryTree RegistryTree::parse(std::span<const std::uint8_t> bytes) {
    // Clamped so that input shorter than a header can still be wrapped and reported; the size test
    // on the next line runs before the magic is compared.
    Reader header(bytes.first(std::min(bytes.size(), kHeaderSize)), 0);
    if (bytes.size() < kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()))
        header.corrupt("not a registry store");
    header.bytes(kMagic.size());
    if (header.u32() != kVersion) header.corrupt("unknown store version");
    const std::uint32_t crc = header.u32();
    const std::uint64_t size = std::uint64_t{header.u32()} | std::uint64_t{header.u32()} << 32;
    // Requires an exact match, so both a cut-off file and one with extra bytes are refused. The
    // subtraction cannot wrap, since shorter input has already been rejected.
    if (size != bytes.size() - kHeaderSize) header.corrupt("store length does not match the file");
    const auto payload = bytes.subspan(kHeaderSize);
    // Covers the payload only, and runs before any record is interpreted.
    if (crc32(payload) != crc) header.corrupt("checksum mismatch");

    RegistryTree tree;
    Reader in(payload, kHeaderSize);
    tree.m_root->read(in, 0);
    if (!in.atEnd()) in.corrupt("data after the root key");
    return tree;
}

// The payload comes first because its checksum and length stand ahead of it in the file. An empty
// tree gives 32 bytes: 24 of header and 8 of payload.
std::vector<std::uint8_t> RegistryTree::serialize() const {
    std::vector<std::uint8_t> payload;
    m_root->write(payload);
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    appendLe32(out, kVersion);
    appendLe32(out, crc32(payload));
    appendLe64(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

bool RegistryTree::keyExists(std::string_view key) const {
    // The temporary vector of names lives until the end of the full expression, long enough for
    // the walk. An empty path finds the root and gives true.
    return m_root->find(splitPath(key)) != nullptr;
}

void RegistryTree::createKey(std::string_view key) {
    m_root->create(splitPath(key));
}

bool RegistryTree::deleteTree(std::string_view key) {
    auto names = splitPath(key);
    if (names.empty()) {
        // The root is replaced, not removed, because the other calls dereference it
        // unconditionally.
        m_root = std::make_unique<Node>();
        return true;
    }
    // Stops one name short, since the entry has to be erased from its parent's map: for "A\B\C"
    // this finds B, and C is erased from it.
    Node* parent = m_root->find(std::span(names).first(names.size() - 1));
    if (parent == nullptr) return false;
    auto it = parent->subkeys.find(names.back());
    if (it == parent->subkeys.end()) return false;
    parent->subkeys.erase(it);
    return true;
}

// Returns a copy, so later changes to the tree do not affect it. A missing key and a missing value
// look the same to the caller.
std::optional<RegistryValue> RegistryTree::value(std::string_view key, std::string_view name) const {
    checkValueName(name);
    const Node* node = m_root->find(splitPath(key));
    if (node == nullptr) return std::nullopt;
    auto it = node->values.find(name);
    if (it == node->values.end()) return std::nullopt;
    return it->second;
}

// Creates missing keys on the way. All checks, including the path's, come before the first change,
// so a refused call leaves the tree as it was.
void RegistryTree::setValue(std::string_view key, std::string_view name, RegistryValue value) {
    checkValueName(name);
    if (const auto* text = std::get_if<std::string>(&value); text != nullptr && text->size() > 0xFFFFFFFFu)
        throw RegistryError(RegistryError::Kind::InvalidName, "registry value too large");
    if (const auto* raw = std::get_if<std::vector<std::uint8_t>>(&value);
        raw != nullptr && raw->size() > 0xFFFFFFFFu)
        throw RegistryError(RegistryError::Kind::InvalidName, "registry value too large");
    Node& node = m_root->create(splitPath(key));
    // An existing entry is assigned to, which keeps its spelling but may change its type.
    auto it = node.values.find(name);
    if (it != node.values.end())
        it->second = std::move(value);
    else
        node.values.emplace(std::string(name), std::move(value));
}

// Removes only the value; the key stays even when nothing is left in it.
bool RegistryTree::deleteValue(std::string_view key, std::string_view name) {
    checkValueName(name);
    Node* node = m_root->find(splitPath(key));
    if (node == nullptr) return false;
    auto it = node->values.find(name);
    if (it == node->values.end()) return false;
    node->values.erase(it);
    return true;
}

// A missing key and a key without subkeys both give an empty list.
std::vector<std::string> RegistryTree::subkeyNames(std::string_view key) const {
    std::vector<std::string> names;
    if (const Node* node = m_root->find(splitPath(key)))
        for (const auto& entry : node->subkeys) names.push_back(entry.first);
    return names;
}

std::vector<std::string> RegistryTree::valueNames(std::string_view key) const {
    std::vector<std::string> names;
    if (const Node* node = m_root->find(splitPath(key)))
        for (const auto& entry : node->values) names.push_back(entry.first);
    return names;
}

}  // namespace kel::base
