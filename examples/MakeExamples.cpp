// Builds the example Kel files from the file model: a song, pictures, text,
// LED and vibration, and IMA ADPCM wave audio. Events are placed at times in
// milliseconds and the writer's passes turn them into delta times, as an
// authoring tool does. Everything is computed in integers, so the files come
// out byte for byte the same on every machine.
//
// Usage: make_examples <folder>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Crc32.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventLedCtrl.h"
#include "kelmodel/KelEventMasterVolume.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventPictureCtrl.h"
#include "kelmodel/KelEventPicturePkt.h"
#include "kelmodel/KelEventTextCtrl.h"
#include "kelmodel/KelEventTextPkt.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelEventVibCtrl.h"
#include "kelmodel/KelEventWavePkt.h"
#include "kelmodel/KelFile.h"
#include "kelmodel/KelHeaderCharSet.h"
#include "kelmodel/KelHeaderDate.h"
#include "kelmodel/KelHeaderString.h"
#include "kelmodel/KelHeaderWave.h"
#include "wavepack/ImaAdpcm.h"

using namespace kel::wavepack;

using namespace kel::model;

namespace {

// --- Header ------------------------------------------------------------------------

KelBytes bytesOf(std::string_view text) {
    return KelBytes(text.begin(), text.end());
}

// Stores the text's bytes unchanged, without a terminator or conversion, so the caller passes them
// already in the character set the file declares.
void addText(KelFile& file, int kind, std::string_view text) {
    file.subchunks.push_back(std::make_unique<KelHeaderString>(kind, bytesOf(text)));
}

// A file of version major.minor with a title and the usual descriptive subchunks.
KelFile newFile(unsigned major, unsigned minor, std::string_view title) {
    KelFile file;
    file.contentClass = 2;
    file.context.versionMajor = major;
    file.context.versionMinor = minor;
    // Adding 100 and dropping the first digit pads each number to two digits: 3 and 0 become "103"
    // and "100", then "03" and "00", joined as "0300". This holds for 0 to 99; a value of 100 or
    // more would lose its leading digits.
    const std::string version = std::to_string(100 + major).substr(1) + std::to_string(100 + minor).substr(1);
    addText(file, KelHeaderSubchunk::kTypeVersion, version);
    file.subchunks.push_back(std::make_unique<KelHeaderCharSet>());
    addText(file, KelHeaderSubchunk::kTypeTitle, title);
    auto date = std::make_unique<KelHeaderDate>();
    date->setDate(2024, 5, 17);
    file.subchunks.push_back(std::move(date));
    addText(file, KelHeaderSubchunk::kTypeCopyright, "Example content, free to use");
    addText(file, KelHeaderSubchunk::kTypeTool, "make_examples");
    return file;
}

// Gives the event its absolute time in milliseconds and hands it to the track. Events are appended
// in call order and not sorted here: in tuneWithWaves the wave packet at 500 ms is added after the
// note at 1750 ms. The event must not be null.
template <typename Event>
Event& place(KelTrack& track, std::uint32_t time, std::unique_ptr<Event> event) {
    // The reference is bound to the event itself before the pointer is moved away, so it stays
    // usable after the track has taken ownership.
    Event& placed = *event;
    event->setTime(time);
    track.push_back(std::move(event));
    return placed;
}

std::unique_ptr<KelEventTiming> timing(int timebase, int tempo) {
    auto event = std::make_unique<KelEventTiming>();
    event->setTimebase(timebase);
    event->setTempo(tempo);
    return event;
}

std::unique_ptr<KelEventNote> note(int channel, int key, int gate) {
    auto event = std::make_unique<KelEventNote>();
    event->setChannel(channel);
    event->setKey(key);
    event->setGate(gate);
    return event;
}

std::unique_ptr<KelEventChannelChange> channelChange(int type, int channel, int value) {
    auto event = std::make_unique<KelEventChannelChange>();
    event->setChannelChangeType(type);
    event->setChannel(channel);
    event->setValue(value);
    return event;
}

// --- Song ----------------------------------------------------------------------------

KelFile song() {
    KelFile file = newFile(3, 0, "Little tune");
    // Both tracks are made before references to them are taken; adding a track afterwards could
    // move the elements and leave melody and bass dangling.
    file.tracks.resize(2);
    KelTrack& melody = file.tracks[0];
    KelTrack& bass = file.tracks[1];
    place(melody, 0, timing(48, 120));
    auto volume = std::make_unique<KelEventMasterVolume>();
    volume->setVolume(100);
    place(melody, 0, std::move(volume));
    place(melody, 0, channelChange(1, 0, 10));  // program change, channel 0
    place(bass, 0, channelChange(1, 1, 33));
    place(bass, 0, channelChange(3, 1, 48));  // channel volume

    // Keys count semitones; 250 ms per beat at 120 bpm is half a beat.
    const int tune[] = {24, 24, 31, 31, 33, 33, 31, -1, 29, 29, 28, 28, 26, 26, 24, -1};
    // Time advances 500 ms for each entry, including the -1 entries, which are rests: the entry at
    // index 7 leaves 3500 to 4000 ms without a new note. Sixteen entries make 8000 ms.
    std::uint32_t time = 0;
    for (int key : tune) {
        if (key >= 0) place(melody, time, note(0, key, 40));
        time += 500;
    }
    const int roots[] = {12, 12, 5, 12, 5, 12, 7, 12};
    // Each root covers two entries of the tune, 1000 ms, so eight roots also make 8000 ms.
    // Changing the length of one list means changing the other to keep the tracks together.
    for (std::size_t bar = 0; bar < std::size(roots); ++bar) {
        place(bass, static_cast<std::uint32_t>(bar * 1000), note(1, roots[bar], 90));
    }
    return file;
}

// --- Pictures ------------------------------------------------------------------------

void appendChunk(KelBytes& png, std::string_view type, const KelBytes& data) {
    // The length field counts the data alone, while the CRC covers the type and the data but not
    // the length. That is why the type and data are joined first. For IEND the length is 0 and the
    // CRC is taken over the four type bytes.
    kelbytes::appendBe32(png, static_cast<std::uint32_t>(data.size()));
    KelBytes typed = bytesOf(type);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    kelbytes::appendBe32(png, kel::base::crc32(typed));
}

// An 8-bit palette PNG; the image data is a zlib stream of stored blocks
// (RFC 1950, RFC 1951 3.2.4), which every inflater reads.
KelBytes palettePng(int width, int height, const std::vector<std::array<std::uint8_t, 3>>& palette,
                    const std::vector<std::uint8_t>& pixels) {
    // PNG puts a filter byte in front of each row, so a 24 x 24 picture becomes 24 * 25 = 600
    // bytes. The pixels must hold width * height entries, row by row, each an index into the
    // palette.
    KelBytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
    }
    // The two bytes of a zlib header, read as one big-endian number, must be a multiple of 31:
    // 0x7801 is 30721, or 31 * 991. Changing either byte alone breaks that check.
    KelBytes zlib = {0x78, 0x01};
    // A stored block has a 16-bit length, so longer data is split at 65535 bytes. The first byte
    // is 1 on the last block only; then come the length and its complement, low byte first. The
    // 600 bytes of a 24 x 24 picture fit in one block headed 01 58 02 A7 FD.
    for (std::size_t pos = 0; pos < raw.size();) {
        const std::size_t length = std::min<std::size_t>(raw.size() - pos, 0xFFFF);
        zlib.push_back(pos + length == raw.size() ? 1 : 0);
        zlib.push_back(static_cast<std::uint8_t>(length));
        zlib.push_back(static_cast<std::uint8_t>(length >> 8));
        zlib.push_back(static_cast<std::uint8_t>(~length));
        zlib.push_back(static_cast<std::uint8_t>(~length >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                    raw.begin() + static_cast<std::ptrdiff_t>(pos + length));
        pos += length;
    }
    // Adler-32 of the uncompressed rows, filter bytes included and block headers left out.
    // Starting from a = 1 and b = 0, the bytes 0 and 1 give a = 2 and b = 3, stored as 0x00030002.
    // The modulus keeps both sums within 16 bits, so they do not overlap when joined.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    kelbytes::appendBe32(zlib, b << 16 | a);

    KelBytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    KelBytes header;
    kelbytes::appendBe32(header, static_cast<std::uint32_t>(width));
    kelbytes::appendBe32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8 bits, palette, no interlace
    appendChunk(png, "IHDR", header);
    // Three bytes per colour, in index order. The palette chunk has to stand before IDAT, whose
    // pixels refer to it.
    KelBytes colours;
    for (const auto& colour : palette) colours.insert(colours.end(), colour.begin(), colour.end());
    appendChunk(png, "PLTE", colours);
    appendChunk(png, "IDAT", zlib);
    appendChunk(png, "IEND", {});
    return png;
}

// Squares of 6 pixels, four across and four down. Pixel (7, 0) lies in square 1 + 0, which is odd,
// and takes colour 1; pixel (7, 7) lies in 1 + 1 and takes colour 0.
KelBytes checkerPng() {
    constexpr int kSize = 24;
    std::vector<std::uint8_t> pixels(kSize * kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) pixels[y * kSize + x] = ((x / 6 + y / 6) % 2) ? 1 : 0;
    }
    return palettePng(kSize, kSize, {{200, 30, 40}, {250, 240, 220}}, pixels);
}

KelBytes gradientPng() {
    constexpr int kSize = 24;
    std::vector<std::array<std::uint8_t, 3>> palette;
    for (int index = 0; index < 8; ++index) {
        // The casts are required because braces refuse a narrowing from int; the largest value
        // computed, 60 + 20 * 7 = 200, fits in a byte.
        palette.push_back(
            {static_cast<std::uint8_t>(20 * index), static_cast<std::uint8_t>(60 + 20 * index), 220});
    }
    std::vector<std::uint8_t> pixels(kSize * kSize);
    // The index grows along the diagonals, one step for every 6 of x + y. The far corner has x + y
    // = 46, and 46 * 8 / 48 = 7 is the last of the eight palette entries, so no pixel points past
    // the palette.
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x)
            pixels[y * kSize + x] = static_cast<std::uint8_t>((x + y) * 8 / (2 * kSize));
    }
    return palettePng(kSize, kSize, palette, pixels);
}

std::unique_ptr<KelEventPicturePkt> picture(int pictureId, const KelBytes& png, int horizAlign,
                                            int vertAlign) {
    auto event = std::make_unique<KelEventPicturePkt>();
    event->setPictureId(pictureId);
    event->setFormat(2);  // PNG
    event->setOperation(2);
    event->setHorizAlign(horizAlign);
    event->setVertAlign(vertAlign);
    event->setImageData(png);
    return event;
}

KelFile pictures() {
    KelFile file = newFile(5, 0, "Two pictures");
    KelTrack& track = file.tracks.emplace_back();
    // The two pictures carry different ids and start 1500 ms apart; the control event follows
    // another 1500 ms later.
    place(track, 0, picture(1, checkerPng(), 2, 2));
    place(track, 1500, picture(2, gradientPng(), 1, 3));
    auto clear = std::make_unique<KelEventPictureCtrl>();
    clear->setAction(1);
    place(track, 3000, std::move(clear));
    return file;
}

// --- Text ------------------------------------------------------------------------

std::unique_ptr<KelEventTextPkt> text(std::string_view words, bool append, int horizAlign, int vertAlign) {
    auto event = std::make_unique<KelEventTextPkt>();
    event->setHorizAlign(horizAlign);
    event->setVertAlign(vertAlign);
    event->setAppend(append);
    event->setText(words);
    return event;
}

KelFile textShow() {
    KelFile file = newFile(5, 0, "Greeting");
    KelTrack& track = file.tracks.emplace_back();
    place(track, 0, text("Hello", false, 2, 2));
    // Only this packet sets append. Its text begins with the comma and space, and it repeats the
    // alignment of the first packet, so that the two read as "Hello, world".
    place(track, 800, text(", world", true, 2, 2));
    place(track, 2000, text("Kel files carry text too.", false, 1, 1));
    auto clear = std::make_unique<KelEventTextCtrl>();
    clear->setAction(1);
    place(track, 4000, std::move(clear));
    return file;
}

// --- LED and vibration ------------------------------------------------------------

KelFile lightsAndVibration() {
    KelFile file = newFile(5, 0, "Lights and buzz");
    file.tracks.resize(2);
    KelTrack& lights = file.tracks[0];
    KelTrack& buzz = file.tracks[1];
    // Each step puts an LED event and a note at the same time, 0 to 1750 ms in steps of 250.
    // Colours run over the odd values 1 to 15 and keys from 24 to 31. The off event at 2000 ms
    // falls where a ninth step would start.
    for (int step = 0; step < 8; ++step) {
        auto led = std::make_unique<KelEventLedCtrl>();
        led->setColor(1 + step * 2);
        led->setOn(true);
        place(lights, static_cast<std::uint32_t>(step * 250), std::move(led));
        place(lights, static_cast<std::uint32_t>(step * 250), note(0, 24 + step, 20));
    }
    auto off = std::make_unique<KelEventLedCtrl>();
    off->setColor(1);
    off->setOn(false);
    place(lights, 2000, std::move(off));
    // Each pattern runs for 300 ms and is followed by 200 ms of rest: pattern 1 from 0 to 300,
    // pattern 2 from 500 to 800, pattern 3 from 1000 to 1300. The stop names the same pattern as
    // its start.
    for (int pattern = 1; pattern <= 3; ++pattern) {
        auto on = std::make_unique<KelEventVibCtrl>();
        on->setPattern(pattern);
        on->setOn(true);
        place(buzz, static_cast<std::uint32_t>(pattern * 500 - 500), std::move(on));
        auto stop = std::make_unique<KelEventVibCtrl>();
        stop->setPattern(pattern);
        stop->setOn(false);
        place(buzz, static_cast<std::uint32_t>(pattern * 500 - 200), std::move(stop));
    }
    return file;
}

// --- Wave audio ----------------------------------------------------------------

// Mono blocks of the wave coder: a 4-byte head with the first sample and the step
// index, then two samples per byte, low nibble first; only whole blocks are kept.
KelBytes encodeAdpcm(const std::vector<int>& samples, int blockSize) {
    const auto blockBytes = static_cast<std::size_t>(blockSize);
    const std::size_t perBlock = imaSamplesPerBlock(blockBytes);
    // Narrows to 16 bits without clamping, so samples must already lie within that range; the
    // tones here peak at 9000.
    const std::vector<std::int16_t> pcm(samples.begin(), samples.end());
    KelBytes out;
    // Kept outside the loop so that one variable serves the whole sound, and a step index left in
    // it by one block is the start of the next.
    int stepIndex = 0;
    // A remainder shorter than a block is dropped: at 249 samples per block, 300 samples give one
    // block and lose 51. Fewer samples than one block give empty output.
    for (std::size_t start = 0; start + perBlock <= pcm.size(); start += perBlock) {
        const std::size_t at = out.size();
        // The output grows before the span over the new block is made, since growing may move the
        // buffer and would invalidate a span taken earlier.
        out.resize(at + blockBytes);
        imaEncodeBlock(std::span(pcm).subspan(start, perBlock), std::span(out).subspan(at, blockBytes),
                       stepIndex);
    }
    return out;
}

// A triangle tone at `period` samples with a short fade at both ends.
std::vector<int> tone(std::size_t count, int period, int amplitude) {
    std::vector<int> samples(count);
    const int fade = 200;
    for (std::size_t index = 0; index < count; ++index) {
        const int phase = static_cast<int>(index % static_cast<std::size_t>(period));
        const int half = period / 2;
        // Rises from -amplitude to +amplitude over the first half and falls back over the second.
        // With period 18 and amplitude 9000, phase 0 gives -9000, phase 4 gives 8000 - 9000 =
        // -1000, phase 9 gives 9000 and phase 17 gives -7000. An even period keeps both halves
        // equally long.
        const int shape = phase < half ? phase * 4 * amplitude / period - amplitude
                                       : amplitude - (phase - half) * 4 * amplitude / period;
        // Distance to the nearer end, capped at 200: the first and last samples become 0 and
        // sample 100 has half its height, which avoids a click. The fade length must stay a
        // compile-time constant, as an int variable would not be accepted in this braced list of
        // std::size_t.
        const int edge = static_cast<int>(std::min<std::size_t>({index, count - 1 - index, fade}));
        samples[index] = shape * edge / fade;
    }
    return samples;
}

// The block size must be the one encodeAdpcm was given, because the packet carries it as the size
// of the blocks in its data.
std::unique_ptr<KelEventWavePkt> adpcmPacket(const KelBytes& blocks, int blockSize, bool chained) {
    auto event = std::make_unique<KelEventWavePkt>();
    event->setFormat(KelEventWavePkt::kFormatAdpcm);
    event->setSamplingRate(8000);
    event->setBlockSize(blockSize);
    event->setOperation(2);
    event->setChained(chained);
    event->setAudioData(blocks);
    return event;
}

KelFile waveAudio() {
    KelFile file = newFile(5, 0, "Two tones");
    auto format = std::make_unique<KelHeaderWave>();
    format->setFormat(1);  // IMA ADPCM
    file.subchunks.push_back(std::move(format));
    KelTrack& track = file.tracks.emplace_back();
    constexpr int kBlockSize = 128;
    constexpr std::size_t kBlocks = 8;
    // A block of 128 bytes holds 1 + 2 * 124 = 249 samples, so this is 1992 samples, exactly eight
    // blocks. With a whole number of blocks nothing is dropped, and the fade at the end of the
    // tone survives encoding.
    const std::size_t samples = kBlocks * (2 * kBlockSize - 7);
    // 8000 Hz: periods of 18 and 12 samples are about 444 Hz and 667 Hz.
    auto first = adpcmPacket(encodeAdpcm(tone(samples, 18, 9000), kBlockSize), kBlockSize, false);
    // Read before the packet is moved into the track, which leaves the pointer null. The second
    // packet is placed at this time so that it starts where the first ends; 1992 samples at 8000
    // Hz last 249 ms.
    const std::uint32_t length = first->getDuration();
    place(track, 0, std::move(first));
    place(track, length, adpcmPacket(encodeAdpcm(tone(samples, 12, 9000), kBlockSize), kBlockSize, true));
    return file;
}

// A short tune on the synthesizer with a tone in ADPCM wave audio under it
// (it renders to two WAV files, music and waves).
KelFile tuneWithWaves() {
    KelFile file = newFile(5, 0, "Tune with tones");
    auto format = std::make_unique<KelHeaderWave>();
    format->setFormat(1);  // IMA ADPCM
    file.subchunks.push_back(std::move(format));
    KelTrack& melody = file.tracks.emplace_back();
    place(melody, 0, timing(48, 120));
    place(melody, 0, channelChange(1, 0, 10));  // program change, channel 0
    const int tune[] = {24, 28, 31, 28, 24, 28, 31, 36};
    std::uint32_t time = 0;
    for (int key : tune) {
        place(melody, time, note(0, key, 40));
        time += 250;
    }
    constexpr int kBlockSize = 256;
    constexpr std::size_t kBlocks = 6;
    // Six blocks of 505 samples make 3030, about 379 ms at 8000 Hz. Placed at 500 ms, the tone
    // sounds under the third and fourth notes of the tune.
    const std::size_t samples = kBlocks * (2 * kBlockSize - 7);
    // 8000 Hz: a period of 16 samples is 500 Hz.
    place(melody, 500, adpcmPacket(encodeAdpcm(tone(samples, 16, 8000), kBlockSize), kBlockSize, false));
    return file;
}

// --- Output ----------------------------------------------------------------------

bool writeExample(const std::filesystem::path& folder, std::string_view name, KelFile file) {
    // Must run before getData: until here the events carry the absolute milliseconds given to
    // place. The file is taken by value, so this changes only the function's own object.
    KelFile::requantizeDeltaTimes(file.tracks);
    KelBytes bytes;
    file.getData(bytes, KelFile::Prepare::Yes);
    // A failed open leaves the stream in its fail state, and the write does not clear it, so the
    // return value below reports it too.
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr char kUsage[] =
        "usage: make_examples <folder>\n"
        "  writes the example Kel files into the folder\n";
    // Help counts only as the sole argument and goes to standard output with status 0. A wrong
    // number of arguments prints the same text to standard error with status 2.
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // Stops at the first file that cannot be written: later examples are not even built, and those
    // already written stay. The tool tests open some of these files by name, and the seed writer
    // picks examples by the .jiv extension, so a rename has to be made there too.
    const bool ok = writeExample(folder, "song.jiv", song()) &&
                    writeExample(folder, "pictures.jiv", pictures()) &&
                    writeExample(folder, "text.jiv", textShow()) &&
                    writeExample(folder, "lights-and-vibration.jiv", lightsAndVibration()) &&
                    writeExample(folder, "wave-adpcm.jiv", waveAudio()) &&
                    writeExample(folder, "tune-with-waves.jiv", tuneWithWaves());
    if (!ok) std::fprintf(stderr, "make_examples: cannot write to %s\n", folder.c_str());
    return ok ? 0 : 1;
}
