#pragma once
// XMF and Mobile XMF files read from memory: the standard MIDI files and DLS banks of the node
// tree with their names, each bank bound to the songs of the deepest folder that holds both, and
// cursors over the songs and the banks of the current song. Offsets and lengths read from the file
// are checked against the data: a damaged tree ends the walk where the damage is, keeping what was
// read before it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/SharedBytes.h"

namespace kel::forge {

// One song (MIDI) or bank (DLS) of the file.
struct XmfItem {
    enum Kind { Midi = 1, Dls = 2 };
    Kind kind = Midi;
    std::string name;
    std::span<const std::uint8_t> contents;  // inside the file's copy held by the XmfFile
    kel::base::SharedBytes block;            // the same bytes, sharing that copy
};

class XmfFile {
public:
    // Folders nested deeper than this end the walk.
    static constexpr std::size_t kMaxDepth = 64;

    // The name of a node without name fields, followed by its number in the walk: "DLS #" or
    // "Vorsyn #" by its kind (the authoring tool), or "Node" (the player control's converter).
    enum class UnnamedNodes { ByKind, Node };
    // How the next parse names nodes without name fields; ByKind until set.
    void nameUnnamedNodes(UnnamedNodes naming) { m_unnamed = naming; }

    XmfFile() = default;
    XmfFile(const XmfFile&) = delete;
    XmfFile& operator=(const XmfFile&) = delete;

    // True when the bytes begin with the header of a version 1.00 or 2.00 file.
    static bool isXmf(std::span<const std::uint8_t> bytes);

    // Reads the file: false for a header that is not valid. Otherwise the tree is walked up to its
    // end or its first damage, the banks are bound to the songs and the result is true.
    bool parse(std::span<const std::uint8_t> bytes);
    // The same over a block the file's items then share instead of a copy.
    bool parse(kel::base::SharedBytes bytes);

    // Number of songs.
    std::size_t countNodes() const { return m_midi.size(); }
    // The first song becomes current, with its first bank; false without songs.
    bool firstNode();
    // The next song becomes current, with its first bank; false (nothing changes) at the end.
    bool nextMidiNode();
    // Number of banks bound to the current song (0 without one).
    std::size_t countChildren() const { return m_bound.size(); }
    // The current song's first bank becomes current again; false without a current bank.
    bool firstChild();
    // The next bank of the current song becomes current; false (nothing changes) at the end.
    bool nextNode();
    // The current bank's name (empty without one).
    void getNodeName(std::string& name) const;
    // The current song's bytes (empty without one).
    void getNodeData(std::vector<std::uint8_t>& bytes) const;
    // The current bank's bytes (empty without one).
    void getCurrentData(std::vector<std::uint8_t>& bytes) const;

    // The current bank (nullptr without one).
    const XmfItem* currentBank() const;

    // Songs and banks in the order of the walk.
    const std::vector<XmfItem>& midiItems() const { return m_midi; }
    const std::vector<XmfItem>& dlsItems() const { return m_dls; }

    // Forgets the file.
    void clear();

private:
    // Makes the current song's list of banks.
    void bindCurrent();

    kel::base::SharedBytes m_data;
    std::vector<XmfItem> m_midi;
    std::vector<XmfItem> m_dls;
    // The banks bound at each folder that binds any (indices in m_dls, in order), and for each song
    // the folders of those that hold it. A song's banks are put together when it becomes current:
    // a file of many songs and banks side by side keeps no list of every pair.
    std::vector<std::vector<std::size_t>> m_folderBanks;
    std::vector<std::vector<std::size_t>> m_songFolders;
    std::vector<std::size_t> m_bound;  // the current song's banks
    std::size_t m_currentMidi = 0;     // index in m_midi, or m_midi.size() for none
    std::size_t m_currentDls = 0;      // index in m_bound, or its size for none
    UnnamedNodes m_unnamed = UnnamedNodes::ByKind;
};

}  // namespace kel::forge
