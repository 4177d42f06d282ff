// One timed-text sample of 100 characters (three runs, a ruby) drawn into a 240 x 320 frame
// by the text renderer, next to pangocairo drawing the same strings (PangoPeer.c). The bar:
// within 1.3x pangocairo's processor time, Latin and Japanese alike.
//
// paired draws one frame of each in turns within every round, so that both see the same
// machine load, and counts each side's thread processor time; the same sample every frame, or
// (_fresh) new text in each. The program prints the median ratio of the repetitions and exits
// non-zero when one is above the bar. `--callgrind N` draws N frames of each (after one to warm
// up) of the Latin or Japanese text for instruction counts, "plain" after the script for the
// renderer's plain drawing:
//   valgrind --tool=callgrind --toggle-collect='*oursFrames*' glyphfilter_bench --callgrind 100 latin
//   valgrind --tool=callgrind --toggle-collect='*peerFrames*' glyphfilter_bench --callgrind 100 latin

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "PairedRatio.h"
#include "PangoPeer.h"
#include "base/TextConversion.h"
#include "glyph/TimedTextRenderer.h"
#include "keltext/TimedTextWriter.h"

namespace {

const bool kFonts = (setenv("FONTCONFIG_FILE", GLYPH_FONTS_CONF, 1), true);
constexpr double kBar = 1.3;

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

// The text renderer fed one sample a frame after the track.
class Ours {
public:
    // fresh: every frame's runs start with the frame's number, so that no line was seen before.
    explicit Ours(const Text& text, bool plain = false, bool fresh = false) : m_text(text), m_fresh(fresh) {
        (void)kFonts;
        m_renderer.setPlainDrawing(plain);
        m_renderer.setFrameSize(240, -320);
        m_renderer.start();
        std::string head = kel::base::utf16ToUtf8(kel::text::kPrologue);
        head +=
            "<track left=\"0\" top=\"0\" right=\"240\" bottom=\"320\" halign=\"left\" valign=\"top\" "
            "color=\"#00ffffff\"> <box left=\"0\" top=\"0\" right=\"240\" bottom=\"320\" "
            "color=\"#00ffffff\"/> <fonttable> <fontrec id=\"0\" name=\"Courier New\"/> </fonttable> "
            "<font id=\"0\" color=\"#ff000000\" size=\"16\"></font> </track>";
        m_renderer.receive(utf16le(head), 0, deliver);
        m_body = body("");
    }
    std::string body(const std::string& n) const {
        return "<R ruby=\"" + m_text.ruby + "\">" + n + m_text.first + "</R><FONT color=\"#ffff0000\">" + n +
               m_text.second + "</FONT>" + n + m_text.third;
    }
    void frame() {
        if (m_fresh) m_body = body(std::to_string(m_stamp / 1000));
        const std::vector<std::uint8_t> piece =
            utf16le("<sample start=\"" + std::to_string(m_stamp) + "\" end=\"" +
                    std::to_string(m_stamp + 1000) + "\">" + m_body + "</sample>");
        m_renderer.receive(piece, m_stamp + 1000, deliver);
        m_stamp += 1000;
    }

private:
    static kel::glyph::HRESULT deliver(std::int64_t, std::int64_t, const kel::picture::Picture& frame) {
        benchmark::DoNotOptimize(frame.memory().data());
        return 0;
    }
    kel::glyph::TimedTextRenderer m_renderer;
    Text m_text;
    bool m_fresh;
    std::string m_body;
    std::int64_t m_stamp = 0;
};

class Peer {
public:
    explicit Peer(const Text& text, bool fresh = false)
        : m_peer((void(kFonts), pango_peer_create(240, 320, "Liberation Mono", 16))),
          m_text(text),
          m_fresh(fresh),
          m_markup(markup("")) {}
    ~Peer() { pango_peer_destroy(m_peer); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    std::string markup(const std::string& n) const {
        return n + m_text.first + "<span foreground=\"#ff0000\">" + n + m_text.second + "</span>" + n +
               m_text.third;
    }
    void frame() {
        if (m_fresh) m_markup = markup(std::to_string(m_frames++));
        pango_peer_draw(m_peer, m_markup.c_str(), m_text.ruby.c_str());
    }

private:
    PangoPeer* m_peer;
    Text m_text;
    bool m_fresh;
    std::string m_markup;
    std::int64_t m_frames = 0;
};

void glyphRenderer(benchmark::State& state, Text text) {
    Ours ours(text);
    for (auto _ : state) ours.frame();
    state.SetItemsProcessed(state.iterations());
}

void pangoPeer(benchmark::State& state, Text text) {
    Peer peer(text);
    for (auto _ : state) peer.frame();
    state.SetItemsProcessed(state.iterations());
}

void paired(benchmark::State& state, Text text, bool fresh) {
    Ours ours(text, false, fresh);
    Peer peer(text, fresh);
    // The first frames, before the rounds, load the faces and glyphs, as in a stream's later samples.
    kel::bench::paired(
        state, kBar, "pango", [&] { ours.frame(); }, [&] { peer.frame(); });
}

BENCHMARK_CAPTURE(glyphRenderer, latin, latin());
BENCHMARK_CAPTURE(pangoPeer, latin, latin());
BENCHMARK_CAPTURE(glyphRenderer, japanese, japanese());
BENCHMARK_CAPTURE(pangoPeer, japanese, japanese());
BENCHMARK_CAPTURE(paired, latin, latin(), false)
    ->Iterations(400)
    ->Repetitions(5)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paired, japanese, japanese(), false)
    ->Iterations(400)
    ->Repetitions(5)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paired, latin_fresh, latin(), true)
    ->Iterations(400)
    ->Repetitions(5)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paired, japanese_fresh, japanese(), true)
    ->Iterations(400)
    ->Repetitions(5)
    ->Unit(benchmark::kMicrosecond);

// Separate functions, so that callgrind can collect inside each alone.
__attribute__((noinline)) void oursFrames(Ours& ours, int count) {
    for (int i = 0; i < count; ++i) ours.frame();
}
__attribute__((noinline)) void peerFrames(Peer& peer, int count) {
    for (int i = 0; i < count; ++i) peer.frame();
}

int callgrindRun(int count, const std::string& script, bool plain) {
    const Text text = script == "japanese" ? japanese() : latin();
    Ours ours(text, plain);
    Peer peer(text);
    ours.frame();
    peer.frame();
    oursFrames(ours, count);
    peerFrames(peer, count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && argc <= 5 && std::string(argv[1]) == "--callgrind")
        return callgrindRun(std::max(1, std::atoi(argv[2])), argc >= 4 ? argv[3] : "latin",
                            argc == 5 && std::string(argv[4]) == "plain");
    return kel::bench::runPaired(argc, argv);
}
