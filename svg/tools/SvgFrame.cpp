// svgframe: an SVG drawing through the engine's player, as every check of the engine
// runs it.
//   svgframe in.svg|in.svgz [out.png] [--size WxH] [--time MS|--times T,...|--frames N --fps F]
//            [--key MS:C ...] [--transparent] [--info] [--dump] [-o out.png|out_%d.png]
// With --size the drawing is fitted to a frame of that size (its viewBox, or its own width and
// height, scaled into it); without, the frame is the document's own size. Frames are drawn on
// white unless --transparent (--alpha) keeps the alpha channel. Several times need an output
// name with %d (the frame number). --key presses the key of character C (one UTF-8 character
// of the Basic Multilingual Plane) at document time MS, before the first frame at or after it:
// the document is brought to MS, then the key goes to the access keys and the focus.
// Exit: 0 done (and for --help, which prints the usage), 1 usage, 2 the document does not load
// (what is wrong with it and the engine's text), 3 a frame does not render, 4 a PNG file cannot
// be written.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "SvgInputProblem.h"
#include "base/FileReplacement.h"
#include "base/InputFile.h"
#include "base/PngWriter.h"
#include "svg/SvgPlayer.h"

namespace {

constexpr std::uint64_t kMaxDocument = 64u << 20;

constexpr char kUsage[] =
    "usage: svgframe in.svg|in.svgz [out.png] [--size WxH] [--time MS|--times T,...|--frames N --fps F]\n"
    "                [--key MS:C ...] [--transparent] [--info] [--dump] [-o out.png|out_%d.png]\n"
    "  draws frames of an SVG drawing through the engine's player, on white unless --transparent;\n"
    "  --size fits the drawing to a WxH frame (else the document's own size); several times need\n"
    "  an output name with %d; --key presses the key of character C at document time MS;\n"
    "  --info prints the title, size and duration, --dump the document tree\n";

int usage(const char* why) {
    std::fprintf(stderr, "svgframe: %s\n", why);
    std::fputs(kUsage, stderr);
    return 1;
}

template <typename T>
std::optional<T> number(std::string_view text) {
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The same file as the input, also through links and hard links.
bool isFile(const std::string& path, const struct stat& input) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_dev == input.st_dev && info.st_ino == input.st_ino;
}

// Written beside the name and renamed over it: an older file stays whole until the new one
// is, and nothing is left when the write fails or a signal ends the program. The reason of
// a failure, or empty.
std::string writePng(const std::string& name, const std::uint8_t* frame, int width, int height, bool alpha) {
    // The engine's frame is its 0xAARRGGBB words; a copy only if they are not aligned as words.
    std::vector<std::uint32_t> copy;
    const auto* words = reinterpret_cast<const std::uint32_t*>(frame);
    if (reinterpret_cast<std::uintptr_t>(frame) % alignof(std::uint32_t) != 0) {
        copy.resize(static_cast<std::size_t>(width) * height);
        std::memcpy(copy.data(), frame, copy.size() * sizeof(std::uint32_t));
        words = copy.data();
    }
    try {
        if (!kel::base::writePngFile(name, {words, width, height, alpha}, kel::base::PngCompression::Small))
            return "cannot encode the PNG file";
    } catch (const std::system_error& error) {
        return error.code().message();
    }
    return {};
}

struct KeyPress {
    std::int32_t time;
    std::uint16_t key;
};

// "MS:C": C one UTF-8 character below U+10000.
std::optional<KeyPress> keyPress(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto time = number<std::int32_t>(text.substr(0, colon));
    const std::string_view c = text.substr(colon + 1);
    if (!time || *time < 0 || c.empty()) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(c[i]); };
    std::uint32_t code = 0;
    std::size_t length = 0;
    if (byte(0) < 0x80) {
        code = byte(0);
        length = 1;
    } else if ((byte(0) & 0xE0) == 0xC0) {
        code = byte(0) & 0x1Fu;
        length = 2;
    } else if ((byte(0) & 0xF0) == 0xE0) {
        code = byte(0) & 0x0Fu;
        length = 3;
    } else {
        return std::nullopt;
    }
    if (c.size() != length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    // Overlong forms and surrogates are no characters.
    if ((length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (code >= 0xD800 && code < 0xE000))
        return std::nullopt;
    return KeyPress{*time, static_cast<std::uint16_t>(code)};
}

std::string frameName(const std::string& pattern, std::size_t number) {
    const std::size_t at = pattern.find("%d");
    if (at == std::string::npos) return pattern;
    return pattern.substr(0, at) + std::to_string(number) + pattern.substr(at + 2);
}

}  // namespace

int main(int argc, char** argv) {
    int width = 320, height = 240;
    bool sized = false;
    std::vector<std::int32_t> times;
    std::optional<int> frames, fps;
    std::vector<KeyPress> keys;
    bool alpha = false, info = false, dump = false;
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--size") {
            auto text = value();
            auto x = text ? text->find('x') : std::string_view::npos;
            if (x == std::string_view::npos) return usage("--size takes WxH");
            auto w = number<int>(text->substr(0, x)), h = number<int>(text->substr(x + 1));
            if (!w || !h || *w <= 0 || *h <= 0 || *w > 0xFFFF || *h > 0xFFFF)
                return usage("--size takes WxH");
            width = *w;
            height = *h;
            sized = true;
        } else if (arg == "--times") {
            auto text = value();
            if (!text) return usage("--times takes T,...");
            for (std::size_t start = 0; start <= text->size();) {
                std::size_t comma = text->find(',', start);
                if (comma == std::string_view::npos) comma = text->size();
                auto t = number<std::int32_t>(text->substr(start, comma - start));
                if (!t || *t < 0) return usage("--times takes milliseconds");
                times.push_back(*t);
                start = comma + 1;
            }
        } else if (arg == "--time") {
            auto text = value();
            auto t = text ? number<std::int32_t>(*text) : std::nullopt;
            if (!t || *t < 0) return usage("--time takes milliseconds");
            times.push_back(*t);
        } else if (arg == "--frames") {
            auto text = value();
            frames = text ? number<int>(*text) : std::nullopt;
            if (!frames || *frames <= 0) return usage("--frames takes a count");
        } else if (arg == "--fps") {
            auto text = value();
            fps = text ? number<int>(*text) : std::nullopt;
            if (!fps || *fps <= 0) return usage("--fps takes frames per second");
        } else if (arg == "--key") {
            auto text = value();
            auto key = text ? keyPress(*text) : std::nullopt;
            if (!key) return usage("--key takes MS:C, C one character");
            keys.push_back(*key);
        } else if (arg == "--alpha" || arg == "--transparent") {
            alpha = true;
        } else if (arg == "--info") {
            info = true;
        } else if (arg == "--dump") {
            dump = true;
        } else if (arg == "-o") {
            auto text = value();
            if (!text) return usage("-o takes a file name");
            output = *text;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage(("unknown option " + std::string(arg)).c_str());
        } else if (input.empty()) {
            input = arg;
        } else if (output.empty()) {
            output = arg;
        } else {
            return usage("one input file");
        }
    }
    if (input.empty()) return usage("no input file");
    if (frames.has_value() != fps.has_value()) return usage("--frames and --fps go together");
    if (frames && !times.empty()) return usage("--times or --frames, not both");
    if (frames)
        for (int n = 0; n < *frames; ++n)
            times.push_back(static_cast<std::int32_t>(std::int64_t{n} * 1000 / *fps));
    if (!output.empty() && times.empty()) times.push_back(0);
    if (!keys.empty() && times.empty()) return usage("--key needs a frame to draw");
    std::stable_sort(keys.begin(), keys.end(),
                     [](const KeyPress& a, const KeyPress& b) { return a.time < b.time; });
    if (times.size() > 1 && !output.empty() && output.find("%d") == std::string::npos)
        return usage("several frames need an output name with %d");

    std::vector<std::uint8_t> document;
    struct stat inputStatus {};
    try {
        const kel::base::InputFile opened = kel::base::openInputFile(input, kMaxDocument);
        inputStatus = opened.status;
        document = kel::base::readInputFile(opened, input, kMaxDocument);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "svgframe: %s\n", error.what());
        return 2;
    }
    kel::svg::SvgPlayerSettings settings;
    settings.fitToFrame = sized;
    settings.alpha = alpha;
    kel::svg::CSvgPlayer player(settings);
    if (!player.LoadFromMemory(document.data(), document.size(), 0, width, height)) {
        const std::string_view bytes(reinterpret_cast<const char*>(document.data()), document.size());
        std::fprintf(stderr, "svgframe: %s: %s\n", input.c_str(),
                     kel::svg::tools::svgInputFailure(bytes, player.errorText()).c_str());
        return 2;
    }
    if (info)
        std::printf("title %s\nwidth %d\nheight %d\nduration %d\n", player.title().c_str(), player.width(),
                    player.height(), player.duration());
    if (dump) std::fputs(player.DumpTree().c_str(), stdout);
    std::size_t pressed = 0;
    for (std::size_t n = 0; n < times.size(); ++n) {
        const std::int32_t time = times[n];
        const std::uint8_t* frame = nullptr;
        int w = 0, h = 0;
        for (; pressed < keys.size() && keys[pressed].time <= time; ++pressed) {
            const KeyPress& key = keys[pressed];
            if (!player.RenderFrame(key.time, &frame, &w, &h) || !player.PressKey(key.key)) {
                std::fprintf(stderr, "svgframe: %s: the key at %d ms was not taken\n", input.c_str(),
                             key.time);
                return 3;
            }
        }
        if (!player.RenderFrame(time, &frame, &w, &h)) {
            std::fprintf(stderr, "svgframe: %s: the frame at %d ms did not render\n", input.c_str(), time);
            return 3;
        }
        if (output.empty()) continue;
        const std::string name = frameName(output, n);
        try {
            kel::base::refuseSpecialOutput(name);
        } catch (const kel::base::InputFileError& error) {
            std::fprintf(stderr, "svgframe: %s\n", error.what());
            return 4;
        }
        if (isFile(name, inputStatus)) {
            std::fprintf(stderr, "svgframe: '%s' is the input file; choose another output\n", name.c_str());
            return 4;
        }
        if (const std::string why = writePng(name, frame, w, h, alpha); !why.empty()) {
            std::fprintf(stderr, "svgframe: %s: cannot write the PNG file: %s\n", name.c_str(), why.c_str());
            return 4;
        }
    }
    return 0;
}
