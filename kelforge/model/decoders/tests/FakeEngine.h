#pragma once
// The engine object of the fake engine libraries built for the synthesizer decoder's tests: it
// records every call with the frame position it came at, and renders a sample pattern the test
// chooses. The libraries are built from one source, with or without each entry.

#include <cstdint>
#include <string>
#include <vector>

#include "synthentry/SynthEngineObject.h"

namespace kel::forge::test {

struct FakeCall {
    std::string op;
    std::uint64_t position = 0;  // frames rendered since the last reset
    int a = -1;
    int b = -1;
    int c = -1;
    bool operator==(const FakeCall&) const = default;
};

class FakeEngine : public synth::entry::SynthEngineObject {
public:
    int rate = 8000;
    int samplesPerFrame = 64;
    // Rendered sample i (left and right alike) is pattern[i % size], counted from the last reset;
    // an empty pattern renders the frame position of each sample.
    std::vector<std::int32_t> pattern;
    std::vector<FakeCall> calls;
    std::uint64_t position = 0;

    const char* getVersion() override { return "fake engine"; }
    int getSamplingRate() override { return rate; }
    int getSamplesPerFrame() override { return samplesPerFrame; }
    int getMaximumVoices() override { return 32; }
    int setPolyphonyMode(std::uint8_t mode) override { return record("setPolyphonyMode", mode); }
    int setSinglePoolMode(std::uint8_t flag) override { return record("setSinglePoolMode", flag); }
    int reset() override {
        position = 0;
        return record("reset");
    }
    int doMasterVolume(std::uint8_t volume) override { return record("doMasterVolume", volume); }
    int doMasterCoarseTune(std::uint8_t tune) override { return record("doMasterCoarseTune", tune); }
    int doProgramChange(std::uint8_t ch, std::uint8_t program) override {
        return record("doProgramChange", ch, program);
    }
    int doChangeBank(std::uint8_t ch, std::uint8_t bank) override { return record("doChangeBank", ch, bank); }
    int doChangeVolume(std::uint8_t ch, std::uint8_t volume) override {
        return record("doChangeVolume", ch, volume);
    }
    int doChangePanpot(std::uint8_t ch, std::uint8_t pan) override {
        return record("doChangePanpot", ch, pan);
    }
    int doNoteOff(std::uint8_t ch, std::uint8_t key) override { return record("doNoteOff", ch, key); }
    int doNoteOn(std::uint8_t ch, std::uint8_t key, std::uint8_t velocity) override {
        return record("doNoteOn", ch, key, velocity);
    }
    int doPitchBend(std::uint8_t ch, std::uint8_t bend) override { return record("doPitchBend", ch, bend); }
    int synthesize(std::int32_t* buffer, unsigned frames) override {
        for (unsigned i = 0; i < frames; ++i) {
            const std::uint64_t at = position + i;
            const std::int32_t v = pattern.empty() ? static_cast<std::int32_t>(at)
                                                   : pattern[static_cast<std::size_t>(at % pattern.size())];
            buffer[2 * i] += v;
            buffer[2 * i + 1] += v;
        }
        record("synthesize", static_cast<int>(frames));
        position += frames;
        return 1;
    }
    int doPitchBend2(std::uint8_t ch, std::uint8_t msb, std::uint8_t lsb) override {
        return record("doPitchBend2", ch, msb, lsb);
    }
    int doPitchBendRange(std::uint8_t ch, std::uint8_t range) override {
        return record("doPitchBendRange", ch, range);
    }
    int addVoiceCallback(synth::entry::SynthVoiceCallback, void*) override {
        return record("addVoiceCallback");
    }
    int removeVoiceCallback(int id) override { return record("removeVoiceCallback", id); }

    // The calls of one operation.
    std::vector<FakeCall> callsOf(const std::string& op) const {
        std::vector<FakeCall> out;
        for (const FakeCall& call : calls)
            if (call.op == op) out.push_back(call);
        return out;
    }

private:
    int record(const char* op, int a = -1, int b = -1, int c = -1) {
        calls.push_back({op, position, a, b, c});
        return 1;
    }
};

}  // namespace kel::forge::test
