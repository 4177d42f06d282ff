// The Kel character-set converters over 1 MB of double-byte text next to glibc's iconv(3)
// on the same bytes, and the text decoder's writer in samples per second.
//
//   kelfilters_bench_text [--benchmark_filter=...]
//
// The text is a fixed pseudo-random mix of ASCII (one character in five) and the set's
// assigned pairs, as the converter itself finds them.

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kelmodel/KelCharConverter.h"
#include "keltext/TimedTextWriter.h"

namespace {

using kel::model::KelCharConverter;

// Measures converter throughput on generated double-byte text, and separately the rate at which a
// TimedTextWriter yields samples. An index into kSets picks the character set; textOf builds that
// set's text on first use through sampleText and keeps it, so BM_Ours and BM_GlibcIconv read
// identical bytes. Both report bytes of input per second, labelled with the iconv name.
// BM_WriterSamples shares none of this and feeds its own small packets to one writer.
constexpr std::size_t kTextBytes = 1 << 20;

struct Set {
    int charSet;
    const char* iconvName;
};
// The benchmark argument is an index into this table, so the DenseRange bounds at the end must
// follow its size. Both fields of a row have to mean the same set, or the two converters would not
// be doing the same work.
constexpr Set kSets[] = {{11, "SHIFT_JIS"}, {14, "BIG5"}, {12, "CP949"}, {13, "EUC-CN"}};

// Tries the lead bytes 0x81 to 0xFE with the trail bytes 0x40 to 0xFE and keeps the pairs that
// decode as two bytes to a usable character. The text is then drawn from those pairs, seeded by
// charSet so that it is the same in each run.
std::vector<std::uint8_t> sampleText(int charSet) {
    const KelCharConverter* converter = KelCharConverter::forCharSet(charSet);
    std::vector<std::uint16_t> pairs;
    for (int lead = 0x81; lead < 0xFF; ++lead)
        for (int trail = 0x40; trail < 0xFF; ++trail) {
            const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)};
            char16_t unit;
            // Private-use codes are ours alone: iconv would stop at them.
            if (converter->decode(bytes, unit) == 2 && unit != 0xFFFD && (unit < 0xE000 || unit > 0xF8FF))
                pairs.push_back(static_cast<std::uint16_t>(lead << 8 | trail));
        }
    std::mt19937 random(charSet);
    std::vector<std::uint8_t> text;
    // A pair added at kTextBytes - 1 ends the text one byte over the target, so the size is not
    // always exactly kTextBytes.
    text.reserve(kTextBytes + 2);
    while (text.size() < kTextBytes) {
        if (random() % 5 == 0) {
            text.push_back(static_cast<std::uint8_t>(0x20 + random() % 0x5B));  // no backslash or tilde
        } else {
            const std::uint16_t pair = pairs[random() % pairs.size()];
            text.push_back(static_cast<std::uint8_t>(pair >> 8));
            text.push_back(static_cast<std::uint8_t>(pair & 0xFF));
        }
    }
    return text;
}

const std::vector<std::uint8_t>& textOf(int index) {
    static std::vector<std::uint8_t> texts[std::size(kSets)];
    // Empty means not built yet. The call comes before the timed loop, so generating the text is
    // not measured.
    if (texts[index].empty()) texts[index] = sampleText(kSets[index].charSet);
    return texts[index];
}

void BM_Ours(benchmark::State& state) {
    const Set& set = kSets[state.range(0)];
    const auto& text = textOf(static_cast<int>(state.range(0)));
    const KelCharConverter* converter = KelCharConverter::forCharSet(set.charSet);
    std::u16string out;
    // Room for one UTF-16 unit per input byte, taken up front to keep reallocation out of the
    // timing.
    out.reserve(text.size());
    for (auto _ : state) {
        out.clear();
        converter->convert(text, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetLabel(set.iconvName);
}

void BM_GlibcIconv(benchmark::State& state) {
    const Set& set = kSets[state.range(0)];
    const auto& text = textOf(static_cast<int>(state.range(0)));
    iconv_t cd = iconv_open("UTF-16LE", set.iconvName);
    std::vector<char> out(text.size() * 2 + 16);
    for (auto _ : state) {
        // With null buffers iconv only puts the descriptor back into its initial state, so no pass
        // depends on the one before.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(text.data()));
        // iconv moves the pointers and lowers the counts as it goes, so all four are set again for
        // each pass.
        std::size_t inLeft = text.size(), outLeft = out.size();
        char* dst = out.data();
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1)) {
            // An invalid or cut-off sequence, or a full output buffer, ends the run with an error
            // instead of a figure for partly converted text.
            state.SkipWithError("iconv stopped");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetLabel(set.iconvName);
}

// A karaoke line: a Shift_JIS packet, then wipe controls, one sample each.
void BM_WriterSamples(benchmark::State& state) {
    std::vector<std::uint8_t> packet{1, 0};
    const std::string line =
        "<FONT COLOR=\"#0000FF\">\x82\xa0\x82\xa2\x82\xa4</FONT><BR><R\"\x82\xa9\">\x8a\xbf</R>";
    for (int i = 0; i < 4; ++i) packet.insert(packet.end(), line.begin(), line.end());
    packet.insert(packet.end(), {0, 0, 0, 0, 0});
    const std::vector<std::uint8_t> wipe{0, 5};
    kel::text::TimedTextWriter writer;
    // 11 is the number that kSets pairs with SHIFT_JIS, which is how the line above is encoded.
    writer.setFormat({11, 240, 320});
    std::int64_t time = 0, samples = 0;
    for (auto _ : state) {
        // Time moves by 10 a pass, so the writer is reset every 40 passes and a packet comes every
        // fourth. As 400 is a multiple of 40, a reset is always followed by a packet, never by a
        // bare wipe.
        if (time % 400 == 0) writer.reset();
        const auto& event = time % 40 == 0 ? packet : wipe;
        if (auto s = writer.receive(event, time, time + 10, kel::text::kOutputBufferBytes / 2)) {
            benchmark::DoNotOptimize(s->xml.data());
            // Counts only the calls that gave a sample, so the rate below is not simply passes per
            // second.
            ++samples;
        }
        time += 10;
    }
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Ours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlibcIconv)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterSamples);
BENCHMARK_MAIN();
