// One timed-text sample of 100 characters (three runs, a ruby) drawn into a 240 x 320 frame
// by the text renderer, next to pangocairo drawing the same strings (PangoPeer.c).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PangoPeer.h"
#include "base/TextConversion.h"
#include "glyph/TimedTextRenderer.h"
#include "keltext/TimedTextWriter.h"

namespace {

const bool kFonts = (setenv("FONTCONFIG_FILE", GLYPH_FONTS_CONF, 1), true);

struct Text {
    std::string ruby, first, second, third;  // 100 characters in the three runs
};

std::string repeat(const std::string& unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

Text latin() {
    return {"furigana", repeat("Latin ", 5) + "text", repeat("abcdefghij", 3) + repeat("x", 6),
            repeat("The quick brown fox ", 2)};
}

Text japanese() {
    return {"にほんご", repeat("日本語", 11) + "の", repeat("ひらがなカタカナ", 4) + "漢",
            repeat("東京都渋谷区", 5) + "駅"};
}

std::vector<std::uint8_t> utf16le(const std::string& utf8) {
    std::vector<std::uint8_t> out;
    for (char16_t c : kel::base::utf8ToUtf16(utf8)) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

void glyphRenderer(benchmark::State& state, Text text) {
    (void)kFonts;
    kel::glyph::TimedTextRenderer renderer;
    renderer.setFrameSize(240, -320);
    renderer.start();
    const auto deliver = [](std::int64_t, std::int64_t, const kel::picture::Picture& frame) {
        benchmark::DoNotOptimize(frame.memory().data());
        return 0;
    };
    std::string head = kel::base::utf16ToUtf8(kel::text::kPrologue);
    head +=
        "<track left=\"0\" top=\"0\" right=\"240\" bottom=\"320\" halign=\"left\" valign=\"top\" "
        "color=\"#00ffffff\"> <box left=\"0\" top=\"0\" right=\"240\" bottom=\"320\" color=\"#00ffffff\"/> "
        "<fonttable> <fontrec id=\"0\" name=\"Courier New\"/> </fonttable> <font id=\"0\" "
        "color=\"#ff000000\" "
        "size=\"16\"></font> </track>";
    renderer.receive(utf16le(head), 0, deliver);
    const std::string body = "<R ruby=\"" + text.ruby + "\">" + text.first +
                             "</R><FONT color=\"#ffff0000\">" + text.second + "</FONT>" + text.third;
    std::int64_t stamp = 0;
    for (auto _ : state) {
        const std::vector<std::uint8_t> piece =
            utf16le("<sample start=\"" + std::to_string(stamp) + "\" end=\"" + std::to_string(stamp + 1000) +
                    "\">" + body + "</sample>");
        renderer.receive(piece, stamp + 1000, deliver);
        stamp += 1000;
    }
    state.SetItemsProcessed(state.iterations());
}

void pangoPeer(benchmark::State& state, Text text) {
    (void)kFonts;
    PangoPeer* peer = pango_peer_create(240, 320, "Liberation Mono", 16);
    const std::string markup =
        text.first + "<span foreground=\"#ff0000\">" + text.second + "</span>" + text.third;
    for (auto _ : state) pango_peer_draw(peer, markup.c_str(), text.ruby.c_str());
    pango_peer_destroy(peer);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(glyphRenderer, latin, latin());
BENCHMARK_CAPTURE(pangoPeer, latin, latin());
BENCHMARK_CAPTURE(glyphRenderer, japanese, japanese());
BENCHMARK_CAPTURE(pangoPeer, japanese, japanese());

}  // namespace

BENCHMARK_MAIN();
