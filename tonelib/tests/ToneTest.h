#pragma once
// What the library's tests share: the factory made as its callers make it, audio objects
// of bytes and files, and decodes to PCM.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "com/ComPtr.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TempEnv.h"
#include "testsupport/Tools.h"
#include "tone/ToneInterfaces.h"

namespace keltest {

using Bytes = std::vector<std::uint8_t>;

// By ProgID from the build tree's store.
kel::com::ComPtr<kel::tone::ICALFactory> makeFactory();
kel::tone::I1* i1(Bytes& bytes);
Bytes readBytes(const std::filesystem::path& path);
// Null when the factory refuses the bytes.
kel::com::ComPtr<kel::tone::IBaseAudio> audioOf(kel::tone::ICALFactory* factory, Bytes bytes);
// An 18-byte WAVEFORMATEX of PCM.
Bytes pcmFormat(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits = 16);
// PerformDecode's result; pcm receives the buffer object's bytes.
kel::com::HRESULT decode(kel::tone::IBaseAudio* audio, kel::tone::ICALFactory* factory, Bytes& wanted,
                         Bytes& pcm);
std::vector<std::int16_t> samples(const Bytes& pcm);
// The path of a tool in PATH; the test is skipped without it.
std::string toolOrSkip(const std::string& name);
// Files named cmp* in the library's temporary folder.
std::vector<std::filesystem::path> leftTemporaryFiles();
// The AAC object's 20-byte format block.
Bytes formatBlockOf(kel::tone::IBaseAudio* audio);

// A scratch folder that is also the library's temporary folder (so that no other test's
// files count), outside tools, and no temporary file left at the end.
class ToneFixture : public ::testing::Test {
protected:
    void TearDown() override;
    // Skips the test when one of the tools is not in PATH.
    void skipWithout(std::initializer_list<const char*> tools);
    // argv[0] a name in PATH or a path.
    kel::testsupport::ToolResult tool(std::vector<std::string> argv);
    void run(const std::vector<std::string>& argv);
    std::filesystem::path at(const std::string& name) const { return m_dir.path() / name; }
    // An ADTS file of a 440 Hz tone made by ffmpeg's encoder.
    void makeAdts(const std::string& name, int rate, int channels, const char* profile = "aac_low",
                  double seconds = 0.3);
    struct AdtsStream {
        int rate;
        int channels;
        const char* profile;
    };
    // makeAdts's files of the streams, x0.aac, x1.aac and so on, from one ffmpeg run with an
    // output each (the same streams as a run each).
    void makeAdtsSet(const std::vector<AdtsStream>& streams, double seconds);

    kel::testsupport::ScratchDir m_dir{"tonelib"};
    kel::testsupport::TempEnv m_tmp{m_dir.path()};
};

}  // namespace keltest
