// Makes the preset DLS banks of the catalogue at build time: each entry takes the nearest sound
// of a General MIDI sound font (a melodic program, or a note of the percussion kit), cut to the
// longest wave a handset takes, as a bank of one instrument with one region and one wave. Without
// a sound font (--generated) the sounds come from generated waveforms. It writes the banks one
// after another into DIR/presetdls.bin and a C++ source, DIR/PresetDlsImage.cpp, that compiles
// them in with a table by resource id.
//
//   kelforge_makepresetdls (--sound-font FILE | --generated) --out DIR

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "GeneratedSoundFont.h"
#include "Sf2Reader.h"
#include "ZoneResolver.h"
#include "kelforge/DlsBank.h"
#include "kelforgedls/CPresetDLSInfo.h"

namespace {

using namespace kel::synth::rom;
using kel::forge::RiffChunk;
using kel::forge::RiffDataChunk;
using kel::forge::RiffFile;
using kel::forge::RiffListChunk;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kMaxFrames = kel::forge::DlsBank::kMaxWaveFrames;
constexpr std::uint32_t kTargetRate = 22050;
constexpr std::size_t kPresetBankMsb = 100;

// The General MIDI sound of an entry: a program (0-127) or, from 1000 on, the percussion key
// number + 1000.
constexpr int kDrum = 1000;
const std::map<std::string, int>& soundOf() {
    // Programs named by what they sound like.
    enum : int {
        Harmonium = 20,
        Accordion = 21,
        NylonGuitar = 24,
        SteelGuitar = 25,
        FretNoise = 120,
        Violin = 40,
        Cello = 42,
        Tremolo = 44,
        Pizzicato = 45,
        Harp = 46,
        Timpani = 47,
        OrchestraHit = 55,
        Oboe = 68,
        Clarinet = 71,
        Flute = 73,
        Recorder = 74,
        PanFlute = 75,
        Shakuhachi = 77,
        Whistle = 78,
        Ocarina = 79,
        Square = 80,
        Saw = 81,
        Calliope = 82,
        Chiff = 83,
        Voice = 85,
        Rain = 96,
        Soundtrack = 97,
        Crystal = 98,
        Atmosphere = 99,
        Goblins = 101,
        Echoes = 102,
        SciFi = 103,
        Sitar = 104,
        Banjo = 105,
        Shamisen = 106,
        Koto = 107,
        Kalimba = 108,
        Bagpipe = 109,
        Fiddle = 110,
        Shanai = 111,
        TinkleBell = 112,
        Agogo = 113,
        SteelDrums = 114,
        Woodblock = 115,
        Taiko = 116,
        MelodicTom = 117,
        SynthDrum = 118,

        Breath = 121,
        Seashore = 122,
        BirdTweet = 123,
        Telephone = 124,
        Helicopter = 125,
        Applause = 126,
        Gunshot = 127,
        ChoirAahs = 52,
        VoiceOohs = 53,
        Glockenspiel = 9,
        MusicBox = 10,
        Vibraphone = 11,
        Xylophone = 13,
        TubularBells = 14,
        Dulcimer = 15,
        Trumpet = 56,
        FrenchHorn = 60,
        Orchestra = 48,
    };
    static const std::map<std::string, int> sounds = {
        // Indian
        {"Baja(Harmonium)", Harmonium},
        {"Indian Flute", Flute},
        {"Santure", Dulcimer},
        {"Sarangi", Fiddle},
        {"Shehnai", Shanai},
        {"Sitar", Sitar},
        {"Snake Charmer", Shanai},
        {"Tabla", kDrum + 60},
        // Chinese
        {"Daluo", kDrum + 52},
        {"Dizi", Flute},
        {"Erhu", Fiddle},
        {"Gu Qin", Koto},
        {"Pipa", Shamisen},
        {"Tou qin", Violin},
        {"Xiao", Shakuhachi},
        {"Yang qin", Dulcimer},
        {"Zheng", Koto},
        // Korean
        {"Ajang", Cello},
        {"Heagum", Fiddle},
        {"Janggu", Taiko},
        {"Jing", kDrum + 52},
        {"Kayagum", Koto},
        {"Kengari", kDrum + 56},
        {"Pook", Taiko},
        {"Teagum", Shakuhachi},
        // Latin America
        {"Berimbau", Kalimba},
        {"Caxixi", kDrum + 70},
        {"Charango", NylonGuitar},
        {"Banjo2", Banjo},
        {"Bandolim", SteelGuitar},
        {"Quena", PanFlute},
        {"Zampona", PanFlute},
        // Animal
        {"Beast Hiss", Breath},
        {"Bird Chirp", BirdTweet},
        {"Dog Bark", Goblins},
        {"Wolf Howl", Atmosphere},
        {"Cricket", kDrum + 73},
        {"Horse Walk", kDrum + 76},
        {"Cat Meow", VoiceOohs},
        {"Horse Gallop", kDrum + 77},
        {"Yip!", kDrum + 71},
        // Arcade
        {"1up", Square},
        {"8 Bit", Square},
        {"Alien Scan", SciFi},
        {"Drop", kDrum + 78},
        {"Elastic", kDrum + 79},
        {"Ice Flip", Crystal},
        {"Indicator Correct", TinkleBell},
        {"Indicator Wrong", Saw},
        {"Jump Up", Chiff},
        {"Power Down 1", SciFi},
        {"Power Down 2", Echoes},
        {"Power up 1", Calliope},
        {"Power up 2", Crystal},
        {"Puzzle Ping", Glockenspiel},
        {"Robot Speak", Voice},
        {"Space Alarm", Saw},
        {"Space Ball", SynthDrum},
        {"Tractor Beam", SciFi},
        {"Transporter", Soundtrack},
        {"Warp Core", Atmosphere},
        // Casino
        {"Cards Shuffle Loop", kDrum + 69},
        {"Coins Jackpot", TinkleBell},
        {"Coins Jingle", kDrum + 54},
        {"Dice Roll", kDrum + 70},
        {"Dice Shake", kDrum + 70},
        // Door, Fire
        {"Door Creak", FretNoise},
        {"Shut", kDrum + 38},
        {"Crackling", Rain},
        {"Match", Breath},
        // Machine
        {"Buzz", Saw},
        {"Hum", Square},
        {"Noise", Seashore},
        {"Radar Blips", kDrum + 81},
        {"Rattle", kDrum + 58},
        {"Sonar Ping", Vibraphone},
        {"White Noise", Breath},
        // People
        {"Broken Glass", kDrum + 49},
        {"Crunch", kDrum + 39},
        {"Footstep Grass", kDrum + 69},
        {"Footstep Wood", kDrum + 77},
        {"Footstep", kDrum + 41},
        {"Kick", kDrum + 35},
        {"Knock", kDrum + 76},
        {"Ah Ha", ChoirAahs},
        {"Argh Male", ChoirAahs},
        {"Dramatic Death", OrchestraHit},
        {"Evil Laugh", Goblins},
        {"Female Breath In", Breath},
        {"Female Hah 1", VoiceOohs},
        {"Female Huh!", VoiceOohs},
        {"Female Scream", Whistle},
        {"Inhale Male", Breath},
        {"Oh", ChoirAahs},
        {"Ungh 1", VoiceOohs},
        {"Ungh 2", VoiceOohs},
        {"Punch", kDrum + 36},
        {"Slap", kDrum + 39},
        {"Stab", OrchestraHit},
        // Sports
        {"Ball and Paddle", kDrum + 76},
        {"Ball Bounce", MelodicTom},
        {"Basketball Score", Applause},
        {"Basketball", kDrum + 45},
        {"Bowling Ball", Timpani},
        {"Bowling Pin", kDrum + 75},
        {"Bowling Strike", kDrum + 49},
        {"Boxing Bell", TubularBells},
        {"Buzzer", Saw},
        {"Fishing Reel", kDrum + 74},
        {"Golf Putt", kDrum + 77},
        {"Golf Sink", kDrum + 75},
        {"Golf Swing", Breath},
        {"Referee Whistle", kDrum + 72},
        {"Skateboard Hit", kDrum + 40},
        {"Skateboard Roll", Seashore},
        // Tool
        {"Chainsaw", Saw},
        {"Drill", Square},
        {"Gear", kDrum + 73},
        {"Hammer", kDrum + 76},
        {"Hand Saw", kDrum + 74},
        // Vehicle
        {"Brake Squeal", Whistle},
        {"Car Horn", Trumpet},
        {"Gear Shift", kDrum + 37},
        {"Helicopter", Helicopter},
        {"Ignition", Helicopter},
        {"Jet Engine", Seashore},
        {"Motor Boat", Helicopter},
        {"Passing Fast", Seashore},
        {"Truck Horn", FrenchHorn},
        // Water
        {"Bubbles", kDrum + 78},
        {"Drips", Kalimba},
        {"Ocean Waves", Seashore},
        {"Stream", Rain},
        // Weapon
        {"Cannon", Gunshot},
        {"Explosion", Gunshot},
        {"Fireball", kDrum + 57},
        {"Flamethrower", Breath},
        {"Gun Reload", kDrum + 37},
        {"Gunshot", Gunshot},
        {"Knife Throw", Breath},
        {"Laser 1", SciFi},
        {"Laser 2", Saw},
        {"Machine Gun", Gunshot},
        {"Missile", Breath},
        {"Phaser 1", SciFi},
        {"Phaser 2", Echoes},
        {"Revolver Turn", kDrum + 75},
        {"Revolver", Gunshot},
        {"Ricochet", SciFi},
        {"Rifle", Gunshot},
        {"Sword Clang", kDrum + 80},
        {"Sword Clink", kDrum + 81},
        {"Sword Whoosh", Breath},
        {"Whip Crack", kDrum + 39},
        // Weather
        {"Lightning", kDrum + 57},
        {"Rain", Rain},
        {"Wind Howl", Seashore},
    };
    return sounds;
}

struct Wave {
    std::vector<std::int16_t> samples;
    std::uint32_t rate = kTargetRate;
    int unityNote = 60;
    int fineTune = 0;
    bool looped = false;
    std::uint32_t loopStart = 0;
    std::uint32_t loopLength = 0;
};

// The zone a note sounds: the one whose key range holds key, the loudest velocity range first.
const ResolvedZone* zoneFor(const std::vector<ResolvedZone>& zones, int key) {
    const ResolvedZone* best = nullptr;
    for (const ResolvedZone& zone : zones)
        if (zone.keyLow <= key && key <= zone.keyHigh && (!best || zone.velocityHigh > best->velocityHigh))
            best = &zone;
    return best ? best : (zones.empty() ? nullptr : &zones.front());
}

bool waveOf(const SoundFont& font, int sound, Wave& wave) {
    const bool drum = sound >= kDrum;
    const Sf2Preset* preset = drum ? font.findPreset(128, 0) : font.findPreset(0, sound);
    if (!preset) return false;
    const std::vector<ResolvedZone> zones = ZoneResolver(font).resolve(*preset);
    const ResolvedZone* zone = zoneFor(zones, drum ? sound - kDrum : 60);
    if (!zone) return false;
    const Sf2Sample& sample = font.samples[static_cast<std::size_t>(zone->sample)];
    const auto at = [&](std::uint32_t base, Generator fine, Generator coarse) {
        return static_cast<std::int64_t>(base) + (*zone)[fine] + 32768LL * (*zone)[coarse];
    };
    const std::int64_t start = at(sample.start, kStartAddrsOffset, kStartAddrsCoarseOffset);
    const std::int64_t end = at(sample.end, kEndAddrsOffset, kEndAddrsCoarseOffset);
    if (start < 0 || end <= start || end > static_cast<std::int64_t>(font.data.size())) return false;
    // Halved to the target rate by averaging pairs, then cut.
    const int step = sample.sampleRate >= 2 * kTargetRate ? 2 : 1;
    wave.rate = sample.sampleRate / static_cast<std::uint32_t>(step);
    for (std::int64_t i = start; i + step <= end && wave.samples.size() < kMaxFrames; i += step) {
        int sum = 0;
        for (int k = 0; k < step; ++k) sum += font.data[static_cast<std::size_t>(i + k)];
        wave.samples.push_back(static_cast<std::int16_t>(sum / step));
    }
    const int root = (*zone)[kOverridingRootKey] >= 0 && (*zone)[kOverridingRootKey] <= 127
                         ? (*zone)[kOverridingRootKey]
                         : sample.originalPitch;
    // A drum sound plays as recorded at middle C; an instrument keeps its pitch.
    wave.unityNote = drum ? 60 + (root - (sound - kDrum)) : root;
    wave.unityNote = std::clamp(wave.unityNote, 0, 127);
    wave.fineTune = (sample.pitchCorrection + (*zone)[kFineTune] + 100 * (*zone)[kCoarseTune]);
    const std::int64_t loopStart =
        at(sample.loopStart, kStartloopAddrsOffset, kStartloopAddrsCoarseOffset) - start;
    const std::int64_t loopEnd = at(sample.loopEnd, kEndloopAddrsOffset, kEndloopAddrsCoarseOffset) - start;
    if (((*zone)[kSampleModes] & 1) && loopStart >= 0 && loopEnd > loopStart + step &&
        loopEnd / step <= static_cast<std::int64_t>(wave.samples.size())) {
        wave.looped = true;
        wave.loopStart = static_cast<std::uint32_t>(loopStart / step);
        wave.loopLength = static_cast<std::uint32_t>(loopEnd / step - loopStart / step);
    }
    return !wave.samples.empty();
}

class Le {
public:
    Le& u16(std::uint32_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    Le& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes bytes;
};

std::unique_ptr<RiffDataChunk> data(const char* id, Bytes bytes) {
    auto chunk = std::make_unique<RiffDataChunk>();
    chunk->identifier = id;
    chunk->size = static_cast<std::uint32_t>(bytes.size());
    chunk->data = std::move(bytes);
    return chunk;
}

std::unique_ptr<RiffListChunk> list(const char* type, std::vector<std::unique_ptr<RiffChunk>> children) {
    auto chunk = std::make_unique<RiffListChunk>();
    chunk->listType = type;
    chunk->children = std::move(children);
    return chunk;
}

template <typename... Chunks>
std::vector<std::unique_ptr<RiffChunk>> chunks(Chunks... c) {
    std::vector<std::unique_ptr<RiffChunk>> out;
    (out.push_back(std::move(c)), ...);
    return out;
}

Bytes text(const std::string& s) {
    Bytes bytes(s.begin(), s.end());
    bytes.push_back(0);
    return bytes;
}

Bytes sampleChunk(const Wave& wave) {
    Le w;
    w.u32(20).u16(static_cast<std::uint32_t>(wave.unityNote)).u16(static_cast<std::uint16_t>(wave.fineTune));
    w.u32(0).u32(0).u32(wave.looped ? 1 : 0);
    if (wave.looped) w.u32(16).u32(0).u32(wave.loopStart).u32(wave.loopLength);
    return w.bytes;
}

// A bank of one melodic instrument named name, with one region over every key playing the wave.
// Each preset has a locale of its own (bank MSB 100 and 101, the entries in turn), so that a
// channel follows its instrument when the banks before it change.
Bytes bankOf(const std::string& name, std::size_t index, const Wave& wave) {
    RiffFile bank;
    bank.formType = "DLS ";
    Le header;
    header.u32(1).u32(static_cast<std::uint32_t>(kPresetBankMsb + index / 128) << 8).u32(index % 128);
    Le region;
    region.u16(0).u16(127).u16(0).u16(127).u16(0).u16(0);
    Le link;
    link.u16(0).u16(0).u32(1).u32(0);
    Le format;
    format.u16(1).u16(1).u32(wave.rate).u32(wave.rate * 2).u16(2).u16(16);
    Bytes pcm;
    for (const std::int16_t s : wave.samples) {
        pcm.push_back(static_cast<std::uint8_t>(s & 0xFF));
        pcm.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    bank.children = chunks(
        data("colh", Le().u32(1).bytes),
        list("lins",
             chunks(
                 list("ins ", chunks(data("insh", header.bytes),
                                     list("lrgn", chunks(list("rgn ", chunks(data("rgnh", region.bytes),
                                                                             data("wsmp", sampleChunk(wave)),
                                                                             data("wlnk", link.bytes))))),
                                     list("INFO", chunks(data("INAM", text(name)))))))),
        data("ptbl", Le().u32(8).u32(1).u32(0).bytes),
        list("wvpl", chunks(list("wave", chunks(data("fmt ", format.bytes), data("wsmp", sampleChunk(wave)),
                                                data("data", std::move(pcm)))))),
        list("INFO", chunks(data("INAM", text(name)))));
    Bytes out;
    bank.write(out);
    return out;
}

bool writeFile(const std::string& path, const void* bytes, std::size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return static_cast<bool>(file);
}

constexpr const char* kUsage = "usage: kelforge_makepresetdls (--sound-font FILE | --generated) --out DIR\n";

}  // namespace

int main(int argc, char** argv) {
    std::string fontPath, outDir;
    bool generated = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sound-font" && i + 1 < argc)
            fontPath = argv[++i];
        else if (arg == "--generated")
            generated = true;
        else if (arg == "--out" && i + 1 < argc)
            outDir = argv[++i];
        else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (outDir.empty() || generated == !fontPath.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    SoundFont font;
    try {
        if (generated) {
            font = GeneratedSoundFont::make();
        } else {
            std::ifstream file(fontPath, std::ios::binary);
            if (!file) {
                std::cerr << "kelforge_makepresetdls: cannot open " << fontPath << "\n";
                return 1;
            }
            const Bytes bytes((std::istreambuf_iterator<char>(file)), {});
            font = Sf2Reader::read(bytes);
        }
    } catch (const Sf2Error& e) {
        std::cerr << "kelforge_makepresetdls: " << fontPath << ": " << e.what() << "\n";
        return 1;
    }

    Bytes blob;
    std::string table;
    std::size_t index = 0;
    for (const kel::forge::dls::PresetDlsEntry& entry : kel::forge::dls::CPresetDLSInfo::entries()) {
        const auto sound = soundOf().find(entry.name);
        Wave wave;
        if (sound == soundOf().end() || !waveOf(font, sound->second, wave)) {
            std::cerr << "kelforge_makepresetdls: no sound for " << entry.name << "\n";
            return 1;
        }
        const Bytes bank = bankOf(entry.name, index++, wave);
        table += "    {" + std::to_string(entry.resourceId) + ", " + std::to_string(blob.size()) + ", " +
                 std::to_string(bank.size()) + "},\n";
        blob.insert(blob.end(), bank.begin(), bank.end());
    }

    const std::string binPath = outDir + "/presetdls.bin";
    std::string s = "// Made by kelforge_makepresetdls: do not edit.\n";
    s += "#include \"PresetDlsImage.h\"\n\n";
    s += "__asm__(\".section .rodata\\n\"\n";
    s += "        \".balign 16\\n\"\n";
    s += "        \".globl kelPresetDlsData\\n\"\n";
    s += "        \".hidden kelPresetDlsData\\n\"\n";
    s += "        \"kelPresetDlsData:\\n\"\n";
    s += "        \".incbin \\\"" + binPath + "\\\"\\n\"\n";
    s += "        \".previous\\n\");\n\n";
    s += "extern \"C\" const std::uint8_t kelPresetDlsData[];\n\n";
    s += "namespace kel::forge::dls {\n\n";
    s += "const std::uint8_t* const kPresetDlsData = kelPresetDlsData;\n";
    s += "const std::size_t kPresetDlsSize = " + std::to_string(blob.size()) + ";\n";
    s += std::string("const bool kPresetDlsFromSoundFont = ") + (generated ? "false" : "true") + ";\n";
    s += "const std::vector<PresetDlsResource> kPresetDlsResources = {\n" + table + "};\n\n";
    s += "}  // namespace kel::forge::dls\n";
    if (!writeFile(binPath, blob.data(), blob.size()) ||
        !writeFile(outDir + "/PresetDlsImage.cpp", s.data(), s.size())) {
        std::cerr << "kelforge_makepresetdls: cannot write into " << outDir << "\n";
        return 1;
    }
    return 0;
}
