/*
 * Plays a parsed song through an engine object block by block. Before each block is rendered, the
 * messages that fall inside it are translated into engine calls, and the finished block goes to
 * the caller's sink. Controller values and velocities are halved from MIDI's 0 to 127 to 0 to 63,
 * while bends and bend ranges pass unhalved.
 */
#include "SongPlayer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "synthmidi/Midi.h"

namespace kel::synth::tools {

namespace {

std::uint8_t halved(std::uint8_t value) {
    return static_cast<std::uint8_t>(value >> 1);
}

}  // namespace

void SongPlayer::send(const SongMessage& m) {
    const auto channel = static_cast<std::uint8_t>(m.status & 0x0F);
    switch (m.status & 0xF0) {
        case 0x80:
            m_engine.doNoteOff(channel, m.data1);
            break;
        case 0x90:
            if (m.data2 == 0)
                m_engine.doNoteOff(channel, m.data1);
            else
                // The object doubles the velocity again; the softest notes keep sounding.
                m_engine.doNoteOn(channel, m.data1, std::max<std::uint8_t>(1, halved(m.data2)));
            break;
        case 0xB0:
            switch (m.data1) {
                case midi::kVolume:
                    m_engine.doChangeVolume(channel, halved(m.data2));
                    break;
                case midi::kPan:
                    m_engine.doChangePanpot(channel, halved(m.data2));
                    break;
                case midi::kRpnMsb:
                    m_parameters[channel].msb = m.data2;
                    break;
                case midi::kRpnLsb:
                    m_parameters[channel].lsb = m.data2;
                    break;
                case midi::kDataEntryMsb:
                    // The parameter number arrives in earlier messages, so it is remembered per
                    // channel; data entry for any other parameter is ignored.
                    if (m_parameters[channel].msb == 0 && m_parameters[channel].lsb == midi::kRpnBendRange)
                        m_engine.doPitchBendRange(channel, m.data2);
                    break;
                default:
                    break;
            }
            break;
        case 0xC0:
            m_engine.doProgramChange(channel, m.data1);
            break;
        case 0xE0:
            m_engine.doPitchBend2(channel, m.data2, m.data1);
            break;
        default:
            break;
    }
}

void SongPlayer::play(const MidiSong& song, double tailSeconds,
                      const std::function<void(std::span<const std::int32_t>)>& sink) {
    m_engine.reset();
    // Forgets parameter numbers selected by a previous song, as the engine has just been reset
    // too.
    m_parameters.fill({});
    for (std::uint8_t channel = 0; channel < 16; ++channel)
        m_engine.doChangeBank(channel, channel == midi::kRhythmChannel ? m_banks.drums : m_banks.melodic);

    const int rate = m_engine.getSamplingRate();
    const int frames = m_engine.getSamplesPerFrame();
    if (rate <= 0 || frames <= 0) return;
    // Rounds up so that the tail is never cut short: 4 s at 44100 Hz in blocks of 440 is 400.9, so
    // 401 blocks.
    const auto blocks =
        static_cast<std::uint64_t>(std::ceil((song.endSeconds() + tailSeconds) * rate / frames));
    std::vector<std::int32_t> block(2 * static_cast<std::size_t>(frames));
    std::size_t next = 0;
    const std::vector<SongMessage>& messages = song.messages();
    for (std::uint64_t b = 0; b < blocks; ++b) {
        // Messages take effect at the start of their block, so up to one block early; one exactly
        // at the end waits for the next. Computing the end from b keeps rounding errors from
        // piling up.
        const double end = static_cast<double>((b + 1) * static_cast<std::uint64_t>(frames)) / rate;
        for (; next < messages.size() && messages[next].seconds < end; ++next) send(messages[next]);
        // Some engines add into the buffer, so the previous block would be heard again without
        // this.
        std::fill(block.begin(), block.end(), 0);
        m_engine.synthesize(block.data(), static_cast<unsigned>(frames));
        // The buffer is reused for the next block, so the sink must copy what it keeps.
        sink(block);
    }
}

}  // namespace kel::synth::tools
