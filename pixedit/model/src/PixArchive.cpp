/*
 * Stores and loads values and whole objects as a little-endian byte stream; the constructor used
 * decides the direction. An object is written as a class tag followed by whatever its Serialize
 * puts out, and ClassRegistry turns a class name from the stream back into something that can be
 * created. Writer and reader number classes and objects with m_mapCount, and both must count in
 * the same order or later tags point to the wrong class. A failure is remembered in m_failed,
 * after which reads fail too.
 */
#include "pixeditmodel/PixArchive.h"

#include <cstring>

namespace kel::pixedit {

namespace {

// A 16-bit tag is 0 for no object, 0xFFFF for a class named in full, or 0x7FFF when a 32-bit tag
// follows; otherwise its top bit marks a class index.
constexpr std::uint16_t kNullTag = 0x0000;
constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint16_t kClassTag = 0x8000;
constexpr std::uint32_t kBigClassTag = 0x80000000;
constexpr std::uint16_t kBigObjectTag = 0x7FFF;
constexpr std::uint32_t kMaxMapCount = 0x3FFFFFFE;
// The longest class name the archive accepts.
constexpr std::uint16_t kMaxClassName = 64;

}  // namespace

bool RuntimeClass::IsDerivedFrom(const RuntimeClass* other) const {
    // Compares addresses, not names, so a class needs one RuntimeClass instance throughout. A
    // class counts as derived from itself.
    for (const RuntimeClass* c = this; c; c = c->base)
        if (c == other) return true;
    return false;
}

bool CObject::Serialize(PixArchive& ar) {
    // The base class has no data to move; it only reports whether the archive is still good, which
    // ReadObject checks.
    return !ar.failed();
}

ClassRegistry::ClassRegistry(std::span<const RuntimeClass* const> classes)
    : m_classes(classes.begin(), classes.end()) {}

void ClassRegistry::Add(const RuntimeClass* runtimeClass) {
    // The first class registered under a name stays; a later one with the same name is ignored.
    if (runtimeClass && !Find(runtimeClass->name)) m_classes.push_back(runtimeClass);
}

const RuntimeClass* ClassRegistry::Find(std::string_view name) const {
    for (const RuntimeClass* c : m_classes)
        if (c->name && name == c->name) return c;
    return nullptr;
}

std::unique_ptr<CObject> ClassRegistry::Create(std::string_view name) const {
    const RuntimeClass* c = Find(name);
    if (!c || !c->create) return nullptr;
    return c->create();
}

PixArchive::PixArchive() : m_loading(false) {}

PixArchive::PixArchive(std::span<const std::uint8_t> bytes) : m_loading(true), m_load(bytes) {}

bool PixArchive::fail() {
    // Nothing here resets the flag. Returning false lets callers fail and return in one statement.
    m_failed = true;
    return false;
}

void PixArchive::WriteU8(std::uint8_t value) {
    m_stored.push_back(value);
}

void PixArchive::WriteU16(std::uint16_t value) {
    m_stored.push_back(static_cast<std::uint8_t>(value));
    m_stored.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PixArchive::WriteU32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) m_stored.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PixArchive::WriteBytes(std::span<const std::uint8_t> bytes) {
    m_stored.insert(m_stored.end(), bytes.begin(), bytes.end());
}

void PixArchive::WriteCount(std::uint32_t count) {
    // 0xFFFF announces the long form, so it cannot be a short count: 65534 takes 2 bytes, 65535
    // takes 6.
    if (count < 0xFFFF) {
        WriteU16(static_cast<std::uint16_t>(count));
        return;
    }
    WriteU16(0xFFFF);
    WriteU32(count);
}

void PixArchive::WriteString(std::string_view text) {
    const std::size_t length = text.size() > 0xFFFFFFFE ? 0xFFFFFFFE : text.size();
    // The length prefix is 1 byte up to 254, 3 bytes up to 65533 and 7 bytes above. The word
    // 0xFFFE is kept out of the middle form because ReadString rejects it.
    if (length < 0xFF) {
        WriteU8(static_cast<std::uint8_t>(length));
    } else if (length < 0xFFFE) {
        WriteU8(0xFF);
        WriteU16(static_cast<std::uint16_t>(length));
    } else {
        WriteU8(0xFF);
        WriteU16(0xFFFF);
        WriteU32(static_cast<std::uint32_t>(length));
    }
    WriteBytes({reinterpret_cast<const std::uint8_t*>(text.data()), length});
}

bool PixArchive::ReadBytes(std::span<std::uint8_t> bytes) {
    // A read is all or nothing: on failure the target is zeroed and the position stays, so the
    // typed readers yield 0. An archive opened for storing fails here as well.
    if (m_failed || !m_loading || Remaining() < bytes.size()) {
        std::memset(bytes.data(), 0, bytes.size());
        return fail();
    }
    std::memcpy(bytes.data(), m_load.data() + m_position, bytes.size());
    m_position += bytes.size();
    return true;
}

bool PixArchive::ReadU8(std::uint8_t& value) {
    return ReadBytes({&value, 1});
}

bool PixArchive::ReadU16(std::uint16_t& value) {
    std::uint8_t b[2];
    const bool ok = ReadBytes(b);
    value = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return ok;
}

bool PixArchive::ReadU32(std::uint32_t& value) {
    std::uint8_t b[4];
    const bool ok = ReadBytes(b);
    value = b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
    return ok;
}

bool PixArchive::ReadI16(std::int16_t& value) {
    std::uint16_t raw = 0;
    const bool ok = ReadU16(raw);
    value = static_cast<std::int16_t>(raw);
    return ok;
}

bool PixArchive::ReadI32(std::int32_t& value) {
    std::uint32_t raw = 0;
    const bool ok = ReadU32(raw);
    value = static_cast<std::int32_t>(raw);
    return ok;
}

bool PixArchive::ReadCount(std::uint32_t& count) {
    std::uint16_t small = 0;
    count = 0;
    if (!ReadU16(small)) return false;
    if (small != 0xFFFF) {
        count = small;
        return true;
    }
    return ReadU32(count);
}

bool PixArchive::ReadString(std::string& text) {
    text.clear();
    std::uint8_t byteLength = 0;
    if (!ReadU8(byteLength)) return false;
    std::uint32_t length = byteLength;
    if (byteLength == 0xFF) {
        std::uint16_t wordLength = 0;
        if (!ReadU16(wordLength)) return false;
        if (wordLength == 0xFFFE) return fail();
        length = wordLength;
        if (wordLength == 0xFFFF && !ReadU32(length)) return false;
    }
    // Tested before the text is assigned, so a false length cannot cause a huge allocation.
    if (length > Remaining()) return fail();
    text.assign(reinterpret_cast<const char*>(m_load.data() + m_position), length);
    m_position += length;
    return true;
}

void PixArchive::writeIndexTag(std::uint32_t index, std::uint32_t flag) {
    // Index 5 with the class flag becomes 0x8005. Index 40000 does not fit, so 0x7FFF goes out
    // first and then 0x80009C40.
    if (index < kBigObjectTag) {
        WriteU16(static_cast<std::uint16_t>(index | (flag ? kClassTag : 0)));
        return;
    }
    WriteU16(kBigObjectTag);
    WriteU32(index | flag);
}

void PixArchive::WriteObject(const CObject* object) {
    if (!object) {
        WriteU16(kNullTag);
        return;
    }
    const RuntimeClass* runtimeClass = object->GetRuntimeClass();
    // 0 means the class has not been written yet, so m_mapCount must never hand out 0 as a class
    // index.
    std::uint32_t classIndex = 0;
    for (const auto& [index, c] : m_classMap)
        if (c == runtimeClass) classIndex = index;
    if (classIndex != 0) {
        writeIndexTag(classIndex, kBigClassTag);
    } else {
        const std::size_t nameLength = std::strlen(runtimeClass->name);
        // The class takes its number before the object does. ReadObject accepts names of 1 to 64
        // bytes only, so class names must stay within that.
        WriteU16(kNewClassTag);
        WriteU16(runtimeClass->schema);
        WriteU16(static_cast<std::uint16_t>(nameLength));
        WriteBytes({reinterpret_cast<const std::uint8_t*>(runtimeClass->name), nameLength});
        m_classMap.emplace_back(m_mapCount++, runtimeClass);
    }
    // Counted before Serialize, so objects nested inside get later numbers; ReadObject does the
    // same. The cast is needed because one non-const Serialize serves both directions.
    ++m_mapCount;  // the object's own index
    const_cast<CObject*>(object)->Serialize(*this);
}

std::unique_ptr<CObject> PixArchive::ReadObject(const ClassRegistry& registry, const RuntimeClass* required) {
    std::uint16_t tag = 0;
    // A null result means either a stored null or a failure; failed() tells them apart.
    if (!ReadU16(tag)) return nullptr;
    std::uint32_t bigTag = 0;
    if (tag == kBigObjectTag) {
        if (!ReadU32(bigTag)) return nullptr;
    } else {
        // Widens a short class tag to the long form, 0x8005 to 0x80000005, so one test below
        // serves both. 0xFFFF also has the top bit set and must be left out.
        bigTag = (tag & kClassTag) != 0 && tag != kNewClassTag ? (kBigClassTag | (tag & ~kClassTag)) : tag;
    }
    if (tag == kNullTag) return nullptr;

    const RuntimeClass* runtimeClass = nullptr;
    if (tag == kNewClassTag) {
        std::uint16_t schema = 0;
        std::uint16_t nameLength = 0;
        if (!ReadU16(schema) || !ReadU16(nameLength)) return nullptr;
        if (nameLength == 0 || nameLength > kMaxClassName || nameLength > Remaining()) {
            fail();
            return nullptr;
        }
        const std::string_view name(reinterpret_cast<const char*>(m_load.data() + m_position), nameLength);
        m_position += nameLength;
        runtimeClass = registry.Find(name);
        // The schema must match exactly; no other version of a class is read.
        if (!runtimeClass || runtimeClass->schema != schema || m_mapCount >= kMaxMapCount) {
            fail();
            return nullptr;
        }
        m_classMap.emplace_back(m_mapCount++, runtimeClass);
    } else if ((bigTag & kBigClassTag) != 0) {
        const std::uint32_t index = bigTag & ~kBigClassTag;
        for (const auto& [i, c] : m_classMap)
            if (i == index) runtimeClass = c;
        if (!runtimeClass) {
            fail();
            return nullptr;
        }
    } else {
        // A reference to an object read before: never written by this archive.
        fail();
        return nullptr;
    }

    if ((required && !runtimeClass->IsDerivedFrom(required)) || !runtimeClass->create ||
        m_mapCount >= kMaxMapCount) {
        fail();
        return nullptr;
    }
    std::unique_ptr<CObject> object = runtimeClass->create();
    ++m_mapCount;
    // An object may return false without marking the archive, so fail() is called to make the
    // failure last. The half-read object is destroyed on return.
    if (!object || !object->Serialize(*this) || m_failed) {
        fail();
        return nullptr;
    }
    return object;
}

}  // namespace kel::pixedit
