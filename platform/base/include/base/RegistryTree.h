#pragma once
// The registry's contents in memory: a tree of keys, each with named values and an
// optional default (unnamed, "") value. Key paths are names joined by '\'; the empty
// path is the root. Names match without regard to ASCII case and keep the case they
// were created with. Also the store's file format (see RegistryTree.cpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kel::base {

// String (UTF-8), DWORD or binary.
using RegistryValue = std::variant<std::string, std::uint32_t, std::vector<std::uint8_t>>;

class RegistryError : public std::runtime_error {
public:
    // Untrusted: the store or its folder belongs to another user or may be written by
    // group or others, so it is not read.
    enum class Kind { Corrupt, Io, InvalidName, Untrusted };
    RegistryError(Kind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class RegistryTree {
public:
    RegistryTree();
    ~RegistryTree();
    RegistryTree(RegistryTree&&) noexcept;
    RegistryTree& operator=(RegistryTree&&) noexcept;

    // Decodes a store file; throws RegistryError::Kind::Corrupt with the offset of the fault.
    static RegistryTree parse(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> serialize() const;

    // Paths and names are checked: a key name is 1-255 bytes without '\' or NUL, a
    // value name at most 16383 bytes without NUL; RegistryError::Kind::InvalidName else.
    bool keyExists(std::string_view key) const;
    // Creates the key and any missing parents.
    void createKey(std::string_view key);
    // Removes the key with everything below it (for the root: all its contents);
    // false when there was no such key.
    bool deleteTree(std::string_view key);

    std::optional<RegistryValue> value(std::string_view key, std::string_view name) const;
    // Creates the key path when missing.
    void setValue(std::string_view key, std::string_view name, RegistryValue value);
    bool deleteValue(std::string_view key, std::string_view name);

    // Names in case-insensitive order; empty when the key does not exist.
    std::vector<std::string> subkeyNames(std::string_view key) const;
    std::vector<std::string> valueNames(std::string_view key) const;

private:
    struct Node;
    std::unique_ptr<Node> m_root;
};

}  // namespace kel::base
