#pragma once
// The catalogue of the preset DLS banks that ship inside the application: 157 banks of one
// instrument each, world instruments and game sounds, in a tree of display names with two
// categories and their subcategories. Each entry names the "PRESETDLS" resource that holds its
// bank (see PresetDlsBanks.h).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kel::forge::dls {

// Text ids of the catalogue's group names.
namespace text {
inline constexpr std::uint32_t kWorldInstruments = 65131;
inline constexpr std::uint32_t kGameSounds = 65136;
inline constexpr std::uint32_t kPresetDlsFiles = 65150;
}  // namespace text

struct PresetDlsNode {
    PresetDlsNode() = default;
    PresetDlsNode(std::string nodeName, std::int32_t id) : name(std::move(nodeName)), resourceId(id) {}

    std::string name = "Undefined";
    std::int32_t resourceId = -1;  // -1: the root and the groups
    std::vector<std::unique_ptr<PresetDlsNode>> children;
};

// One catalogue entry as the table holds it.
struct PresetDlsEntry {
    std::uint32_t nameId;  // the text id of the display name
    std::int32_t resourceId;
    const char* name;
};

class CPresetDLSInfo {
public:
    // The whole tree below the root.
    CPresetDLSInfo();
    // The root only; with withNames the name of every entry is looked up by lookup().
    explicit CPresetDLSInfo(bool withNames);
    virtual ~CPresetDLSInfo();

    const PresetDlsNode& root() const { return m_root; }
    // The display name of a catalogued resource, in a catalogue made with names; false otherwise.
    bool lookup(std::int32_t resourceId, std::string& name) const;

    // The entries in the tree's order.
    static const std::vector<PresetDlsEntry>& entries();
    // The text of a catalogue text id (a group or an entry); empty for another id.
    static const std::string& text(std::uint32_t id);

private:
    PresetDlsNode m_root;
    std::map<std::int32_t, std::uint32_t> m_names;
};

}  // namespace kel::forge::dls
