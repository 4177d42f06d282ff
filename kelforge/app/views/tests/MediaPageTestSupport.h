/*
 * Stands in for what surrounds the media pages, so a test can drive them and read back what they
 * asked. Calls from a page end in counters and lists of RecordingMediaHost, while posted work
 * waits in its queue until runUntil runs it on the calling thread. One mutex guards the queue and
 * the posted count and nothing else, so the other members must not be changed from two threads at
 * once. Free functions make tones, plain or ADPCM, read and write files and run command-line
 * tools.
 */
#pragma once
// What the audio and MIDI page tests share: a host that records what the pages ask for and
// runs posted calls when the test drains its queue, a document over a quiet interface, and
// the outside tools.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kelforge/KelDataAudio.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/QuietDocumentUi.h"
#include "kelforgeviews/PagePreview.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::forge::views::test {

// Answers No to each message box, whatever buttons were offered, and keeps its text for the test
// to look at.
class QuietDocUi : public doc::QuietDocumentUi {
public:
    doc::MessageResult messageBox(std::uint32_t, const std::string& text, doc::MessageIcon,
                                  doc::MessageButtons) override {
        messages.push_back(text);
        return doc::MessageResult::No;
    }
    std::vector<std::string> messages;
};

class RecordingMediaHost : public MediaPageHost {
public:
    void markModified() override { ++modified; }
    void warn(const std::string& text) override { warnings.push_back(text); }
    void error(const std::string& text) override { errors.push_back(text); }
    void formatVersion(int& ma, int& mi) override {
        ma = major;
        mi = minor;
    }
    int polyphonyMode() override { return poly; }
    std::optional<std::string> askExportPath(const std::string& filter,
                                             const std::string& extension) override {
        asked.push_back(filter + " " + extension);
        return exportPath;
    }
    void post(std::function<void()> call) override {
        std::lock_guard lock(m_mutex);
        ++posted;
        m_calls.push_back(std::move(call));
        m_changed.notify_all();
    }
    // Refused with false while the test has set no document; the pointer is not owned.
    bool changeAudioRate(std::uint32_t id, std::int32_t rate) override {
        return document != nullptr && document->changeAudioRate(id, rate);
    }
    void repaintTimelines() override { ++repaints; }
    void editMidi(KelDataVorsyn& resource) override {
        ++edits;
        if (onEdit) onEdit(resource);
    }

    // Runs posted calls until done() holds; false when nothing more came within 30 s.
    bool runUntil(const std::function<bool()>& done) {
        // done() is asked before each call and without the lock, so it may use postedCount();
        // calls left over once it holds stay queued.
        while (!done()) {
            std::function<void()> call;
            {
                std::unique_lock lock(m_mutex);
                // Only a queued call ends the wait early: a condition met by another thread
                // without a post is not noticed here. The 30 s start again for each call.
                if (!m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return !m_calls.empty(); }))
                    return false;
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            // Run after the lock is released, since the call may post again and the mutex is not
            // recursive.
            call();
        }
        return true;
    }
    int postedCount() {
        std::lock_guard lock(m_mutex);
        return posted;
    }

    int major = 5;
    int minor = 30;
    int poly = 0;
    int modified = 0;
    int repaints = 0;
    int edits = 0;
    std::function<void(KelDataVorsyn&)> onEdit;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    std::vector<std::string> asked;
    std::optional<std::string> exportPath;
    doc::KelMixerDoc* document = nullptr;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_calls;
    // Counts all posts ever made; running a call does not lower it.
    int posted = 0;
};

// The peak of 9000 stays well within 16 bits, and the cast cuts off the fraction: for 440 Hz at a
// rate of 8000, sample 0 is 0 and sample 1 is 3048. rate is a divisor and must not be 0.
inline std::vector<std::int16_t> toneSamples(std::size_t count, int rate, double hz = 440.0) {
    std::vector<std::int16_t> pcm(count);
    for (std::size_t i = 0; i < count; ++i)
        pcm[i] = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
    return pcm;
}

// ADPCM audio (format 6) of a tone, 8000 Hz unless told.
inline std::unique_ptr<KelDataAudio> adpcmTone(std::size_t samples, int rate = 8000) {
    auto audio = std::make_unique<KelDataAudio>();
    audio->pcm = toneSamples(samples, rate);
    audio->hasPcm = true;
    audio->rate = rate;
    audio->blockAlign = adpcmBlockAlignForRate(rate);
    // Takes no arguments, so the samples, rate and block size have to be set before it.
    audio->encodeAdpcm();
    audio->pcm.clear();
    audio->hasPcm = false;
    audio->volume = 63;
    audio->balance = 32;
    return audio;
}

// A file that can't be opened gives the same empty result as an empty one.
inline Bytes readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs a tool found in PATH; its output, or a failure of the test.
inline std::string tool(std::vector<std::string> argv) {
    const std::string path = kel::testsupport::findProgram(argv.front());
    // A missing tool fails the test but does not end it; the caller goes on with an empty string.
    if (path.empty()) {
        ADD_FAILURE() << argv.front() << " is not installed";
        return {};
    }
    argv.front() = path;
    const auto result = kel::testsupport::runTool(argv);
    EXPECT_EQ(result.exitCode, 0) << argv.front() << ": " << result.errors;
    return result.output + result.errors;
}

}  // namespace kel::forge::views::test
