// kelstage over the real player control of the build's store: captions, damaged content,
// closing while playing, the samples a sound device is given and a device that goes away.

#include <QImage>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "StageTestSupport.h"
#include "base/HResult.h"
#include "base/Process.h"
#include "com/Activation.h"
#include "com/ComPtr.h"
#include "graph/Results.h"
#include "kelstage/CPlayerShellApp.h"
#include "kelstage/CPlayerShellDlg.h"
#include "kelwidget/IKELPlayCtl.h"
#include "testsupport/KelFixture.h"
#include "testsupport/PlayedSamples.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempEnv.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

namespace {

namespace fs = std::filesystem;
using kel::stage::CPlayerShellApp;
using kel::stage::CPlayerShellDlg;
using kel::testsupport::follow;
using kel::testsupport::ScopedEnv;
using kel::testsupport::withoutLeadingSilence;

// kelstage over the real control, created from the build's registry with the whole build's
// servers.
class RealControl : public ::testing::Test {
protected:
    // The control's graph and converted files go to a folder of the test's own.
    kel::testsupport::TempFolder m_tmp{"kelstage-real-tmp"};
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelstage-real-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        ::setenv("KEL_REGISTRY", KEL_BINARY_DIR "/registry", 1);
        ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        kel::com::ComPtr<kel::com::IDispatch> control;
        if (kel::base::FAILED(kel::com::CoCreateInstance(kel::widget::CLSID_KELPlayCtl, nullptr,
                                                         kel::com::CLSCTX_INPROC_SERVER,
                                                         kel::com::IDispatch::kIid, control.putVoid())))
            GTEST_SKIP() << "the player control is not registered in the build's store";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // Runs kelstage in this process; message boxes are answered and their texts kept.
    int run(const std::vector<std::string>& words, const std::function<void(CPlayerShellDlg&)>& check) {
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_messages.push_back(box->text().toStdString());
                box->accept();
            }
        });
        answerer.start(20);
        return CPlayerShellApp::InitInstance(
            words, [&](const std::string& text) { m_errors.push_back(text); },
            [&](CPlayerShellDlg& dialog) {
                check(dialog);
                dialog.close();
            });
    }

    // The samples kelgraph's wav of file holds, after its leading silence.
    std::vector<std::int16_t> graphSamples(const fs::path& file, std::size_t& channels) {
        const fs::path wav = m_root / (file.stem().string() + ".wav");
        const auto made = kel::testsupport::runTool({KEL_GRAPH_TOOL, "wav", file.string(), wav.string()});
        EXPECT_EQ(made.exitCode, 0) << made.output << made.errors;
        const auto wave = kel::testsupport::readWaveFile(wav);
        if (!wave || wave->bitsPerSample != 16 || wave->channels == 0) {
            ADD_FAILURE() << "kelgraph wrote no 16-bit WAVE file";
            return {};
        }
        channels = wave->channels;
        m_sampleRate = wave->sampleRate;
        std::vector<std::int16_t> samples(wave->data.size() / 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(wave->data[2 * i] | (wave->data[2 * i + 1] << 8));
        return withoutLeadingSilence(std::move(samples), channels);
    }

    fs::path m_root;
    // The device's bytes of a play that reaches end (ms) within the position updates' 200 ms.
    std::uintmax_t bytesOfPlay(double end, std::size_t channels) const {
        if (end <= 200) return 0;
        return static_cast<std::uintmax_t>((end - 200) * m_sampleRate / 1000.0) * channels *
               sizeof(std::int16_t);
    }
    double bytesPerMs(std::size_t channels) const {
        return m_sampleRate * static_cast<double>(channels * sizeof(std::int16_t)) / 1000.0;
    }
    double m_sampleRate = 0;  // of the last graphSamples
    std::vector<std::string> m_messages;
    std::vector<std::string> m_errors;
};

TEST_F(RealControl, CaptionNamesTheOpenedFile) {
    const std::string song = KEL_SOURCE_DIR "/examples/song.jiv";
    EXPECT_EQ(run({"-f", song},
                  [&](CPlayerShellDlg& dialog) {
                      EXPECT_EQ(dialog.windowTitle(), "Kelstage - song.jiv");
                      ASSERT_NE(dialog.controlWindow(), nullptr);
                      // The dialog's client area is the control's window.
                      EXPECT_EQ(dialog.size(), dialog.controlWindow()->size());
                  }),
              0);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(RealControl, DamagedContentShowsAMessageAndThePlayerLives) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(KEL_SOURCE_DIR "/kelmodel/tests/malformed"))
        if (entry.path().filename().string().rfind("ok-", 0) != 0) files.push_back(entry.path());
    // Examples cut short.
    for (const char* example : {"song.jiv", "pictures.jiv"}) {
        std::ifstream in(fs::path(KEL_SOURCE_DIR "/examples") / example, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const fs::path cut = m_root / (std::string("cut-") + example);
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        files.push_back(cut);
    }
    for (const fs::path& file : files) {
        m_messages.clear();
        bool shown = false;
        EXPECT_EQ(
            run({"-f", file.string(), "-play"}, [&](CPlayerShellDlg& dialog) { shown = dialog.isVisible(); }),
            0)
            << file;
        EXPECT_TRUE(shown) << file;
        // A damaged file the control still plays says nothing; one cut short always fails to open.
        if (file.filename().string().rfind("cut-", 0) == 0) {
            EXPECT_FALSE(m_messages.empty()) << file;
        }
    }
}

TEST_F(RealControl, ClosingWhilePlayingEndsCleanly) {
    std::chrono::steady_clock::time_point closing;
    EXPECT_EQ(run({"-f", KEL_SOURCE_DIR "/examples/tune-with-waves.jiv", "-play"},
                  [&](CPlayerShellDlg&) {
                      stagetest::pumpUntil([] { return false; }, std::chrono::milliseconds(500));
                      closing = std::chrono::steady_clock::now();
                  }),
              0);
    // Closing waits for no end of play: it takes a moment, not the rest of the song; the bound
    // only tells a hang from a close on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(20));
    EXPECT_TRUE(m_messages.empty());
}

// The control's EndTime (ms): where play stops.
double endTime(kel::com::IDispatch& control) {
    kel::com::DISPPARAMS none{nullptr, nullptr, 0, 0};
    kel::com::VARIANT result;
    kel::com::VariantInit(&result);
    kel::com::UINT argumentError = 0;
    if (kel::base::FAILED(control.Invoke(kel::widget::kDispidEndTime, kel::base::GUID{},
                                         kel::com::LOCALE_USER_DEFAULT, kel::com::DISPATCH_PROPERTYGET, &none,
                                         &result, nullptr, &argumentError)) ||
        result.vt != kel::com::VT_R8)
        return -1;
    return result.dblVal;
}

// What the disk device was given of the stream: its whole frames between the device's own
// silence before the stream and after its end.
std::vector<std::int16_t> deviceSamples(const fs::path& device, std::size_t channels) {
    std::vector<std::int16_t> played =
        withoutLeadingSilence(kel::testsupport::readRawSamples(device), channels);
    while (!played.empty() && played.back() == 0) played.pop_back();
    played.resize(played.size() / channels * channels);
    return played;
}

// What a disk device wrote: its file's size once still, and how far the device had fallen behind
// the wall clock while writing it (ms). SDL's disk driver sleeps a buffer's time after writing
// each buffer, so on a loaded machine every late wake-up adds to its lag and never comes back;
// the player stops by its clock at the content's end, and the stream the device had not yet
// taken by then is not played.
struct DeviceWrites {
    std::uintmax_t size = 0;
    double lagMs = 0;
};

// Pumps until the file at path holds at least atLeast bytes and has not grown for 1.5 s since
// (at most limit). bytesPerMs: what the device writes in a millisecond.
DeviceWrites waitUntilStill(const fs::path& path, std::uintmax_t atLeast, double bytesPerMs,
                            std::chrono::seconds limit = std::chrono::seconds(60)) {
    using Clock = std::chrono::steady_clock;
    std::uintmax_t size = 0;
    auto still = Clock::now();
    // The first and the last growth seen since the file was last (re)started.
    std::optional<std::pair<Clock::time_point, std::uintmax_t>> first;
    std::pair<Clock::time_point, std::uintmax_t> last{};
    stagetest::pumpUntil(
        [&] {
            std::error_code ignored;
            const std::uintmax_t now = fs::file_size(path, ignored);
            const auto time = Clock::now();
            if (now < size) first.reset();  // opened again: the file starts anew
            if (now != size && now > 0) {
                if (!first) first.emplace(time, now);
                last = {time, now};
            }
            // Stillness counts once the file could hold the whole play: on a loaded machine the
            // device may write nothing for longer than the stillness takes.
            if (now != size || now < std::max<std::uintmax_t>(atLeast, 1)) {
                size = now;
                still = time;
            }
            return time - still > std::chrono::milliseconds(1500);
        },
        limit);
    DeviceWrites writes{size, 0};
    if (first && bytesPerMs > 0) {
        const double wallMs = std::chrono::duration<double, std::milli>(last.first - first->first).count();
        const double writtenMs = static_cast<double>(last.second - first->second) / bytesPerMs;
        writes.lagMs = std::max(0.0, wallMs - writtenMs);
    }
    return writes;
}

// SDL's disk driver writes what the device is given: after the device's own silence (it
// runs before the stream starts) come exactly the samples kelgraph renders to a file, up to
// where play stops (EndTime, the content's end; kelgraph goes on through the synth's
// release tail).
TEST_F(RealControl, TheSoundDeviceGetsTheSamplesOfTheRenderedWave) {
    const fs::path song = KEL_SOURCE_DIR "/examples/song.jiv";
    std::size_t channels = 1;
    const std::vector<std::int16_t> expected = graphSamples(song, channels);
    ASSERT_FALSE(expected.empty());

    const fs::path device = m_root / "device.raw";
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", device.string());
    double end = -1;
    DeviceWrites writes;
    EXPECT_EQ(run({"-f", song.string(), "-play"},
                  [&](CPlayerShellDlg& dialog) {
                      ASSERT_NE(dialog.control(), nullptr);
                      end = endTime(*dialog.control());
                      // The device writes in real time and is closed once play has stopped:
                      // wait until its file holds the play and stops growing.
                      writes = waitUntilStill(device, bytesOfPlay(end, channels), bytesPerMs(channels));
                  }),
              0);
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    ASSERT_GT(end, 1000.0);

    const std::vector<std::int16_t> played = deviceSamples(device, channels);
    std::size_t gaps = 0;
    const std::size_t followed = follow(played, expected, channels, gaps);
    EXPECT_EQ(followed + gaps * channels, played.size())
        << "the device's samples differ from the rendered ones at sample " << followed << " of "
        << expected.size() << " (" << played.size() << " played)";
    // Play lasted to EndTime (within the position updates' 100 ms): the stop comes by the clock,
    // so the device's time counts the silence it inserted where the stream came late, and what
    // the device itself fell behind the clock was still owed to it when play stopped.
    const double playedMs = static_cast<double>(followed / channels + gaps) * 1000.0 / m_sampleRate;
    EXPECT_GT(playedMs, end - 200 - writes.lagMs)
        << "played " << playedMs << " ms of " << end << ", " << gaps
        << " frames of them inserted silence; the device fell " << writes.lagMs << " ms behind";
    // A few short underruns on a loaded machine are no fault of the player's.
    EXPECT_LT(gaps * 10, played.size() / channels) << gaps << " frames of inserted silence";
}

// A standard MIDI file of one track: a note every half second for 40 s, the scale over and over
// (long enough that a jump ahead on a busy machine, whenever it is taken, lands before the end,
// where play would end and Home would find it stopped).
std::string melodyFile() {
    std::string track = std::string("\0\xC0\x50", 3);  // a lead voice
    const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72};
    for (int note = 0; note < 80; ++note) {
        const char key = static_cast<char>(scale[note % 8]);
        track += std::string("\0\x90", 2) + key + "\x64" + std::string("\x83\x60\x80", 3) + key + '\0';
    }
    track += std::string("\0\xFF\x2F\0", 4);
    const auto be32 = [](std::size_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    return "MThd" + be32(6) + std::string("\0\0\0\x01\x01\xE0", 6) + "MTrk" + be32(track.size()) + track;
}

// Under Xvfb, driven with xdotool (home-after-jump-under-xvfb.sh): a song of eight pictures and
// a longer melody played, Right jumped once or twice ahead, paused or not, then Home: the video area shows
// the start and then the pictures in their order, and the sound device gets the song from its
// start (what `kelgraph wav` renders). Every wait is on a condition, so that it holds on a busy
// machine (it held beside 20 spinning processes on 8 processors).
TEST_F(RealControl, HomeAfterAJumpPlaysFromTheStartUnderX) {
    if (!kel::testsupport::haveOwnXServer()) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "import", "convert", "python3"})
        if (kel::testsupport::findProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    // Eight pictures two seconds apart, each a colour of its own.
    std::vector<std::string> build = {KELFORGE_CLI, "build", (m_root / "show.jiv").string(), "midi",
                                      (m_root / "melody.mid").string()};
    std::ofstream(m_root / "melody.mid", std::ios::binary) << melodyFile();
    const QColor colours[] = {Qt::red,     Qt::green, Qt::blue, Qt::yellow,
                              Qt::magenta, Qt::cyan,  Qt::gray, Qt::darkRed};
    for (int i = 0; i < 8; ++i) {
        QImage picture(96, 64, QImage::Format_RGB32);
        picture.fill(colours[i]);
        const fs::path png = m_root / ("picture" + std::to_string(i) + ".png");
        ASSERT_TRUE(picture.save(QString::fromStdString(png.string())));
        build.insert(build.end(),
                     {"picture", png.string(), "at", std::to_string(2000 * i), "length", "2000"});
    }
    const auto built = kel::testsupport::runTool(build);
    ASSERT_EQ(built.exitCode, 0) << built.errors;
    const fs::path show = m_root / "show.jiv";
    const fs::path frames = m_root / "frames";
    const fs::path wav = m_root / "show.wav";
    for (const auto& argv :
         std::vector<std::vector<std::string>>{{KEL_GRAPH_TOOL, "frames", show.string(), frames.string()},
                                               {KEL_GRAPH_TOOL, "wav", show.string(), wav.string()}}) {
        const auto made = kel::testsupport::runTool(argv);
        ASSERT_EQ(made.exitCode, 0) << made.errors;
    }
    // The start (nothing shown before the first picture's decoding), and the first three pictures
    // (frames are 1/30 s long).
    const auto frame = [&](int number) {
        std::string name = std::to_string(number);
        return (frames / ("Video Renderer-" + std::string(6 - name.size(), '0') + name + ".png")).string();
    };
    const fs::path temporary = m_root / "tmp";
    fs::create_directories(temporary);
    kel::testsupport::TempEnv tmpdir(temporary);

    struct Case {
        const char* mode;
        int jumps;
    };
    for (const Case c : {Case{"playing", 1}, Case{"paused", 2}}) {
        SCOPED_TRACE(std::string(c.mode) + ", " + std::to_string(c.jumps) + " jumps");
        const fs::path work = m_root / (std::string("work-") + c.mode);
        fs::create_directories(work);
        auto run = kel::base::Process::start(
            kel::testsupport::underOwnXServer(
                "-screen 0 1024x768x24",
                {KEL_SOURCE_DIR "/kelstage/tests/home-after-jump-under-xvfb.sh", KELSTAGE_PROGRAM,
                 show.string(), "96x64", c.mode, std::to_string(c.jumps), frame(0), frame(40), frame(100),
                 frame(160), wav.string(), work.string()}),
            kel::base::CaptureOutput::Yes);
        EXPECT_EQ(run->wait(), 0) << run->standardOutput() << run->standardError();
    }
}

// Calls a method of the control's dispatch interface; value is its argument when given.
kel::base::HRESULT callMethod(kel::com::IDispatch& control, kel::com::DISPID id,
                              std::optional<double> value = std::nullopt) {
    kel::com::VARIANT argument;
    kel::com::VariantInit(&argument);
    if (value) {
        argument.vt = kel::com::VT_R8;
        argument.dblVal = *value;
    }
    kel::com::DISPPARAMS params{value ? &argument : nullptr, nullptr, value ? 1u : 0u, 0};
    kel::com::VARIANT result;
    kel::com::VariantInit(&result);
    kel::com::UINT argumentError = 0;
    return control.Invoke(id, kel::base::GUID{}, kel::com::LOCALE_USER_DEFAULT, kel::com::DISPATCH_METHOD,
                          &params, &result, nullptr, &argumentError);
}

// Every start from 0 after some of the song has sounded, by a stop and a play or by a seek
// while playing, gives the device exactly what the first start gives (what the graph tool
// renders): nothing of the notes sounding before it reaches the song's first frames. (The
// device is opened anew at each run, and SDL's disk driver starts its file again.)
TEST_F(RealControl, EveryStartFromTheBeginningSoundsAsTheFirst) {
    // Notes of the version 4.4 synthesizer, whose output resampler keeps the last samples
    // rendered from one block to the next, from the very start.
    kel::testsupport::KelFixture tune = kel::testsupport::KelFixture::placed(5, 30);
    for (std::uint32_t time = 0; time <= 3600; time += 300) tune.noteAt(time, 0, 20 + time / 300, 40);
    const fs::path song = m_root / "tune.jiv";
    {
        const auto bytes = tune.bytes();
        std::ofstream(song, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::size_t channels = 1;
    const std::vector<std::int16_t> expected = graphSamples(song, channels);
    ASSERT_FALSE(expected.empty());
    for (const bool seek : {false, true}) {
        SCOPED_TRACE(seek ? "Home: a seek to 0 while playing" : "Stop, then Play");
        const fs::path device = m_root / (seek ? "device-seek.raw" : "device-stop.raw");
        ScopedEnv driver("SDL_AUDIODRIVER", "disk");
        ScopedEnv file("SDL_DISKAUDIOFILE", device.string());
        double end = -1;
        DeviceWrites writes;
        EXPECT_EQ(run({"-f", song.string(), "-play"},
                      [&](CPlayerShellDlg& dialog) {
                          ASSERT_NE(dialog.control(), nullptr);
                          kel::com::IDispatch& control = *dialog.control();
                          end = endTime(control);
                          // Notes are sounding: over a second of the song has reached the device.
                          const std::uintmax_t sounded = static_cast<std::uintmax_t>(m_sampleRate) *
                                                         channels * sizeof(std::int16_t) * 3 / 2;
                          ASSERT_TRUE(stagetest::pumpUntil(
                              [&] {
                                  std::error_code ignored;
                                  return fs::file_size(device, ignored) > sounded;
                              },
                              std::chrono::seconds(20)));
                          if (seek) {
                              EXPECT_EQ(callMethod(control, kel::widget::kDispidSeek, 0.0), kel::base::S_OK);
                          } else {
                              EXPECT_EQ(callMethod(control, kel::widget::kDispidStop), kel::base::S_OK);
                              EXPECT_EQ(callMethod(control, kel::widget::kDispidPlay), kel::base::S_OK);
                          }
                          writes = waitUntilStill(device, bytesOfPlay(end, channels), bytesPerMs(channels));
                      }),
                  0);
        EXPECT_TRUE(m_messages.empty()) << m_messages.front();
        ASSERT_GT(end, 1000.0);
        const std::vector<std::int16_t> played = deviceSamples(device, channels);
        ASSERT_FALSE(played.empty());
        std::size_t gaps = 0;
        const std::size_t followed = follow(played, expected, channels, gaps);
        EXPECT_EQ(followed + gaps * channels, played.size())
            << "the device's samples differ from the rendered ones at sample " << followed << " of "
            << expected.size() << " (" << played.size() << " played); the first played: " << played[0];
        const double playedMs = static_cast<double>(followed / channels + gaps) * 1000.0 / m_sampleRate;
        EXPECT_GT(playedMs, end - 200 - writes.lagMs)
            << "played " << playedMs << " ms of " << end << ", " << gaps
            << " frames of them inserted silence; the device fell " << writes.lagMs << " ms behind";
    }
}

// -loop 1 plays a song with sound again at its end: the device is opened anew and its file
// starts again, then grows past a second, with no message.
TEST_F(RealControl, LoopingPlaysASongWithSoundAgain) {
    const fs::path song = KEL_SOURCE_DIR "/examples/song.jiv";
    std::size_t channels = 1;
    const std::vector<std::int16_t> expected = graphSamples(song, channels);
    ASSERT_FALSE(expected.empty());
    const fs::path device = m_root / "device.raw";
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", device.string());
    const std::uintmax_t second = static_cast<std::uintmax_t>(m_sampleRate) * channels * sizeof(std::int16_t);
    bool again = false;
    EXPECT_EQ(run({"-f", song.string(), "-loop", "1", "-play"},
                  [&](CPlayerShellDlg&) {
                      // Most of the song, then a new file, then a second of it.
                      std::uintmax_t largest = 0;
                      bool restarted = false;
                      again = stagetest::pumpUntil(
                          [&] {
                              std::error_code ignored;
                              const std::uintmax_t now = fs::file_size(device, ignored);
                              if (!restarted && largest > expected.size() && now < largest) restarted = true;
                              largest = std::max(largest, now);
                              return restarted && now > second;
                          },
                          std::chrono::seconds(40));
                  }),
              0);
    EXPECT_TRUE(again) << "the song did not start again";
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
}

// The sound device going away while the song plays: play stops, the message names the
// cause and kelstage goes on (it plays again).
TEST_F(RealControl, ALostSoundDeviceStopsPlayWithAMessageAndThePlayerLives) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    ScopedEnv lose("KEL_AUDIO_LOSE_AFTER_MS", "300");
    bool alive = false;
    EXPECT_EQ(run({"-f", KEL_SOURCE_DIR "/examples/song.jiv", "-play"},
                  [&](CPlayerShellDlg& dialog) {
                      ASSERT_TRUE(stagetest::pumpUntil([&] { return !m_messages.empty(); }));
                      alive = dialog.isVisible();
                      // Play again: a new run opens a device anew (which is lost in turn).
                      ASSERT_NE(dialog.controlWindow(), nullptr);
                      dialog.controlWindow()->setFocus();
                      QTest::keyClick(dialog.controlWindow(), Qt::Key_Space);
                      EXPECT_TRUE(stagetest::pumpUntil([&] { return m_messages.size() > 1; }));
                  }),
              0);
    EXPECT_TRUE(alive);
    const std::string lost =
        "Error: playback stopped: " + kel::base::describeHResult(kel::graph::VFW_E_NO_AUDIO_HARDWARE);
    for (const std::string& message : m_messages) EXPECT_EQ(message, lost);
    EXPECT_TRUE(m_errors.empty());
}

// Under Xvfb, driven with xdotool (keys-under-xvfb.sh): Space pauses, Home shows the first
// picture as the video road renders it, Ctrl+O opens another file, Esc ends kelstage; its
// temporary file is gone afterwards.
TEST_F(RealControl, KeysUnderXPauseRewindOpenAndClose) {
    if (!kel::testsupport::haveOwnXServer()) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "xwininfo", "import", "compare", "convert", "python3"})
        if (kel::testsupport::findProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    const fs::path pictures = KEL_SOURCE_DIR "/examples/pictures.jiv";
    const fs::path frames = m_root / "frames";
    const auto made =
        kel::testsupport::runTool({KEL_GRAPH_TOOL, "frames", pictures.string(), frames.string()});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    // The video road's pictures at 0 and at 1.6 s (its frames are 1/30 s long).
    const fs::path first = frames / "Video Renderer-000000.png";
    const fs::path later = frames / "Video Renderer-000048.png";
    const QImage picture(QString::fromStdString(first.string()));
    ASSERT_FALSE(picture.isNull()) << first;
    ASSERT_NE(picture, QImage(QString::fromStdString(later.string())).convertToFormat(picture.format()));

    // Alone in its folder, so that the dialog's completion offers nothing else.
    const fs::path other = m_root / "other" / "song.jiv";
    fs::create_directories(other.parent_path());
    fs::copy_file(KEL_SOURCE_DIR "/examples/song.jiv", other);
    const fs::path work = m_root / "work";
    const fs::path temporary = m_root / "tmp";
    fs::create_directories(work);
    fs::create_directories(temporary);
    kel::testsupport::TempEnv tmpdir(temporary);

    const std::string size = std::to_string(picture.width()) + "x" + std::to_string(picture.height());
    auto run = kel::base::Process::start(
        kel::testsupport::underOwnXServer(
            "-screen 0 1024x768x24",
            {KEL_SOURCE_DIR "/kelstage/tests/keys-under-xvfb.sh", KELSTAGE_PROGRAM, pictures.string(), size,
             first.string(), later.string(), other.string(), work.string()}),
        kel::base::CaptureOutput::Yes);
    EXPECT_EQ(run->wait(), 0) << run->standardOutput() << run->standardError();

    std::vector<std::string> left;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(temporary, ignored))
        if (!entry.is_directory()) left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
