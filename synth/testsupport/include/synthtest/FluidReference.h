#pragma once
// The peer renderer that the sound set is compared with: fluidsynth playing a standard MIDI file
// from the same General MIDI sound font, without reverb and chorus, and the level meters that
// both renders are read with.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "testsupport/Tools.h"

namespace kel::synth::test {

// A channel message at a time in seconds; data2 is not written for program changes.
struct TimedMessage {
    double seconds = 0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

// A format 0 standard MIDI file at 960 ticks a second (480 a beat at 120 beats a minute). The
// messages must be sorted by time.
inline std::vector<std::uint8_t> standardMidiFile(const std::vector<TimedMessage>& messages) {
    std::vector<std::uint8_t> track;
    auto variable = [&track](std::uint32_t v) {
        std::array<std::uint8_t, 5> bytes{};
        int n = 0;
        do {
            bytes[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(v & 0x7F);
            v >>= 7;
        } while (v != 0);
        while (n-- > 0)
            track.push_back(
                static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(n)] | (n > 0 ? 0x80 : 0)));
    };
    // Tempo 500000 microseconds a beat.
    for (const std::uint8_t b : {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) track.push_back(b);
    std::uint64_t last = 0;
    for (const TimedMessage& m : messages) {
        const auto tick = static_cast<std::uint64_t>(std::llround(std::max(0.0, m.seconds) * 960.0));
        variable(static_cast<std::uint32_t>(tick > last ? tick - last : 0));
        last = std::max(last, tick);
        track.push_back(m.status);
        track.push_back(m.data1 & 0x7F);
        if ((m.status & 0xE0) != 0xC0) track.push_back(m.data2 & 0x7F);
    }
    for (const std::uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) track.push_back(b);

    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd',  0,    0,   0,   6,   0,
                                      0,   0,   1,   0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const auto size = static_cast<std::uint32_t>(track.size());
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(size >> shift));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

inline bool writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline bool fluidsynthAvailable() {
    return !testsupport::findProgram("fluidsynth").empty();
}

// Renders `midiPath` with fluidsynth from `soundFont` at `rate` Hz as 16-bit stereo, handing the
// interleaved samples to `sink` as they come. fluidsynth writes the raw audio to a file beside
// the MIDI file, removed afterwards. Answers whether fluidsynth ran to the end.
inline bool renderWithFluidsynth(const std::string& soundFont, const std::string& midiPath, int rate,
                                 const std::function<void(std::span<const std::int16_t>)>& sink) {
    const std::string program = testsupport::findProgram("fluidsynth");
    if (program.empty()) return false;
    const std::string rawPath = midiPath + ".raw";
    // Its own messages are collected and dropped.
    const testsupport::ToolResult run = testsupport::runTool(
        {program, "-q",    "-n",      "-i",    "-R",  "0",  "-C",     "0",  "-g",
         "0.5",   "-T",    "raw",     "-O",    "s16", "-E", "little", "-r", std::to_string(rate),
         "-F",    rawPath, soundFont, midiPath});
    bool ok = run.exitCode == 0;
    if (ok) {
        std::ifstream in(rawPath, std::ios::binary);
        ok = static_cast<bool>(in);
        std::vector<std::int16_t> buffer(1 << 16);
        std::vector<char> bytes(buffer.size() * 2);
        while (ok && in) {
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            const auto samples = static_cast<std::size_t>(in.gcount()) / 4 * 2;  // whole stereo frames
            for (std::size_t i = 0; i < samples; ++i)
                buffer[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                                      static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
            if (samples != 0) sink({buffer.data(), samples});
        }
    }
    std::error_code ignored;
    std::filesystem::remove(rawPath, ignored);
    return ok;
}

// The power of a stereo signal in windows of 10 ms, as a share of full scale.
class LevelTrack {
public:
    static constexpr double kWindowSeconds = 0.01;

    LevelTrack(double rate, double fullScale) : m_fullScale(fullScale) {
        m_window = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(rate * kWindowSeconds)));
    }

    template <class Sample>
    void add(std::span<const Sample> stereo) {
        for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
            const double l = static_cast<double>(stereo[i]) / m_fullScale;
            const double r = static_cast<double>(stereo[i + 1]) / m_fullScale;
            m_sum += 0.5 * (l * l + r * r);
            if (++m_count == m_window) {
                m_power.push_back(m_sum / static_cast<double>(m_count));
                m_sum = 0;
                m_count = 0;
            }
        }
    }

    std::size_t windows() const { return m_power.size(); }
    double seconds() const { return static_cast<double>(m_power.size()) * kWindowSeconds; }

    // dB of full scale over [from, to) seconds; -200 for silence or a span past the end.
    double db(double from, double to) const {
        const auto a = static_cast<std::size_t>(std::max(0.0, std::floor(from / kWindowSeconds + 1e-9)));
        const auto b =
            std::min(m_power.size(), static_cast<std::size_t>(std::ceil(to / kWindowSeconds - 1e-9)));
        if (b <= a) return -200.0;
        double sum = 0;
        for (std::size_t i = a; i < b; ++i) sum += m_power[i];
        return toDb(sum / static_cast<double>(b - a));
    }

    // The loudest `span` seconds within [from, to), in dB of full scale.
    double loudest(double from, double to, double span) const {
        double best = -200.0;
        for (double t = from; t + span <= to + 1e-9; t += kWindowSeconds)
            best = std::max(best, db(t, t + span));
        return best;
    }

    // The end of the last `span` within [from, to) louder than `thresholdDb`; `from` when none is.
    double lastAbove(double from, double to, double thresholdDb, double span) const {
        double last = from;
        for (double t = from; t + span <= to + 1e-9; t += kWindowSeconds)
            if (db(t, t + span) > thresholdDb) last = t + span;
        return last;
    }

    static double toDb(double power) { return power > 1e-20 ? 10.0 * std::log10(power) : -200.0; }

private:
    double m_fullScale;
    std::size_t m_window = 1;
    std::vector<double> m_power;
    double m_sum = 0;
    std::size_t m_count = 0;
};

}  // namespace kel::synth::test
