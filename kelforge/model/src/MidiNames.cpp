/*
 * Turns MIDI bank and program numbers into display names by computing a string id and looking it
 * up in one constant English table. A bank number maps to a fixed id. A program number is added to
 * a base id, so the program rows have to stay consecutive and in program order. Banks 2 to 5 each
 * cover 64 programs, which is half of the 128 General MIDI names, and the bank decides which half
 * is meant. Numbers without a name give an empty string, not an error.
 */
#include "kelforge/MidiNames.h"

#include "base/StringTable.h"

namespace kel::forge {

namespace {

constexpr std::uint32_t kNotAvailable = 62150;
constexpr std::uint32_t kGeneralMidiBank = 62153;
// Id of the first of 128 consecutive program names, 62200 to 62327. getInstrumentName adds to it,
// so a gap or a swapped row would shift or misname the programs after it.
constexpr std::uint32_t kFirstProgramName = 62200;
constexpr std::uint32_t kDlsBank = 62421;
constexpr std::uint32_t kDrumBank = 62423;

// The bank names and the General MIDI Level 1 program names, in program order.
const kel::base::StringEntry kEnglish[] = {
    {kNotAvailable, "Not Available"},
    {kGeneralMidiBank, "General MIDI Instrument Bank"},
    {kDlsBank, "DLS Instrument Bank"},
    {kDrumBank, "General MIDI Drum Bank"},
    {62200, "Acoustic Grand Piano"},
    {62201, "Brite Acoustic Piano"},
    {62202, "Electric Grand Piano"},
    {62203, "Honky-Tonk Piano"},
    {62204, "Electronic Piano 1 "},
    {62205, "Electronic Piano 2"},
    {62206, "Harpsichord"},
    {62207, "Clav"},
    {62208, "Celesta"},
    {62209, "Glockenspiel"},
    {62210, "MusicBox"},
    {62211, "Vibraphone"},
    {62212, "Marimba"},
    {62213, "Xylophone"},
    {62214, "Tubular Bells"},
    {62215, "Dulcimer"},
    {62216, "Drawbar Organ"},
    {62217, "Percussive Organ"},
    {62218, "Rock Organ"},
    {62219, "Church Organ"},
    {62220, "Reed Organ"},
    {62221, "Accordian"},
    {62222, "Harmonica"},
    {62223, "Tango Accordian"},
    {62224, "Nylon Guitar"},
    {62225, "Steel Guitar"},
    {62226, "Jazz Guitar"},
    {62227, "Clean Guitar"},
    {62228, "Muted Guitar"},
    {62229, "Overdriven Guitar"},
    {62230, "Distortion Guitar"},
    {62231, "Guitar Harmonics"},
    {62232, "Acoustic Bass"},
    {62233, "Finger Bass"},
    {62234, "Pick Bass"},
    {62235, "Fretless Bass"},
    {62236, "Slap Bass 1"},
    {62237, "Slap Bass 2"},
    {62238, "Synth Bass 1"},
    {62239, "Synth Bass 2"},
    {62240, "Violin"},
    {62241, "Viola"},
    {62242, "Cello"},
    {62243, "Contrabass"},
    {62244, "Tremolo Strings"},
    {62245, "Pizzicato Strings"},
    {62246, "Orchestral Strings"},
    {62247, "Timpani"},
    {62248, "String Ensemble 1"},
    {62249, "String Ensemble 2"},
    {62250, "SynthStrings 1"},
    {62251, "SynthStrings 2"},
    {62252, "Choir Aahs"},
    {62253, "Voice Oohs"},
    {62254, "Synth Voice"},
    {62255, "Orchestra Hit"},
    {62256, "Trumpet"},
    {62257, "Trombone"},
    {62258, "Tuba"},
    {62259, "Muted Trumpet"},
    {62260, "French Horn"},
    {62261, "Brass Section"},
    {62262, "SynthBrass 1"},
    {62263, "SynthBrass 2"},
    {62264, "Soprano Sax"},
    {62265, "Alto Sax"},
    {62266, "Tenor Sax"},
    {62267, "Baritone Sax"},
    {62268, "Oboe"},
    {62269, "English Horn"},
    {62270, "Bassoon"},
    {62271, "Clarinet"},
    {62272, "Piccolo"},
    {62273, "Flute"},
    {62274, "Recorder"},
    {62275, "Pan Flute"},
    {62276, "Blown Bottle"},
    {62277, "Shakhachi"},
    {62278, "Whistle"},
    {62279, "Ocarina"},
    {62280, "Square Lead"},
    {62281, "Sawtooth Lead"},
    {62282, "Calliope Lead"},
    {62283, "Chiff Lead"},
    {62284, "Charang Lead"},
    {62285, "Voice Lead"},
    {62286, "Fifths Lead"},
    {62287, "Bass and Lead"},
    {62288, "NewAge Lead"},
    {62289, "Warm Pad"},
    {62290, "PolySynth Pad"},
    {62291, "Choir Pad"},
    {62292, "Bowed Pad"},
    {62293, "Metallic Pad"},
    {62294, "Halo Pad"},
    {62295, "Sweep Pad"},
    {62296, "FX Rain"},
    {62297, "FX Soundtrack"},
    {62298, "FX Crystal"},
    {62299, "FX Atmosphere"},
    {62300, "FX Brightness"},
    {62301, "FX Goblins"},
    {62302, "FX Echoes"},
    {62303, "FX SF"},
    {62304, "Sitar"},
    {62305, "Banjo"},
    {62306, "Shamisen"},
    {62307, "Koto"},
    {62308, "Kalimba"},
    {62309, "Bagpipe"},
    {62310, "Fiddle"},
    {62311, "Shanai"},
    {62312, "Tinker Bell"},
    {62313, "Agogo"},
    {62314, "Steel Drums"},
    {62315, "Woodblock"},
    {62316, "Taiko Drum"},
    {62317, "Melodic Tom"},
    {62318, "Synth Drum"},
    {62319, "Reverse Cymbal"},
    {62320, "Guitar Fret Noise"},
    {62321, "Breath Noise"},
    {62322, "Seashore"},
    {62323, "Bird Tweet"},
    {62324, "Telephone Ring"},
    {62325, "Helicopter"},
    {62326, "Applause"},
    {62327, "Gunshot"},
};

// Shared lookup for both public functions. It is called only with ids that have a row in kEnglish,
// since the callers sort out unknown banks and programs first.
std::string text(std::uint32_t id) {
    // Built once, on the first lookup, and kept for later calls; C++ makes the initialization of a
    // local static safe when threads arrive together.
    static const kel::base::StringTable strings{{kel::base::kLangEnglish, kEnglish}};
    return strings.load(id, kel::base::kLangEnglish);
}

}  // namespace

// Several banks share one name, so the name can't be turned back into a bank number.
std::string getBankName(int bank) {
    switch (bank) {
        case 0:
            return text(kNotAvailable);
        case 2:
        case 3:
        case 4:
        case 5:
            return text(kGeneralMidiBank);
        case 6:
        case 7:
            return text(kDlsBank);
        case 62:
        case 63:
            return text(kDrumBank);
        default:
            // Banks such as 1 or 64 end here. Empty means unknown, which differs from bank 0 and
            // its visible "Not Available".
            return {};
    }
}

std::string getInstrumentName(int bank, int program) {
    // Programs count from 0 within their half, so 0 to 63 are valid; the check also keeps negative
    // values away from the unsigned casts below.
    const bool inHalf = program >= 0 && program < 64;
    switch (bank) {
        case 2:
        case 4:
            // Lower half: bank 4, program 40 gives 62240, "Violin". A program outside the half
            // gives an empty name and does not fall back to the bank name.
            return inHalf ? text(kFirstProgramName + static_cast<std::uint32_t>(program)) : std::string();
        case 3:
        case 5:
            // Upper half, 64 names further on: bank 3, program 0 gives 62264, "Soprano Sax", and
            // program 63 gives 62327, "Gunshot", the last row.
            return inHalf ? text(kFirstProgramName + 64 + static_cast<std::uint32_t>(program))
                          : std::string();
        // The program is ignored here, and a bank unknown to getBankName yields an empty string.
        default:
            // Bank 0 and the DLS and drum banks are named by their bank.
            return getBankName(bank);
    }
}

}  // namespace kel::forge
