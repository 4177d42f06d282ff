#pragma once
// An engine library loaded by absolute path from the build tree's lib folder that counts the
// objects it hands out and fails the test when one has not gone back to freeSynth by the time
// the library is unloaded.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "EngineLibrary.h"

namespace kel::synth::test {

class CheckedEngineLibrary {
public:
    struct Release {
        FreeSynthEntry freeSynth = nullptr;
        int* live = nullptr;
        void operator()(entry::SynthEngineObject* object) const {
            freeSynth(object);
            --*live;
        }
    };
    using Object = std::unique_ptr<entry::SynthEngineObject, Release>;

    // "orgel41" loads <build>/lib/liborgel41.so.
    explicit CheckedEngineLibrary(const std::string& name)
        : m_library(std::string(KEL_BINARY_DIR) + "/lib/lib" + name + ".so"), m_name(name) {}

    ~CheckedEngineLibrary() {
        EXPECT_EQ(*m_live, 0) << m_name << " is unloaded with objects that never went back to freeSynth";
    }
    CheckedEngineLibrary(const CheckedEngineLibrary&) = delete;
    CheckedEngineLibrary& operator=(const CheckedEngineLibrary&) = delete;

    bool loaded() const { return m_library.loaded(); }
    const std::string& error() const { return m_library.error(); }

    Object get() {
        EngineLibrary::Object object = m_library.get();
        FreeSynthEntry freeSynth = object.get_deleter().freeSynth;
        if (!object) {
            return Object(nullptr, Release{freeSynth, m_live.get()});
        }
        ++*m_live;
        return Object(object.release(), Release{freeSynth, m_live.get()});
    }

    // An object reset for play; the test fails when the library gives none or the reset fails.
    Object getReset() {
        Object object = get();
        EXPECT_TRUE(object);
        if (object) {
            EXPECT_EQ(object->reset(), 1);
        }
        return object;
    }

private:
    EngineLibrary m_library;
    std::string m_name;
    std::unique_ptr<int> m_live = std::make_unique<int>(0);
};

// Kel banks that orgel41 plays on pool A (engine bank 117) and on pool B (engine bank 121).
inline constexpr std::uint8_t kKelPoolABank = 4;
inline constexpr std::uint8_t kKelMelodicBank = 10;

// An object without an engine answers 0 to every operation that needs one. `coarseTune` and
// `bank` are values that the library's objects with an engine take.
inline void expectEveryOperationRefused(entry::SynthEngineObject& o, std::uint8_t coarseTune,
                                        std::uint8_t bank) {
    EXPECT_EQ(o.setPolyphonyMode(3), 0);
    EXPECT_EQ(o.setSinglePoolMode(1), 0);
    EXPECT_EQ(o.reset(), 0);
    EXPECT_EQ(o.doMasterVolume(100), 0);
    EXPECT_EQ(o.doMasterCoarseTune(coarseTune), 0);
    EXPECT_EQ(o.doProgramChange(0, 3), 0);
    EXPECT_EQ(o.doProgramChange(9, 3), 0);
    EXPECT_EQ(o.doChangeBank(0, bank), 0);
    EXPECT_EQ(o.doChangeVolume(0, 50), 0);
    EXPECT_EQ(o.doChangePanpot(0, 10), 0);
    EXPECT_EQ(o.doNoteOn(0, 60, 50), 0);
    EXPECT_EQ(o.doNoteOff(0, 60), 0);
    EXPECT_EQ(o.doPitchBend(0, 10), 0);
    EXPECT_EQ(o.doPitchBend2(0, 10, 10), 0);
    EXPECT_EQ(o.doPitchBendRange(0, 12), 0);
}

// Records every call of a voice callback.
struct VoiceCall {
    std::uint64_t position;
    int voiceCount;
    bool operator==(const VoiceCall&) const = default;
};

struct VoiceRecorder {
    std::vector<VoiceCall> calls;

    static void record(void* userData, std::uint64_t position, int voiceCount) {
        static_cast<VoiceRecorder*>(userData)->calls.push_back({position, voiceCount});
    }
    int lastCount() const { return calls.empty() ? -1 : calls.back().voiceCount; }
};

inline void PrintTo(const VoiceCall& call, std::ostream* out) {
    *out << "(" << call.position << ", " << call.voiceCount << ")";
}

}  // namespace kel::synth::test
