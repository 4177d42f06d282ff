#pragma once
// The MIDI numbers that the engines act on and that the players and the Kel translation send:
// channel messages, controllers, registered parameters and the rhythm channel.

namespace kel::synth::midi {

// Channel messages, numbered by the high nibble of their status byte.
enum ChannelMessage : unsigned {
    kNoteOff = 8,
    kNoteOn = 9,
    kControlChange = 11,
    kProgramChange = 12,
    kChannelPressure = 13,
    kPitchBend = 14,
};

// Channel 10 as musicians count, the drum kit's.
inline constexpr int kRhythmChannel = 9;

// Control change numbers.
inline constexpr unsigned kBankSelect = 0;
inline constexpr unsigned kModulation = 1;
inline constexpr unsigned kDataEntryMsb = 6;
inline constexpr unsigned kVolume = 7;
inline constexpr unsigned kPan = 10;
inline constexpr unsigned kExpression = 11;
inline constexpr unsigned kBankSelectLsb = 32;
inline constexpr unsigned kDataEntryLsb = 38;
inline constexpr unsigned kSustain = 64;
inline constexpr unsigned kDataIncrement = 96;
inline constexpr unsigned kDataDecrement = 97;
inline constexpr unsigned kNrpnLsb = 98;
inline constexpr unsigned kNrpnMsb = 99;
inline constexpr unsigned kRpnLsb = 100;
inline constexpr unsigned kRpnMsb = 101;
inline constexpr unsigned kAllSoundOff = 120;
inline constexpr unsigned kResetAllControllers = 121;
inline constexpr unsigned kAllNotesOff = 123;

// Registered parameters (RPN LSB, with MSB 0).
inline constexpr unsigned kRpnBendRange = 0;
inline constexpr unsigned kRpnFineTune = 1;
inline constexpr unsigned kRpnCoarseTune = 2;

}  // namespace kel::synth::midi
