#pragma once
// The labels of the DLS instruments of one MIDI resource, by their running number over the
// resource's banks: the number a channel plays with bank 6 (0-63) or bank 7 (64-127).

#include <array>
#include <string>

#include "kelforge/KelDataVorsyn.h"

namespace kel::forge::midi {

// "MSB:6 LSB:0 P:12 Strings".
std::string formatDlsInstrumentLabel(int bankMsb, int bankLsb, int program, const std::string& name);

class KelDlsInstrumentTable {
public:
    static constexpr int kEntries = 128;

    struct Entry {
        bool used = false;
        int kind = 0;
        int program = 0;
        std::string label;
    };

    // Labels the instruments of the resource's DLS entries in bank order: each bank's instruments
    // take the numbers that the numbering of the song gives them, labelled from the bank as added
    // (its own bank and program, and the catalogue's name for a preset bank). A bank whose images
    // do not read gets no labels but keeps its numbers, so the later banks' labels stay theirs.
    void build(const KelDataVorsyn& resource);

    // The label of bank kind 6 or 7 and a program; false for other kinds, kind 6 with a program of
    // 64 or more, and unused entries.
    bool lookup(int kind, int program, std::string& label) const;

    const Entry& entry(int number) const { return m_entries.at(static_cast<std::size_t>(number)); }

private:
    std::array<Entry, kEntries> m_entries;
};

}  // namespace kel::forge::midi
