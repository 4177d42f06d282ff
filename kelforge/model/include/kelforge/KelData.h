#pragma once
// The content of one pool entry. Subclasses hold one kind of resource each and
// write and read their stored form in the workspace file field by field.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kelforge/KelFieldIo.h"

namespace kel::forge {

class KelDataAnimation;

// Workspace version words, major << 16 | minor.
constexpr std::uint32_t workspaceVersion(std::uint32_t major, std::uint32_t minor) {
    return major << 16 | minor;
}
inline constexpr std::uint32_t kWorkspaceVersion = workspaceVersion(1, 16);
// A version word below 1.0 reads like the current version.
constexpr std::uint32_t effectiveVersion(std::uint32_t version) {
    return version < workspaceVersion(1, 0) ? kWorkspaceVersion : version;
}

// Old pool id -> stored id, used when a pool is written.
using KelIdMap = std::map<std::uint32_t, std::uint32_t>;

enum class KelDataType : std::int32_t {
    Animation = 1,
    AnimationFrame = 2,
    Audio = 3,
    Vorsyn = 4,
    LED = 5,
    Picture = 6,
    Text = 7,
    Vibrate = 8,
    Wipe = 9,
    Loop = 10,
};

class KelData {
public:
    virtual ~KelData() = default;
    KelData& operator=(const KelData&) = delete;

    virtual KelDataType type() const = 0;
    virtual std::unique_ptr<KelData> clone() const = 0;
    // True when the content gives the length on the timeline.
    virtual bool hasFixedLength() const = 0;
    // Milliseconds of decoding the handset needs before the resource starts.
    virtual int getDecodeTimeMs() const { return 0; }
    // The extra column of the pool list; out is left alone when there is none.
    virtual void getListAttribute(int& out) const {}
    // Appends the type code and the stored form; data objects ignore idMap.
    void writeContents(KelFieldOut out, const KelIdMap* idMap = nullptr) const;
    virtual void setParent(KelDataAnimation* animation) {}
    // The cue-point times of a MIDI resource; empty for every other kind.
    virtual void getContents(std::vector<int>& out) const { out.clear(); }
    virtual void setFormatVersion(int major, int minor) {}
    // Reads the stored form after the type code for the workspace version word.
    virtual void constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) = 0;

    // Reads a type code and the stored form of that class; raises 69001 for an
    // unknown code and the field reader's errors.
    static std::unique_ptr<KelData> construct(BytePtr& pos, BytePtr end, std::uint32_t version);

protected:
    KelData() = default;
    KelData(const KelData&) = default;
    // The stored form after the type code, in the current version.
    virtual void writeFields(KelFieldOut out) const = 0;
};

}  // namespace kel::forge
