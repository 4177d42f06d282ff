#pragma once
// Display names of Kel bank values and of the instruments a bank and program select.

#include <string>

namespace kel::forge {

// "Not Available" for 0, the General MIDI, DLS or drum bank name, else empty.
std::string getBankName(int bank);
// The General MIDI program name for banks 2-5 (programs 0-63 of each half), the bank
// name for DLS and drum banks, "Not Available" for bank 0, else empty.
std::string getInstrumentName(int bank, int program);

}  // namespace kel::forge
