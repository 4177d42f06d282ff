/*
 * Runs ffmpeg to make small audio, video and subtitle files and keeps them on disk, so a later
 * call finds them instead of encoding again. makeMedia is the core: it returns the target if it
 * exists, otherwise encodes under a name of the process and renames the result into place.
 * makeAdts and makeBoxFile turn their parameters into a file name and arguments for it, while
 * makeAdtsSet repeats its steps for several outputs of one run. The file name is the cache key, so
 * changed encoder arguments need a changed name or an emptied folder.
 */
#include "MediaFiles.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace syntaxtest {

std::filesystem::path testMediaFolder() {
    const std::filesystem::path folder = std::filesystem::path(KEL_BINARY_DIR) / "syntaxengine" / "media";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::filesystem::path makeMedia(const std::filesystem::path& folder, const std::string& name,
                                const std::vector<std::string>& args) {
    const std::filesystem::path target = folder / name;
    std::error_code error;
    // An existing file is returned before ffmpeg is looked up, so a filled folder works without
    // it; args are not compared with those that made the file.
    if (std::filesystem::exists(target, error)) return target;
    const std::string ffmpeg = findProgram("ffmpeg");
    if (ffmpeg.empty()) return {};
    std::filesystem::create_directories(folder, error);
    // Written under a name of this process and renamed into place when complete; the
    // extension stays last so that ffmpeg still picks the container from it.
    const std::filesystem::path partial = folder / ("part-" + std::to_string(getpid()) + "-" + name);
    // -nostdin keeps ffmpeg from reading the test's input, and -y lets it replace a partial file
    // left by an earlier process that had the same id.
    std::vector<std::string> argv = {ffmpeg, "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(partial.string());
    const ToolResult result = runTool(argv);
    if (result.exitCode != 0) {
        std::filesystem::remove(partial, error);
        return {};
    }
    // rename replaces a target that another process put there meanwhile, and clears error when it
    // succeeds, so the test below sees the outcome of this step alone.
    std::filesystem::rename(partial, target, error);
    if (error) return {};
    return target;
}

namespace {

// makeAdts's file name and the encoder's output options for it.
std::string adtsName(int rate, int channels, const std::vector<std::string>& extra, double seconds) {
    // A rate of 44100, 2 channels, no options and 1.0 second give "sine-44100-2-1.aac", as the
    // stream prints 1.0 as 1; the options {"-b:a", "64k"} give "sine-44100-2-1_-b-a_64k.aac".
    std::ostringstream name;
    name << "sine-" << rate << "-" << channels << "-" << seconds;
    for (const std::string& option : extra) name << "_" << option;
    name << ".aac";
    std::string file = name.str();
    for (char& c : file) {
        if (c == ':' || c == '/' || c == '=' || c == ' ') c = '-';
    }
    return file;
}

std::vector<std::string> adtsInput(double seconds) {
    return {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds)};
}

std::vector<std::string> adtsOutput(int rate, int channels, const std::vector<std::string>& extra) {
    // ffmpeg applies options to the next file on its command line, so these must stand after the
    // input and before the output path, which is appended last.
    std::vector<std::string> args = {"-ac", std::to_string(channels), "-ar", std::to_string(rate), "-c:a",
                                     "aac"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-f", "adts"});
    return args;
}

}  // namespace

std::filesystem::path makeAdts(const std::filesystem::path& folder, int rate, int channels,
                               const std::vector<std::string>& extra, double seconds) {
    std::vector<std::string> args = adtsInput(seconds);
    const std::vector<std::string> output = adtsOutput(rate, channels, extra);
    args.insert(args.end(), output.begin(), output.end());
    return makeMedia(folder, adtsName(rate, channels, extra, seconds), args);
}

std::vector<std::filesystem::path> makeAdtsSet(const std::filesystem::path& folder,
                                               const std::vector<std::pair<int, int>>& formats,
                                               double seconds) {
    // One slot for each format, in the same order; a slot left as an empty path means that stream
    // could not be made, so callers must check each entry.
    std::vector<std::filesystem::path> files(formats.size());
    std::vector<std::size_t> missing;
    std::error_code error;
    for (std::size_t k = 0; k < formats.size(); ++k) {
        const std::filesystem::path target =
            folder / adtsName(formats[k].first, formats[k].second, {}, seconds);
        if (std::filesystem::exists(target, error))
            files[k] = target;
        else
            missing.push_back(k);
    }
    if (missing.empty()) return files;
    const std::string ffmpeg = findProgram("ffmpeg");
    if (ffmpeg.empty()) return files;
    std::filesystem::create_directories(folder, error);
    // One input, an output for each stream: the same encodes as a run for each. Each output is
    // written under a name of this process and renamed into place, as makeMedia does.
    std::vector<std::string> argv = {ffmpeg, "-nostdin", "-v", "error", "-y"};
    const std::vector<std::string> input = adtsInput(seconds);
    argv.insert(argv.end(), input.begin(), input.end());
    const auto partial = [&](std::size_t k) {
        return folder / ("part-" + std::to_string(getpid()) + "-" +
                         adtsName(formats[k].first, formats[k].second, {}, seconds));
    };
    for (const std::size_t k : missing) {
        const std::vector<std::string> output = adtsOutput(formats[k].first, formats[k].second, {});
        // Output options count for one output alone, so the map and the encoder settings are
        // repeated for each stream; 0:a takes the sine of the single input.
        argv.insert(argv.end(), {"-map", "0:a"});
        argv.insert(argv.end(), output.begin(), output.end());
        argv.push_back(partial(k).string());
    }
    const ToolResult result = runTool(argv);
    for (const std::size_t k : missing) {
        // One exit code covers the whole run, so a failure in one encode discards the partial
        // files of the others too and leaves their slots empty.
        if (result.exitCode != 0) {
            std::filesystem::remove(partial(k), error);
            continue;
        }
        const std::filesystem::path target =
            folder / adtsName(formats[k].first, formats[k].second, {}, seconds);
        std::filesystem::rename(partial(k), target, error);
        if (!error) files[k] = target;
    }
    return files;
}

std::filesystem::path makeBoxFile(const std::filesystem::path& folder, const std::string& extension,
                                  const std::string& kind, bool faststart) {
    std::vector<std::string> args;
    if (kind == "mp4a") {
        args = {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-c:a", "aac"};
    } else if (kind == "mp4v") {
        args = {"-f", "lavfi", "-i", "testsrc=size=128x96:rate=10:duration=0.5", "-c:v", "mpeg4"};
    } else if (kind == "s263") {
        args = {"-f", "lavfi", "-i", "testsrc=size=128x96:rate=10:duration=0.5", "-c:v", "h263"};
    } else if (kind == "tx3g") {
        // The captions are written before makeMedia gets to create the folder, so the folder must
        // already exist for this kind.
        const std::filesystem::path subtitles = folder / "caption.srt";
        std::error_code error;
        if (!std::filesystem::exists(subtitles, error)) {
            const std::string text = "1\n00:00:00,000 --> 00:00:00,500\nKel\n";
            const std::filesystem::path partial =
                folder / ("part-" + std::to_string(getpid()) + "-caption.srt");
            if (!writeFile(partial, std::vector<std::uint8_t>(text.begin(), text.end()))) return {};
            std::filesystem::rename(partial, subtitles, error);
        }
        args = {"-i", subtitles.string(), "-c:s", "mov_text"};
    } else {
        return {};
    }
    if (faststart) args.insert(args.end(), {"-movflags", "+faststart"});
    // faststart is part of the name so that both layouts can lie side by side, as in mp4a.m4a and
    // mp4a-faststart.m4a.
    const std::string name = kind + (faststart ? "-faststart" : "") + "." + extension;
    return makeMedia(folder, name, args);
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace syntaxtest
