/*
 * Makes a recording of fixed sentences once and afterwards serves it from the folder. On the first
 * call the text goes through two outside tools, and the result takes its final name only when
 * complete, so the presence of that name means a usable cache.
 */
#include "SpokenSpeech.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "RunTool.h"

std::vector<int16_t> spokenSentences(const std::filesystem::path& folder) {
    const std::filesystem::path raw = folder / "speech-8k.raw";
    if (!std::filesystem::exists(raw)) {
        // Nothing is stored on this path or on a tool failure, so a later call tries again.
        if (!haveTool("espeak-ng") || !haveTool("sox")) return {};
        std::filesystem::create_directories(folder);
        // Test processes run side by side: each makes its own files and renames the
        // finished recording into place, so none reads another's half-written one.
        const std::string own = "." + std::to_string(::getpid());
        const std::filesystem::path wav = folder / ("speech" + own + ".wav");
        const std::filesystem::path ownRaw = folder / ("speech-8k" + own + ".raw");
        const std::string text =
            "The quick brown fox jumps over the lazy dog. A speech codec turns each twenty milliseconds of "
            "sound into one packet. Seven silver swans swam silently seaward. Please call me back before "
            "noon tomorrow, and bring the blue folder with the quarterly figures.";
        if (runTool({"espeak-ng", "-w", wav.string(), text}, folder / ("espeak" + own + ".out"),
                    folder / ("espeak" + own + ".err")) != 0)
            return {};
        // -D turns off dithering, which would add random noise to the samples.
        if (runTool({"sox", "-D", wav.string(), "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer",
                     "-t", "raw", ownRaw.string()},
                    folder / ("sox" + own + ".out"), folder / ("sox" + own + ".err")) != 0) {
            return {};
        }
        // Source and target share a folder, so this is a rename within one file system, not a
        // copy.
        std::filesystem::rename(ownRaw, raw);
        std::filesystem::remove(wav);
    }
    const std::string bytes = readText(raw);
    // An odd last byte would be dropped; the samples are taken in the host's byte order.
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}
