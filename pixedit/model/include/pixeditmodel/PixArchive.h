#pragma once
// The editor's archive: the little-endian byte form in which its serialisable objects store
// themselves, with counts (16 bits, or 0xFFFF and 32 bits), counted strings (a length byte, or 0xFF
// and 16 bits, or 0xFF, 0xFFFF and 32 bits, then the characters) and class tags before objects
// written through the object mechanism. One archive either stores into its own buffer or loads
// from borrowed bytes. Nothing throws: a read past the end or a malformed tag marks the archive
// failed, and every later read fails too and yields zeros.
//
// Class tags: 0x0000 is a null object; 0xFFFF introduces a new class (schema, 16 bits; name
// length, 16 bits; the name); 0x8000 | n refers to the class first seen with map index n. New
// classes and objects each take the next map index from 1; an index of 0x7FFF or more is written
// as 0x7FFF and 32 bits. The writer stores every object anew; the reader refuses references to an
// earlier object.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kel::pixedit {

class CObject;
class PixArchive;

// A serialisable class: its name, schema and base, and how to make a new, zeroed object of it.
struct RuntimeClass {
    const char* name = nullptr;
    std::uint16_t schema = 1;
    const RuntimeClass* base = nullptr;
    std::unique_ptr<CObject> (*create)() = nullptr;

    bool IsDerivedFrom(const RuntimeClass* other) const;
};

// The framework's serialisable object base.
class CObject {
public:
    CObject() = default;
    virtual ~CObject() = default;
    virtual const RuntimeClass* GetRuntimeClass() const = 0;
    // Stores the object's fields, or replaces them by the archive's; false when loading failed.
    virtual bool Serialize(PixArchive& ar);
    bool IsKindOf(const RuntimeClass* other) const { return GetRuntimeClass()->IsDerivedFrom(other); }

protected:
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

// The classes an archive may create by name; anything else in a tag is refused.
class ClassRegistry {
public:
    ClassRegistry() = default;
    explicit ClassRegistry(std::span<const RuntimeClass* const> classes);
    void Add(const RuntimeClass* runtimeClass);
    const RuntimeClass* Find(std::string_view name) const;
    // A new object of the named class, or null for an unknown name.
    std::unique_ptr<CObject> Create(std::string_view name) const;
    const std::vector<const RuntimeClass*>& classes() const { return m_classes; }

private:
    std::vector<const RuntimeClass*> m_classes;
};

class PixArchive {
public:
    // Storing into the archive's own buffer.
    PixArchive();
    // Loading from the bytes, which must outlive the archive.
    explicit PixArchive(std::span<const std::uint8_t> bytes);

    bool IsStoring() const { return !m_loading; }
    bool IsLoading() const { return m_loading; }
    // What was stored so far.
    const std::vector<std::uint8_t>& bytes() const { return m_stored; }
    // True after a failed read or a malformed tag.
    bool failed() const { return m_failed; }
    void SetFailed() { m_failed = true; }
    // Load position, and whether every byte was read.
    std::size_t position() const { return m_position; }
    bool AtEnd() const { return m_position == m_load.size(); }

    void WriteU8(std::uint8_t value);
    void WriteU16(std::uint16_t value);
    void WriteU32(std::uint32_t value);
    void WriteI16(std::int16_t value) { WriteU16(static_cast<std::uint16_t>(value)); }
    void WriteI32(std::int32_t value) { WriteU32(static_cast<std::uint32_t>(value)); }
    void WriteBytes(std::span<const std::uint8_t> bytes);
    void WriteCount(std::uint32_t count);
    void WriteString(std::string_view text);

    bool ReadU8(std::uint8_t& value);
    bool ReadU16(std::uint16_t& value);
    bool ReadU32(std::uint32_t& value);
    bool ReadI16(std::int16_t& value);
    bool ReadI32(std::int32_t& value);
    bool ReadBytes(std::span<std::uint8_t> bytes);
    bool ReadCount(std::uint32_t& count);
    // A counted string of narrow characters; the 16-bit length 0xFFFE (the wide-string marker) is
    // refused.
    bool ReadString(std::string& text);
    // The number of bytes left to load, for checking a count against what can follow.
    std::size_t Remaining() const { return m_load.size() - m_position; }

    // The object mechanism: the class tag and then the object's own form (null writes the null
    // tag).
    void WriteObject(const CObject* object);
    // The object after its class tag, created through the registry; null for the null tag or a
    // failure (failed() tells them apart). With required set, a class not derived from it fails.
    std::unique_ptr<CObject> ReadObject(const ClassRegistry& registry,
                                        const RuntimeClass* required = nullptr);

private:
    void writeIndexTag(std::uint32_t index, std::uint32_t flag);
    bool fail();

    bool m_loading;
    bool m_failed = false;
    std::vector<std::uint8_t> m_stored;
    std::span<const std::uint8_t> m_load;
    std::size_t m_position = 0;
    std::uint32_t m_mapCount = 1;
    // Storing: the classes written, by map index. Loading: the classes read (null for objects).
    std::vector<std::pair<std::uint32_t, const RuntimeClass*>> m_classMap;
};

}  // namespace kel::pixedit
