/*
 * A test scripts a ScriptedPlayer and keeps the Record it shares with it, so that it can read the
 * calls made, and set position or volume, even after the player has been destroyed. Starts and
 * stops reach the sink inside run() and stop() themselves, while work queued in Qt waits until the
 * test calls pump() or pumpUntil(). Properties and methods go through put(), get() and call(),
 * which all end in invoke(), where the arguments are laid out as IDispatch expects them.
 */
#pragma once
// What the player control's tests share: a Qt application for the test binary, a
// playback object that does what it is told, a presenter and an event sink that record,
// and calls through IDispatch::Invoke.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EventRecorder.h"
#include "com/Bstr.h"
#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "com/ScopedVariant.h"
#include "kelwidget/CKELPlayCtl.h"
#include "testsupport/WaveFile.h"

namespace keltest {

namespace hr = kel::base;
using kel::com::ComPtr;
using kel::com::ScopedVariant;
using kel::widget::CKELPlayCtl;

// One QCoreApplication for the whole binary.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Static because QCoreApplication keeps a reference to argc and uses argv for as long as
        // it lives.
        static int argc = 1;
        static char name[] = "kelwidget-test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // Destroys the application while main() is still running, and not among the static objects at
    // exit.
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};

// Registers the QtEnvironment once for the binary, however many of its files ask.
inline ::testing::Environment* qtEnvironmentOfBinary() {
    // The static of an inline function is one object for the whole binary, so the registration
    // happens once. GoogleTest takes ownership of the environment, so nothing here deletes it. It
    // has to be registered before RUN_ALL_TESTS() starts.
    static ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
    return environment;
}

// Runs the event loop until done() holds or the bound (20 s unless given) passes.
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::seconds bound = std::chrono::seconds(20)) {
    // The steady clock keeps the bound right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // done() is asked first, so a condition that already holds returns true without any event
    // being run.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() comes back at once when nothing is pending, so without this pause the
        // loop would spin and take time from the threads it waits for.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs what is pending without waiting for more. The second pass gives a turn to events that were
// posted while the first was at work.
inline void pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

inline std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty vector, not an error. Binary mode keeps line
    // ends as they are.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Replaces a file that is already there.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A tenth of a second of quiet 8 kHz sound as a WAVE file in folder.
inline std::filesystem::path writeTone(const std::filesystem::path& folder) {
    std::vector<std::int16_t> samples(800, 100);
    const auto path = folder / "tone.wav";
    // ASSERT cannot be used in a function that returns a value. After a failed write the path is
    // still returned, and the failure is on record.
    EXPECT_TRUE(kel::testsupport::writeWaveFile(path, kel::testsupport::pcmWave(samples, 8000)));
    return path;
}

// A playback object whose answers the test sets; it reports starts and stops to its sink
// as the real ones do, and the test reports the rest through sink().
class ScriptedPlayer : public kel::widget::KelPlayerBase {
public:
    // The answers are fixed when the player is made: it keeps its own Script, so a later change to
    // the test's one has no effect on it.
    struct Script {
        hr::HRESULT openResult = hr::S_OK;
        hr::HRESULT runResult = hr::S_OK;
        std::int64_t duration = 10000;
        bool cannotSeek = false;
        bool lacksCharacterSet = false;
        kel::widget::KelContentInfo info;
    };
    // What the player was told, held jointly by player and test. The mutex covers the list of
    // calls; the other fields are read and written without it.
    struct Record {
        std::mutex mutex;
        std::vector<std::string> calls;  // "open", "run", "stop", "pause", "seek <ms>", "charset <n>"
        std::u16string media;
        std::int32_t width = -1, height = -1;
        std::int32_t state = 0;
        std::int32_t volume = 0;
        std::int64_t position = 0;
        kel::widget::IKelPlayerSink* sink = nullptr;
        void add(std::string call) {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(call));
        }
        std::vector<std::string> take() {
            std::lock_guard lock(mutex);
            // Hands over the list and leaves it empty, so each take() shows just the calls since
            // the one before.
            return std::exchange(calls, {});
        }
    };

    ScriptedPlayer(Script script, std::shared_ptr<Record> record)
        : m_script(std::move(script)), m_record(record) {}

    // Kept in the Record and not in the player, so the test can use it to report positions, ends
    // or errors.
    void setSink(kel::widget::IKelPlayerSink* sink) override { m_record->sink = sink; }
    hr::HRESULT open(std::span<const std::uint8_t>, std::int32_t width, std::int32_t height,
                     const std::u16string& media) override {
        // Recorded before the scripted result is returned, so a failing open is seen too. The
        // content itself is ignored.
        m_record->add("open");
        m_record->media = media;
        m_record->width = width;
        m_record->height = height;
        return m_script.openResult;
    }
    hr::HRESULT setVideoWindow(kel::graph::OAHWND, const kel::widget::VideoRect&) override {
        return hr::S_OK;
    }
    hr::HRESULT getInfo(kel::widget::KelContentInfo& info) override {
        info = m_script.info;
        return hr::S_OK;
    }
    hr::HRESULT run() override {
        // A failing run is recorded as well, but it leaves the state as it was and does not call
        // onStarted().
        m_record->add("run");
        if (hr::FAILED(m_script.runResult)) return m_script.runResult;
        m_record->state = 2;
        // The sink is called on the caller's thread before run() returns, with the state already
        // at 2.
        if (m_record->sink) m_record->sink->onStarted();
        return hr::S_OK;
    }
    hr::HRESULT pause() override {
        m_record->add("pause");
        // Pausing a stopped player leaves it stopped, as KelPlayerStateTest demands of the real
        // ones.
        if (m_record->state != 0) m_record->state = 1;
        return hr::S_OK;
    }
    hr::HRESULT stop() override {
        m_record->add("stop");
        // Set before onStopped(), so a sink that asks for the state from there gets 0. The report
        // is sent even if the player was already stopped.
        m_record->state = 0;
        if (m_record->sink) m_record->sink->onStopped();
        return hr::S_OK;
    }
    hr::HRESULT getState(std::int32_t* state) override {
        *state = m_record->state;
        return hr::S_OK;
    }
    bool cannotSeek() override { return m_script.cannotSeek; }
    hr::HRESULT seek(std::int64_t ms) override {
        // The position does not move with a seek; a test that needs another one sets it in the
        // Record.
        m_record->add("seek " + std::to_string(ms));
        return hr::S_OK;
    }
    hr::HRESULT getDuration(std::int64_t* ms) override {
        *ms = m_script.duration;
        return hr::S_OK;
    }
    hr::HRESULT getPosition(std::int64_t* ms) override {
        *ms = m_record->position;
        return hr::S_OK;
    }
    bool lacksCharacterSet() override { return m_script.lacksCharacterSet; }
    hr::HRESULT setCharacterSet(std::int32_t index) override {
        m_record->add("charset " + std::to_string(index));
        return hr::S_OK;
    }
    // The answer is fixed: an index given to setCharacterSet() is recorded but not returned here.
    hr::HRESULT getCharacterSet(std::int32_t* index) override {
        *index = 3;
        return hr::S_OK;
    }
    hr::HRESULT getVolume(std::int32_t* volume) override {
        *volume = m_record->volume;
        return hr::S_OK;
    }
    hr::HRESULT setVolume(std::int32_t volume) override {
        m_record->volume = volume;
        return hr::S_OK;
    }

private:
    Script m_script;
    std::shared_ptr<Record> m_record;
};

class RecordingPresenter : public kel::widget::IKelMessagePresenter {
public:
    struct Shown {
        std::uint32_t id;
        std::string text;
        std::string caption;
    };
    void showMessage(std::uint32_t id, const std::string& text, const std::string& caption) override {
        // Returns at once, as if the message had been dismissed, and keeps the order in which
        // messages came.
        shown.push_back({id, text, caption});
    }
    std::vector<std::uint32_t> ids() const {
        std::vector<std::uint32_t> out;
        for (const Shown& s : shown) out.push_back(s.id);
        return out;
    }
    std::vector<Shown> shown;
};

inline ComPtr<CKELPlayCtl> makeControl() {
    kel::widget::IKELPlayCtl* created = nullptr;
    const hr::HRESULT result = CKELPlayCtl::CreateInstance(nullptr, kel::widget::IKELPlayCtl::kIid,
                                                           reinterpret_cast<void**>(&created));
    EXPECT_EQ(result, hr::S_OK);
    // CreateInstance hands its caller a reference, by COM's rules, and the returned pointer takes
    // that one over. The cast down is valid because the object was made as a CKELPlayCtl.
    return ComPtr<CKELPlayCtl>::adopt(static_cast<CKELPlayCtl*>(created));
}

// A property get or method call through IDispatch::Invoke; the result in *result.
inline hr::HRESULT invoke(kel::com::IDispatch& object, kel::com::DISPID id, kel::com::WORD flags,
                          std::vector<ScopedVariant> arguments = {}, ScopedVariant* result = nullptr) {
    std::vector<kel::com::VARIANT> args;
    // IDispatch wants the arguments last to first: a call with (a, b) gets b at index 0. These are
    // plain copies of the VARIANT structures, so `arguments` must keep what they point to alive
    // until Invoke returns.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) args.push_back(*it->get());
    kel::com::DISPID named = kel::com::DISPID_PROPERTYPUT;
    kel::com::DISPPARAMS params{args.data(), nullptr, static_cast<kel::com::UINT>(args.size()), 0};
    if (flags == kel::com::DISPATCH_PROPERTYPUT) {
        // A property put must name its value argument DISPID_PROPERTYPUT. The pointer leads to a
        // local, which lives until the call is over.
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    // Takes the result when the caller did not ask for one, so Invoke is given a place to write in
    // either case.
    ScopedVariant ignored;
    kel::com::UINT bad = 0;
    return object.Invoke(id, kel::base::GUID{}, 0x400, flags, &params, result ? result->put() : ignored.put(),
                         nullptr, &bad);
}

inline hr::HRESULT put(kel::com::IDispatch& object, kel::com::DISPID id, ScopedVariant value) {
    std::vector<ScopedVariant> args;
    // Moved in, since a braced list would have to copy the value.
    args.push_back(std::move(value));
    return invoke(object, id, kel::com::DISPATCH_PROPERTYPUT, std::move(args));
}

inline ScopedVariant get(kel::com::IDispatch& object, kel::com::DISPID id) {
    ScopedVariant result;
    // Prints the DISPID on failure, as many gets may share one test. The result is returned even
    // then.
    EXPECT_EQ(invoke(object, id, kel::com::DISPATCH_PROPERTYGET, {}, &result), hr::S_OK) << id;
    return result;
}

inline hr::HRESULT call(kel::com::IDispatch& object, kel::com::DISPID id,
                        std::vector<ScopedVariant> args = {}, ScopedVariant* result = nullptr) {
    return invoke(object, id, kel::com::DISPATCH_METHOD, std::move(args), result);
}

inline ScopedVariant text(const std::string& utf8) {
    return ScopedVariant::utf8(utf8);
}

}  // namespace keltest
