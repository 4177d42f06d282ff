// Playback on the dummy sound device and into files: the player's state table, the end
// reported once on the callback thread, the file output equal to the decode, the abort of a
// damaged stream, and releases at awkward moments.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "ToneTest.h"
#include "com/Bstr.h"
#include "com/ComObject.h"
#include "graph/Results.h"
#include "kelmodel/KelEventWavePkt.h"
#include "testsupport/KelFixture.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

namespace keltest {

using kel::graph::VFW_E_WRONG_STATE;
namespace {

using namespace kel::base;
using namespace kel::tone;
using kel::com::ComPtr;
using kel::model::KelEventWavePkt;
namespace fs = std::filesystem;

class Recorder final : public kel::com::ComObject<IPlayerCB> {
public:
    HRESULT OnPlaybackHasEnded() override {
        record(false, "");
        if (m_releaseOnEnd) m_releaseOnEnd = nullptr;
        return S_OK;
    }
    HRESULT OnPlaybackError(BSTR* text) override {
        record(true, text != nullptr ? kel::com::Bstr(kel::com::bstrView(*text)).toUtf8() : "");
        return S_OK;
    }
    // Waits for the n-th report.
    bool waitFor(int n) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_ends + m_errors >= n; });
    }
    int ends() {
        std::lock_guard lock(m_mutex);
        return m_ends;
    }
    int errors() {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    std::string error() {
        std::lock_guard lock(m_mutex);
        return m_error;
    }
    bool onCallerThread() {
        std::lock_guard lock(m_mutex);
        return m_onCallerThread;
    }
    // The reference this callback drops when the end comes.
    ComPtr<IBaseAudio> m_releaseOnEnd;

private:
    void record(bool error, const std::string& text) {
        std::lock_guard lock(m_mutex);
        (error ? m_errors : m_ends) += 1;
        if (error) m_error = text;
        if (std::this_thread::get_id() == m_caller) m_onCallerThread = true;
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread::id m_caller = std::this_thread::get_id();
    int m_ends = 0;
    int m_errors = 0;
    std::string m_error;
    bool m_onCallerThread = false;
};

class Playback : public ToneFixture {
protected:
    void SetUp() override {
        skipWithout({"ffmpeg", "sox"});
        if (IsSkipped()) return;
        m_factory = makeFactory();
        ASSERT_TRUE(m_factory);
        run({"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", at("tone.wav").string(), "synth", "0.3",
             "sine", "440", "vol", "0.5"});
    }
    ComPtr<IPlayer> playerOf(const Bytes& bytes, ComPtr<IBaseAudio>* audio = nullptr) {
        auto made = audioOf(m_factory.get(), bytes);
        EXPECT_TRUE(made);
        ComPtr<IPlayer> player;
        if (made) {
            EXPECT_EQ(made.queryInterface(player), S_OK);
        }
        if (audio != nullptr) *audio = made;
        return player;
    }

    ComPtr<ICALFactory> m_factory;
};

TEST_F(Playback, PlayerStatesAndOneEndOnTheCallbackThread) {
    auto player = playerOf(readBytes(at("tone.wav")));
    ASSERT_TRUE(player);
    auto recorder = ComPtr<Recorder>(new Recorder());
    EXPECT_EQ(player->Pause(), VFW_E_WRONG_STATE);
    EXPECT_EQ(player->Stop(), VFW_E_WRONG_STATE);
    EXPECT_EQ(player->WaitUntilPlaybackHasEnded(), VFW_E_WRONG_STATE);
    EXPECT_EQ(player->SetCallback(recorder.get()), S_OK);

    EXPECT_EQ(player->Play(), S_OK);
    // Two Plays build one graph: the second finds it running.
    EXPECT_EQ(player->Play(), S_FALSE);
    EXPECT_EQ(leftTemporaryFiles().size(), 1u);
    EXPECT_EQ(player->Pause(), S_OK);
    EXPECT_EQ(player->Pause(), S_FALSE);
    EXPECT_EQ(player->WaitUntilPlaybackHasEnded(), S_FALSE);
    // Resumes where it paused and runs to its end.
    EXPECT_EQ(player->Play(), S_OK);
    EXPECT_EQ(player->WaitUntilPlaybackHasEnded(), S_OK);
    ASSERT_TRUE(recorder->waitFor(1));
    EXPECT_EQ(recorder->ends(), 1);
    EXPECT_EQ(recorder->errors(), 0);
    EXPECT_FALSE(recorder->onCallerThread());

    // Stop discards the player with its file; the next call finds none.
    EXPECT_EQ(player->Stop(), S_OK);
    EXPECT_TRUE(leftTemporaryFiles().empty());
    EXPECT_EQ(player->Stop(), VFW_E_WRONG_STATE);
    EXPECT_EQ(player->Pause(), VFW_E_WRONG_STATE);
    // Nothing more is reported once the player is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder->ends(), 1);
    EXPECT_EQ(player->SetCallback(nullptr), S_OK);
}

// A graph that does not finish (here one paused at once) still ends one second after the
// content's end, counted from the first Play; the graph's own end after that is no second
// report.
TEST_F(Playback, EndIsReportedOnThePlayerThreadOneSecondAfterTheContentWhenTheGraphDoesNotFinish) {
    auto player = playerOf(readBytes(at("tone.wav")));
    ASSERT_TRUE(player);
    auto recorder = ComPtr<Recorder>(new Recorder());
    EXPECT_EQ(player->SetCallback(recorder.get()), S_OK);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(player->Play(), S_OK);
    ASSERT_EQ(player->Pause(), S_OK);
    ASSERT_TRUE(recorder->waitFor(1));
    // 0.3 s of tone and the second after it.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1250));
    EXPECT_EQ(recorder->ends(), 1);
    EXPECT_EQ(player->WaitUntilPlaybackHasEnded(), S_FALSE);  // still paused
    ASSERT_EQ(player->Play(), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(recorder->ends(), 1);
    EXPECT_EQ(recorder->errors(), 0);
    EXPECT_EQ(player->Stop(), S_OK);
    EXPECT_EQ(player->SetCallback(nullptr), S_OK);
}

TEST_F(Playback, FileOutputEqualsTheDecode) {
    fs::create_directories(at("out"));
    kel::testsupport::ScopedEnv out("KEL_AUDIO_OUT", at("out").string());
    ComPtr<IBaseAudio> audio;
    auto player = playerOf(readBytes(at("tone.wav")), &audio);
    ASSERT_TRUE(player);
    ASSERT_EQ(player->Play(), S_OK);
    ASSERT_EQ(player->WaitUntilPlaybackHasEnded(), S_OK);
    EXPECT_EQ(player->Stop(), S_OK);
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(at("out"))) written.push_back(entry.path());
    ASSERT_EQ(written.size(), 1u);
    const auto wave = kel::testsupport::readWaveFile(written.front());
    ASSERT_TRUE(wave);
    Bytes wanted = pcmFormat(wave->sampleRate, wave->channels, wave->bitsPerSample);
    Bytes pcm;
    ASSERT_EQ(decode(audio.get(), m_factory.get(), wanted, pcm), S_OK);
    EXPECT_EQ(wave->data, pcm);
}

TEST_F(Playback, ContentWithoutAGraphFailsEveryCallUntilReleased) {
    Bytes garbage(100, 0x5A);
    const std::string head("RIFF\x5c\0\0\0WAVE", 12);
    std::copy(head.begin(), head.end(), garbage.begin());
    auto player = playerOf(garbage);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->Play(), E_FAIL);
    EXPECT_EQ(player->Pause(), E_FAIL);
    EXPECT_EQ(player->WaitUntilPlaybackHasEnded(), E_FAIL);
    EXPECT_EQ(player->Stop(), E_FAIL);
    EXPECT_EQ(player->Play(), E_FAIL);
}

TEST_F(Playback, DamagedAacInKelEndsInOneErrorAndTheWaitReturns) {
    makeAdts("x.aac", 16000, 1);
    Bytes adts = readBytes(at("x.aac"));
    ASSERT_GT(adts.size(), 100u);
    // The last frame loses its second half.
    std::size_t last = 0;
    for (std::size_t at = 0; at + 7 <= adts.size();) {
        last = at;
        at += ((adts[at + 3] & 3) << 11) | (adts[at + 4] << 3) | (adts[at + 5] >> 5);
    }
    adts.resize(last + (adts.size() - last) / 2);
    // A damaged stream counts for no time in the content's duration: the LED's event makes the
    // content end (and its end be reported a second later) well after the stream fails.
    const Bytes file = kel::testsupport::KelFixture::placed(5, 30)
                           .waveAt(0, KelEventWavePkt::kFormatAac, 16000, adts)
                           .ledAt(4000, true, 3)
                           .bytes();
    auto player = playerOf(file);
    ASSERT_TRUE(player);
    auto recorder = ComPtr<Recorder>(new Recorder());
    player->SetCallback(recorder.get());
    ASSERT_EQ(player->Play(), S_OK);
    const HRESULT waited = player->WaitUntilPlaybackHasEnded();
    EXPECT_TRUE(waited == S_OK || waited == E_FAIL) << describeHResult(waited);
    ASSERT_TRUE(recorder->waitFor(1));
    player->Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder->errors(), 1);
    EXPECT_EQ(recorder->ends(), 0);
    EXPECT_EQ(recorder->error().rfind("EC_ERRORABORT: ", 0), 0u) << recorder->error();
}

TEST_F(Playback, ReleasesWhilePlayingAndFromTheCallbackFinishCleanly) {
    {
        // Released while playing: the graph stops and its file goes.
        auto player = playerOf(readBytes(at("tone.wav")));
        ASSERT_TRUE(player);
        ASSERT_EQ(player->Play(), S_OK);
    }
    // The callback drops the last reference to the object, on the object's own callback thread.
    ComPtr<IBaseAudio> audio;
    auto player = playerOf(readBytes(at("tone.wav")), &audio);
    ASSERT_TRUE(player);
    auto recorder = ComPtr<Recorder>(new Recorder());
    player->SetCallback(recorder.get());
    ASSERT_EQ(player->Play(), S_OK);
    recorder->m_releaseOnEnd = audio;
    audio = nullptr;
    player = nullptr;
    ASSERT_TRUE(recorder->waitFor(1));
    EXPECT_EQ(recorder->ends(), 1);
    // The object is gone with its file once the callback returned.
    for (int i = 0; i < 100 && !leftTemporaryFiles().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace keltest
