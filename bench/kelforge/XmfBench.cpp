// Inserting an XMF file of one song of 100,000 events and a bank of about 10 MB, next to inserting
// the bare song and numbering the bank's instruments alone. The target: the XMF within 1.1 times the
// bare work (xmf-compare.sh checks it from one run), so reading the tree, the banks' wave check and
// the copies cost next to nothing beside the song's conversion.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "XmfFixtures.h"
#include "kelforge/DlsNumbering.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelResourceMakerVorsyn.h"
#include "testsupport/DlsWriter.h"

using namespace kel::forge;

namespace {

void vlq(Bytes& out, std::uint32_t value) {
    std::uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7f);
        value >>= 7;
    } while (value);
    while (count-- > 0) out.push_back(static_cast<std::uint8_t>(groups[count] | (count ? 0x80 : 0)));
}

// A format-0 song of `events` note ons and offs over 16 channels, ten ticks apart.
Bytes song(int events) {
    Bytes track;
    for (int i = 0; i < events / 2; ++i) {
        const auto channel = static_cast<std::uint8_t>(i % 16 == 9 ? 0 : i % 16);
        const auto key = static_cast<std::uint8_t>(36 + i % 48);
        vlq(track, 10);
        track.insert(track.end(), {static_cast<std::uint8_t>(0x90 | channel), key, 100});
        vlq(track, 10);
        track.insert(track.end(), {static_cast<std::uint8_t>(0x80 | channel), key, 0});
    }
    track.insert(track.end(), {0, 0xff, 0x2f, 0});
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0, 'M', 'T', 'r', 'k'};
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(track.size() >> shift));
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

// 127 instruments over 640 waves of 8,000 16-bit samples: about 10 MB.
Bytes bank() {
    kel::testsupport::DlsBankSpec spec;
    for (int i = 0; i < 640; ++i) spec.waves.push_back(kel::testsupport::sineWave(8000, 50 + i % 20));
    for (std::uint32_t i = 0; i < 127; ++i) {
        kel::testsupport::DlsInstrumentSpec instrument;
        instrument.program = i;
        for (std::uint32_t r = 0; r < 5; ++r) {
            kel::testsupport::DlsRegionSpec region;
            region.lowKey = static_cast<std::uint16_t>(r * 25);
            region.highKey = static_cast<std::uint16_t>(r * 25 + 24);
            region.cue = (i * 5 + r) % 640;
            instrument.regions.push_back(region);
        }
        spec.instruments.push_back(instrument);
    }
    return kel::testsupport::writeDlsBank(spec);
}

struct Files {
    Bytes smf = song(100000);
    Bytes dls = bank();
    Bytes xmf;
    Files() {
        test::XmfWriter w;
        xmf = w.make(test::xmfSpec(test::xmfFolder({test::xmfLeaf(w, 0, smf), test::xmfLeaf(w, 2, dls)})));
    }
};

const Files& files() {
    static const Files made;
    return made;
}

KelPlacementRecord recordOf(const Bytes& bytes) {
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kDataSet;
    record.data = bytes;
    return record;
}

// One insertion of the record's file (the record is the caller's, made once).
void insert(const KelPlacementRecord& record, benchmark::State& state) {
    KelMakerRegistry registry;
    KelResourceMakerVorsyn maker(registry);
    KelWorkspaceSettings settings;
    settings.majorVersion = 5;
    settings.minorVersion = 30;
    KelResourcePool pool;
    std::vector<std::uint32_t> ids;
    maker.insertResource(pool, record, settings, ids);
    if (ids.size() != 1) state.SkipWithError("nothing was inserted");
    benchmark::DoNotOptimize(pool);
}

void BM_InsertXmf(benchmark::State& state) {
    const Files& f = files();
    if (f.xmf.empty()) return state.SkipWithError("no XMF file: python3 is missing");
    const KelPlacementRecord record = recordOf(f.xmf);
    for (auto _ : state) insert(record, state);
    state.counters["file_bytes"] = static_cast<double>(f.xmf.size());
}

void BM_InsertSmfAndNumberBank(benchmark::State& state) {
    const Files& f = files();
    const KelPlacementRecord record = recordOf(f.smf);
    for (auto _ : state) {
        insert(record, state);
        Bytes copy = f.dls;
        DlsNumberingList list;
        renumberDlsInstruments(copy, list);
        benchmark::DoNotOptimize(copy.data());
    }
    state.counters["file_bytes"] = static_cast<double>(f.smf.size() + f.dls.size());
}

}  // namespace

BENCHMARK(BM_InsertSmfAndNumberBank)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertXmf)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
