#pragma once
// XMF and Mobile XMF files read from memory: the standard MIDI files and DLS banks of the node
// tree with their names, each bank bound to the songs of the deepest folder that holds both, and
// cursors over the songs and the banks of the current song. Offsets and lengths read from the file
// are checked against the data: a damaged tree ends the walk where the damage is, keeping what was
// read before it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kel::forge {

// One song (MIDI) or bank (DLS) of the file.
struct XmfItem {
    enum Kind { Midi = 1, Dls = 2 };
    Kind kind = Midi;
    std::string name;
    std::span<const std::uint8_t> contents;  // inside the file's copy held by the XmfFile
    std::vector<std::size_t> bound;          // MIDI items: indices of their banks in dlsItems()
};

class XmfFile {
public:
    // Folders nested deeper than this end the walk.
    static constexpr std::size_t kMaxDepth = 64;

    XmfFile() = default;
    XmfFile(const XmfFile&) = delete;
    XmfFile& operator=(const XmfFile&) = delete;

    // True when the bytes begin with the header of a version 1.00 or 2.00 file.
    static bool isXmf(std::span<const std::uint8_t> bytes);

    // Reads the file: false for a header that is not valid. Otherwise the tree is walked up to its
    // end or its first damage, the banks are bound to the songs and the result is true.
    bool parse(std::span<const std::uint8_t> bytes);

    // Number of songs.
    std::size_t countNodes() const { return m_midi.size(); }
    // The first song becomes current, with its first bank; false without songs.
    bool firstNode();
    // The next song becomes current, with its first bank; false (nothing changes) at the end.
    bool nextMidiNode();
    // Number of banks bound to the current song (0 without one).
    std::size_t countChildren() const;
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

    // Songs and banks in the order of the walk.
    const std::vector<XmfItem>& midiItems() const { return m_midi; }
    const std::vector<XmfItem>& dlsItems() const { return m_dls; }

    // Forgets the file.
    void clear();

private:
    const XmfItem* currentDls() const;

    std::shared_ptr<const std::vector<std::uint8_t>> m_data;
    std::vector<XmfItem> m_midi;
    std::vector<XmfItem> m_dls;
    std::size_t m_currentMidi = 0;  // index in m_midi, or m_midi.size() for none
    std::size_t m_currentDls = 0;   // index in the current song's bound list, or its size for none
};

}  // namespace kel::forge
