// svgframe: an SVG drawing through the engine's player, as every check of the engine
// runs it.
//   svgframe [--size WxH] [--times T,...|--frames N --fps F] [--alpha] [--info] [--dump]
//            in.svg|in.svgz [-o out.png|out_%d.png]
// Exit: 0 done, 1 usage, 2 the document does not load (with the engine's text), 3 a frame
// does not render.

#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/InputFile.h"
#include "svg/SvgPlayer.h"

namespace {

constexpr std::uint64_t kMaxDocument = 64u << 20;

int usage(const char* why) {
    std::fprintf(
        stderr,
        "svgframe: %s\n"
        "usage: svgframe [--size WxH] [--times T,...|--frames N --fps F] [--alpha] [--info] [--dump]\n"
        "                in.svg|in.svgz [-o out.png|out_%%d.png]\n",
        why);
    return 1;
}

template <typename T>
std::optional<T> number(std::string_view text) {
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    int width = 320, height = 240;
    std::vector<std::int32_t> times;
    std::optional<int> frames, fps;
    bool alpha = false, info = false, dump = false;
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        if (arg == "--size") {
            auto text = value();
            auto x = text ? text->find('x') : std::string_view::npos;
            if (x == std::string_view::npos) return usage("--size takes WxH");
            auto w = number<int>(text->substr(0, x)), h = number<int>(text->substr(x + 1));
            if (!w || !h || *w <= 0 || *h <= 0 || *w > 0xFFFF || *h > 0xFFFF)
                return usage("--size takes WxH");
            width = *w;
            height = *h;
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
        } else if (arg == "--frames") {
            auto text = value();
            frames = text ? number<int>(*text) : std::nullopt;
            if (!frames || *frames <= 0) return usage("--frames takes a count");
        } else if (arg == "--fps") {
            auto text = value();
            fps = text ? number<int>(*text) : std::nullopt;
            if (!fps || *fps <= 0) return usage("--fps takes frames per second");
        } else if (arg == "--alpha") {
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
    (void)alpha;

    std::vector<std::uint8_t> document;
    try {
        document = kel::base::readInputFile(input, kMaxDocument);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "svgframe: %s\n", error.what());
        return 2;
    }
    kel::svg::CSvgPlayer player;
    if (!player.LoadFromMemory(document.data(), document.size(), 0, width, height)) {
        std::fprintf(stderr, "svgframe: %s: %s\n", input.c_str(), player.errorText().c_str());
        return 2;
    }
    if (info)
        std::printf("title %s\nwidth %d\nheight %d\nduration %d\n", player.title().c_str(), player.width(),
                    player.height(), player.duration());
    if (dump) std::fputs(player.DumpTree().c_str(), stdout);
    if (!output.empty()) {
        std::fprintf(stderr, "svgframe: PNG output is not available in this build\n");
        return 1;
    }
    for (std::int32_t time : times) {
        const std::uint8_t* frame = nullptr;
        int w = 0, h = 0;
        if (!player.RenderFrame(time, &frame, &w, &h)) {
            std::fprintf(stderr, "svgframe: %s: the frame at %d ms did not render\n", input.c_str(), time);
            return 3;
        }
    }
    return 0;
}
