// Writes the seeds of fuzz_audio_factory: one file of each kind the factory recognises
// (ADTS streams, PCM and IMA ADPCM WAVs, a Dwa file, Kel files with every wave packet
// format) and the 18-byte format blocks it makes objects from.
// Usage: seeds_audio_factory <folder>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "SpeechFile.h"
#include "kelmodel/KelEventWavePkt.h"
#include "testsupport/AacFrameBuilder.h"
#include "testsupport/KelFixture.h"
#include "testsupport/SeedFiles.h"
#include "testsupport/WaveFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kel::model::KelEventWavePkt;
using kel::testsupport::AdtsFields;

// Empty raw data blocks, mono or stereo, then a fill element of the given extension type.
Bytes adtsStream(int frames, int rateIndex, int channels, bool crc, int fillType = -1) {
    // Every frame goes through a fresh writer and is wrapped in its own ADTS header, so the stream
    // is just the frames laid end to end.
    Bytes out;
    for (int i = 0; i < frames; ++i) {
        kel::testsupport::BitWriter w;
        if (channels == 1) {
            kel::testsupport::aac::singleChannelElement(w);
        } else {
            kel::testsupport::aac::channelPairElement(w);
        }
        // The default of -1 adds no fill element; 13 is the SBR extension type of the AAC
        // standard.
        if (fillType >= 0) kel::testsupport::aac::fillElement(w, fillType, 3);
        kel::testsupport::aac::endElement(w);
        AdtsFields fields;
        fields.samplingFrequencyIndex = rateIndex;
        fields.channelConfiguration = channels;
        // The header field is inverted: 0 announces a CRC, 1 says there is none.
        fields.protectionAbsent = crc ? 0 : 1;
        const Bytes frame = kel::testsupport::aac::adtsFrameAround(w.bytes(), fields);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// An 18-byte WAVEFORMATEX.
Bytes formatBlock(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t blockAlign,
                  std::uint16_t bits) {
    Bytes out;
    auto put = [&](std::uint32_t value, int bytes) {
        // Low byte first, as WAVEFORMATEX stores its fields: a rate of 22050 (0x5622) becomes 22
        // 56 00 00.
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put(tag, 2);
    put(channels, 2);
    put(rate, 4);
    // Bytes per second; for the PCM seed 22050 * 4 = 88200.
    put(rate * blockAlign, 4);
    put(blockAlign, 2);
    put(bits, 2);
    // The zero extra size brings the block to 2 + 2 + 4 + 4 + 2 + 2 + 2 = 18 bytes, the length
    // CreateAudioFromFormat takes.
    put(0, 2);
    return out;
}

Bytes concat(std::vector<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> seeds = kel::testsupport::seedFolder(argc, argv);
    // Exit code 2 means no folder to write to; 1, at the end, means at least one seed failed.
    if (!seeds) return 2;
    const std::filesystem::path& folder = *seeds;
    bool written = true;
    auto seed = [&](const std::string& name, const Bytes& bytes) {
        // The write stands left of the &&, so it still runs after an earlier seed has failed, and
        // one failure keeps the flag false.
        written = kel::testsupport::writeSeed(folder, name, bytes) && written;
    };

    // The second argument is the ADTS rate index: 11 is 8000 Hz, 4 is 44100 and 7 is 22050.
    seed("adts_mono_8000", adtsStream(4, 11, 1, false));
    seed("adts_stereo_44100_crc", adtsStream(3, 4, 2, true));
    seed("adts_mono_22050_sbr_fill", adtsStream(3, 7, 1, false, 13));

    std::vector<std::int16_t> tone(400);
    // A sawtooth of 40 samples from -16000 up to 39 * 800 - 16000 = 15200. The arithmetic is
    // unsigned and wraps for small i; the cast to 16 bits brings the negative value back.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>((i % 40) * 800 - 16000);
    const auto pcm = kel::testsupport::pcmWave(tone, 8000);
    seed("wav_pcm", concat({kel::testsupport::waveHeader(pcm, pcm.data.size()), pcm.data}));
    // The last argument is the sample count. A mono IMA block of 256 bytes has a 4-byte header
    // with one sample, then two samples a byte: 1 + 2 * 252 = 505 = 2 * 256 - 7. The 512 bytes
    // make two blocks, so 1010.
    const auto ima = kel::testsupport::imaWave(Bytes(512, 0x37), 256, 16000, 2 * (2 * 256 - 7));
    seed("wav_ima", concat({kel::testsupport::waveHeader(ima, ima.data.size()), ima.data}));

    std::vector<Packet> packets(3, Packet(35, 0x5A));
    for (auto& packet : packets) packet[0] = 4;
    packets[1][0] = 1;
    // This file is written straight to the folder, not through seed(), so an exception has to be
    // turned into the same flag here for the remaining seeds to be written.
    try {
        writeSpeechFile(folder / "dwa_speech", packets, "DWAV");
    } catch (const std::exception&) {
        written = false;
    }
    // The same three packets without a file around them, 3 * 35 = 105 bytes, as the payload of the
    // Kel wave packet.
    Bytes speech;
    for (const auto& packet : packets) speech.insert(speech.end(), packet.begin(), packet.end());

    using kel::testsupport::KelFixture;
    seed("kel_speech",
         KelFixture::placed(5, 30).waveAt(0, KelEventWavePkt::kFormatSpeech, 8000, speech).bytes());
    seed("kel_adpcm", KelFixture::placed(5, 30)
                          .waveAt(0, KelEventWavePkt::kFormatAdpcm, 16000, Bytes(512, 0x21), false, 256)
                          .bytes());
    // Two AAC packets of different header rates: the mixer's rate is the higher one.
    seed("kel_aac_two_rates", KelFixture::placed(5, 30)
                                  .waveAt(0, KelEventWavePkt::kFormatAac, 8000, adtsStream(2, 8, 1, false))
                                  .waveAt(200, KelEventWavePkt::kFormatAac, 8000, adtsStream(2, 6, 1, true))
                                  .bytes());

    seed("format_pcm", formatBlock(1, 2, 22050, 4, 16));
    seed("format_ima", formatBlock(0x11, 1, 8000, 256, 4));
    // Tag 0xFF is the one AacHandler makes an object from.
    seed("format_aac", formatBlock(0xFF, 2, 44100, 1, 16));
    return written ? 0 : 1;
}
