// Command-line 13K tool for timing runs.
//   vocx13k_cli decode <speech file> <out.raw>   packets of a RIFF speech file to 16-bit PCM
//   vocx13k_cli random <out file> <seconds>      a speech file of random valid packets (rates 1-4)
//   vocx13k_cli encode <in.raw> <out file> <mode> 8000 Hz 16-bit mono PCM to packets; modes: variable,
//                                                 half-max, fixed-full, fixed-half, reduced

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "SpeechFile.h"
#include "base/RiffChunk.h"
#include "vocx13k/Vocx13k.h"

using namespace kel::vocx13k;

namespace {

// The 'data' chunk of a RIFF file (its chunks cut at the RIFF size), or false.
bool findData(const std::vector<uint8_t>& file, uint64_t& start, uint64_t& length) {
    using kel::base::RiffChunk;
    if (!kel::base::riffFormType(file)) return false;
    const auto riff = RiffChunk::at(file, 0, kel::base::RiffOverrun::Clamp);
    const kel::base::RiffBytes body = riff->listBody();
    for (const RiffChunk& chunk : kel::base::riffWalk(body).chunks) {
        if (chunk.is("data")) {
            start = static_cast<uint64_t>(chunk.data().data() - file.data());
            length = chunk.declaredSize();
            return true;
        }
    }
    return false;
}

int decode(const char* inPath, const char* outPath) {
    std::ifstream in(inPath, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint64_t start = 0, length = 0;
    if (!findData(file, start, length)) {
        std::fprintf(stderr, "%s: no speech packets\n", inPath);
        return 1;
    }
    Vocx13kConfig config;
    Vocx13kDecoderState state;
    vocx13kInit(nullptr, &state, config);
    Vocx13kFrame frame;
    std::vector<int16_t> pcm;
    pcm.reserve(length / 8 * kFrameSamples);
    float out[kFrameSamples];
    const uint64_t end = start + length;
    for (uint64_t p = start; p < end;) {
        const int payload = vocx13kPayloadSize(file[p]);
        if (payload < 0) {
            ++p;
            continue;
        }
        if (p + 1 + payload > end) break;
        std::memcpy(frame.packet, file.data() + p, 1 + payload);
        p += 1 + payload;
        vocx13kDecodeFrame(out, frame, config, state);
        for (float s : out) pcm.push_back(static_cast<int16_t>(std::clamp(s, -8191.0f, 8191.0f) * 4.0f));
    }
    vocx13kFree(nullptr, &state);
    std::ofstream o(outPath, std::ios::binary);
    o.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    return o ? 0 : 1;
}

// Random packets that our decoder takes at their own rate. Reserved bits are cleared; eighth-rate
// packets starting FF FF and half samples on lag codes 124 and above are left out, as ffmpeg would
// conceal them.
int random(const char* outPath, int seconds) {
    std::mt19937 rng(1);
    Vocx13kConfig config;
    Vocx13kDecoderState probe;
    vocx13kInit(nullptr, &probe, config);
    std::vector<uint8_t> data;
    Vocx13kFrame frame;
    float out[kFrameSamples];
    const int frames = seconds * 50;
    for (int n = 0; n < frames;) {
        const int rate = 1 + static_cast<int>(rng() % 4);
        const int size = vocx13kPayloadSize(rate);
        std::memset(frame.packet, 0, sizeof frame.packet);
        frame.packet[0] = static_cast<uint8_t>(rate);
        for (int i = 1; i <= size; ++i) frame.packet[i] = static_cast<uint8_t>(rng());
        if (rate == kRateEighth) frame.packet[3] &= 0x0F;
        if (rate == kRateQuarter) frame.packet[7] &= 0x3F;
        if (rate == kRateFull) frame.packet[33] &= 0x3F;
        if (rate == kRateEighth && frame.packet[1] == 0xFF && frame.packet[2] == 0xFF) continue;
        Vocx13kDecoderState copy = probe;
        Vocx13kFrame trial = frame;
        vocx13kDecodeFrame(out, trial, config, copy);
        if (trial.rate != rate) continue;
        bool farHalfSample = false;
        for (int p = 0; p < 4 && rate >= kRateHalf; ++p)
            farHalfSample |= trial.pitchFrac[p] && trial.pitchLag[p] >= 124;
        if (farHalfSample) continue;
        probe = copy;
        data.insert(data.end(), frame.packet, frame.packet + 1 + size);
        ++n;
    }
    return writeSpeechData(outPath, data, static_cast<uint32_t>(frames)) ? 0 : 1;
}

int encodeFile(const char* inPath, const char* outPath, const std::string& mode) {
    Vocx13kConfig config;
    if (mode == "variable") {
    } else if (mode == "half-max") {
        config.maxRate = 3;
        config.targetRate = 7.2f;
    } else if (mode == "fixed-full") {
        config.minRate = 4;
    } else if (mode == "fixed-half") {
        config.minRate = config.maxRate = 3;
        config.targetRate = 7.2f;
    } else if (mode == "reduced") {
        config.reducedRateMode = 3;
        config.targetRate = 9.0f;
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    // The input is read a frame at a time; a last partial frame is left out.
    std::ifstream in(inPath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", inPath);
        return 1;
    }
    Vocx13kEncoderState state;
    vocx13kInit(&state, nullptr, config);
    Vocx13kFrame frame;
    float window[kWindowSamples] = {};
    float synthesis[kFrameSamples];
    char bytes[2 * kFrameSamples];
    std::vector<uint8_t> data;
    int frames = 0;
    while (in.read(bytes, sizeof bytes)) {
        for (int n = 0; n < kFrameSamples; ++n) {
            int16_t v;
            std::memcpy(&v, bytes + 2 * n, 2);
            window[60 + n] = static_cast<float>(v / 4);
        }
        vocx13kEncodeFrame(window, frame, config, state, synthesis);
        std::memmove(window, window + 160, 60 * sizeof(float));
        data.insert(data.end(), frame.packet, frame.packet + 1 + vocx13kPayloadSize(frame.rate));
        ++frames;
    }
    vocx13kFree(&state, nullptr);
    return writeSpeechData(outPath, data, static_cast<uint32_t>(frames)) ? 0 : 1;
}

}  // namespace
int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "decode") return decode(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "random") return random(argv[2], std::atoi(argv[3]));
    if (argc == 5 && std::string(argv[1]) == "encode") return encodeFile(argv[2], argv[3], argv[4]);
    std::fprintf(
        stderr,
        "usage: %s decode <speech file> <out.raw> | random <out file> <seconds> | encode <in.raw> <out file> "
        "<mode>\n",
        argv[0]);
    return 2;
}
