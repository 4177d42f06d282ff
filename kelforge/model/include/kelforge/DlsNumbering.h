#pragma once
// Numbering of the instruments of the DLS banks of one MIDI resource: every
// instrument gets the next running number as its program, bank 0, in place in the
// bank image, and the list records where each came from.

#include <cstdint>
#include <span>
#include <vector>

namespace kel::forge {

struct DlsLocale {
    int bankMsb = 0;
    int bankLsb = 0;
    int program = 0;
    bool drum = false;
    bool operator==(const DlsLocale&) const = default;
};

// Instruments in numbering order; the length is the next number to give.
struct DlsNumberingList {
    struct Entry {
        DlsLocale source;
        int number = 0;
    };
    std::vector<Entry> entries;
};

// At most this many instruments are numbered across the banks sharing one list.
inline constexpr std::size_t kMaxDlsInstruments = 127;

// Numbers the instruments of a "RIFF" "DLS " image in place. False when the image is
// no DLS bank (left unchanged), when its instrument list holds something else than
// instruments, or when the list is full; the instruments numbered before stay so.
bool renumberDlsInstruments(std::span<std::uint8_t> image, DlsNumberingList& list);

}  // namespace kel::forge
