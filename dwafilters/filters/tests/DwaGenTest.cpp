// The file generator through the file writer: the Dwa file of a packet stream against the file
// layer's own writer, which inputs it takes for which file type, the WAV layout and its pad byte,
// Format and Locked, the property bag's chunks, a failed delivery, and its settings page.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "DwaFixtures.h"
#include "DwaGen.h"
#include "DwaGenPropPage.h"
#include "com/Bstr.h"
#include "com/ScopedVariant.h"
#include "graph/MemoryPropertyBag.h"
#include "graph/filters/FileWriter.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace dwatest {
namespace {

using namespace kel::base;
using namespace kel::graph;
using kel::dwafilters::DwaGen;
using kel::graph::filters::FileWriter;

// An 8-byte format block whose last four bytes, read little-endian, hold 2. The input cases below
// show the neighbouring values refused: a 3 in the same place, and a block of only 4 bytes.
const Bytes kVersion2 = {0, 0, 0, 0, 2, 0, 0, 0};

// Reads four bytes as a little-endian number. The top byte is widened to unsigned before the
// shift, because a byte of 0x80 or more moved up 24 places would not fit a signed int. There is no
// bounds check, so tests assert the file's size before they call this.
uint32_t at32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The caller gets the one reference taken here: AddRef raises the count and adopt takes it over
// without raising it again. With a null format the generator keeps its own default, which the
// Locked test finds to be kDwa.
ComPtr<DwaGen> newGen(const char* format = nullptr) {
    auto* g = new DwaGen();
    g->AddRef();
    auto gen = ComPtr<DwaGen>::adopt(g);
    if (format != nullptr) {
        const kel::com::Bstr text(kel::com::Bstr::fromUtf8(format));
        gen->put_Format(text.get());
    }
    return gen;
}

constexpr const char* kWave = "{E436EB8B-524F-11CE-9F53-0020AF0BA770}";
constexpr const char* kDwa = "{B942A5D8-A4CE-194B-8314-2A08C5D3EB7B}";

// A source, generator and file writer connected in a row and writing to a scratch directory. `dir`
// has to stay declared ahead of `file`, since members are initialised in declaration order and the
// path is built from the directory.
struct GenChain : Chain {
    kel::testsupport::ScratchDir dir{"dwagen"};
    std::filesystem::path file = dir.path() / "out.bin";
    ComPtr<FeedSource> source;
    ComPtr<DwaGen> gen;
    ComPtr<FileWriter> writer = ComPtr<FileWriter>::adopt(FileWriter::create());
    // Both results start as failures, and the output is only tried once the input has connected. A
    // test that asserts outputResult is S_OK has therefore checked both connections.
    HRESULT inputResult = E_FAIL;
    HRESULT outputResult = E_FAIL;

    GenChain(const MediaType& input, ComPtr<DwaGen> g) : gen(std::move(g)) {
        source = ComPtr<FeedSource>::adopt(FeedSource::create(input));
        const std::u16string name = file.u16string();
        writer->SetFileName(name.c_str(), nullptr);
        add(source.get());
        add(gen.get());
        add(writer.get());
        inputResult = graph->ConnectDirect(source->output(), gen->GetPin(0), nullptr);
        if (inputResult == S_OK)
            outputResult = graph->ConnectDirect(gen->GetPin(1), writer->input(), nullptr);
    }
    // Pushes `bytes` in random slices without times, then ends the run.
    Bytes write(const Bytes& bytes, unsigned seed = 1) {
        // EXPECT is used here and not ASSERT because a fatal gtest assertion returns without a
        // value, which a function returning Bytes can't do.
        EXPECT_EQ(run(), S_OK);
        std::mt19937 random(seed);
        for (size_t at = 0; at < bytes.size();) {
            // Slices are 1 to 300 bytes long, the last cut to what remains. Packets in these tests
            // are 35 bytes or less, so a slice may end inside a packet or hold several. The fixed
            // seed makes a failing split repeatable.
            const size_t n = std::min<size_t>(bytes.size() - at, 1 + random() % 300);
            EXPECT_EQ(source->push(Bytes(bytes.begin() + static_cast<long>(at),
                                         bytes.begin() + static_cast<long>(at + n)),
                                   nullptr),
                      S_OK);
            at += n;
        }
        // The end of the stream and the stop both come before the file is read, so the bytes
        // returned are those of a finished run, with the header fields the tests look at filled
        // in.
        source->endOfStream();
        graph->Stop();
        return fileBytes();
    }
    Bytes fileBytes() const {
        std::ifstream in(file, std::ios::binary);
        // The empty braces stand for a default-made stream iterator, which marks the end of the
        // input, so the whole file is read.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
};

// 100 packets of 1,998 bytes: 18 full-rate, 80 half-rate, 2 eighth-rate.
Bytes hundredPackets() {
    Bytes data;
    for (int i = 0; i < 100; ++i) {
        // With the rate byte the packets take 35, 17 and 4 bytes: 18 * 35 + 80 * 17 + 2 * 4 = 630
        // + 1360 + 8 = 1998. Each is filled with its own index, so a lost or swapped packet
        // changes the bytes.
        const Bytes p = packet(i < 18 ? 4 : i < 98 ? 3 : 1, static_cast<uint8_t>(i));
        data.insert(data.end(), p.begin(), p.end());
    }
    return data;
}

TEST(DwaGen, WritesTheDwaFileOfAPacketStreamCountingPacketsCutAcrossSamplesOnce) {
    const Bytes packets = hundredPackets();
    ASSERT_EQ(packets.size(), 1998u);
    // Each seed cuts the same packets at other places, yet the file must come out the same. A
    // count taken per sample, or one that took a packet's two halves for two packets, would miss
    // the 100 expected below.
    for (unsigned seed : {1u, 2u, 3u}) {
        GenChain chain(packetType(kel::dwaformat::kModeVariable, kVersion2), newGen());
        ASSERT_EQ(chain.outputResult, S_OK);
        const Bytes file = chain.write(packets, seed);
        ASSERT_EQ(file.size(), 194u + 1998u);
        // The RIFF size leaves out the first 8 bytes: 194 + 1998 - 8 = 2184.
        EXPECT_EQ(at32(file, 4), 2184u);
        EXPECT_EQ(at32(file, 178), 1u);    // variable rate
        EXPECT_EQ(at32(file, 182), 100u);  // packets
        // The data chunk's size field fills bytes 190 to 193, directly before the first packet at
        // 194.
        EXPECT_EQ(at32(file, 190), 1998u);
        // Byte for byte the file layer's own Dwa file of these packets.
        EXPECT_EQ(file, dwaFile(packets, kel::dwaformat::kCodecVocxVexlon, kel::dwaformat::kModeVariable));
    }
}

TEST(DwaGen, TakesOnlyInputsItsFileTypeCanHold) {
    struct Case {
        const char* name;
        MediaType input;
        const char* format;
        HRESULT result;
    };
    // The same input can pass or fail with the format alone: PCM is taken for WAVE and refused for
    // Dwa, and packets the other way round. An unknown file type is a valid GUID that put_Format
    // can parse, so the refusal shows up only when an input is checked.
    const Case cases[] = {
        {"variable-rate packets, Dwa", packetType(kel::dwaformat::kModeVariable, kVersion2), kDwa, S_OK},
        {"fixed full rate, Dwa", packetType(kel::dwaformat::kModeFixedFull, kVersion2), kDwa, S_OK},
        {"no rate byte: no file format", packetType(kel::dwaformat::kModeFixedFullNoRate, kVersion2), kDwa,
         VFW_E_TYPE_NOT_ACCEPTED},
        {"a codec version above the table's",
         packetType(kel::dwaformat::kModeVariable, {0, 0, 0, 0, 3, 0, 0, 0}), kDwa, VFW_E_TYPE_NOT_ACCEPTED},
        {"a 4-byte format block", packetType(kel::dwaformat::kModeVariable, Bytes(4, 0)), kDwa,
         VFW_E_TYPE_NOT_ACCEPTED},
        {"PCM, WAVE", pcmType(), kWave, S_OK},
        {"PCM, Dwa", pcmType(), kDwa, VFW_E_TYPE_NOT_ACCEPTED},
        {"packets, WAVE", packetType(kel::dwaformat::kModeVariable, kVersion2), kWave,
         VFW_E_TYPE_NOT_ACCEPTED},
        {"PCM, neither file type", pcmType(), "{00000001-0000-0000-0000-000000000000}",
         VFW_E_TYPE_NOT_ACCEPTED},
        {"packets, neither file type", packetType(kel::dwaformat::kModeVariable, kVersion2),
         "{00000001-0000-0000-0000-000000000000}", VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new generator for each case keeps one format from carrying over to the next. The type
        // check needs no graph or connection.
        EXPECT_EQ(newGen(c.format)->CheckInputType(c.input), c.result);
    }
}

TEST(DwaGen, TheOutputNeedsADownstreamStream) {
    // The plain Chain is used because its capture sink is the downstream filter wanted here;
    // GenChain would attach the file writer, which the generator can connect to.
    Chain chain;
    auto source = ComPtr<FeedSource>::adopt(FeedSource::create(pcmType()));
    ComPtr<DwaGen> gen = newGen(kWave);
    chain.add(source.get());
    chain.add(gen.get());
    ASSERT_EQ(chain.graph->ConnectDirect(source->output(), gen->GetPin(0), nullptr), S_OK);
    EXPECT_EQ(chain.graph->ConnectDirect(gen->GetPin(1), chain.sink->GetPin(0), nullptr), VFW_E_NO_TRANSPORT);
    MediaType proposed;
    // The failed connection leaves the pin able to propose its type. It offers exactly one, whose
    // subtype follows the chosen format, so index 1 is already past the end.
    ASSERT_EQ(gen->GetPin(1)->GetMediaType(0, &proposed), S_OK);
    EXPECT_EQ(proposed.majortype, MEDIATYPE_Stream);
    EXPECT_EQ(proposed.subtype, MEDIASUBTYPE_WAVE);
    EXPECT_EQ(gen->GetPin(1)->GetMediaType(1, &proposed), VFW_S_NO_MORE_ITEMS);
}

TEST(DwaGen, WritesTheWaveFormatBlockAndPadsAnOddDataChunk) {
    struct Case {
        uint16_t bits;
        size_t bytes;
    };
    // One even and one odd data length. The odd one needs 8-bit samples, since 16-bit mono PCM
    // always has an even number of bytes.
    for (const Case c : {Case{16, 2000}, Case{8, 1001}}) {
        SCOPED_TRACE(c.bytes);
        const MediaType type = pcmType(8000, 1, c.bits);
        GenChain chain(type, newGen(kWave));
        ASSERT_EQ(chain.outputResult, S_OK);
        Bytes pcm(c.bytes);
        // The pattern ends the 1001-byte case on 89 (1000 * 7 + 1 modulo 256), so the zero pad
        // byte can't be mistaken for the last sample.
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7 + 1);
        const Bytes file = chain.write(pcm);
        // RIFF header 12, chunk header 8, format block 18, data chunk header 8: samples start at
        // 46. The 1001 bytes then give a file of 46 + 1001 + 1 = 1048.
        const size_t dataStart = 12 + 8 + 18 + 8;
        ASSERT_EQ(file.size(), dataStart + c.bytes + (c.bytes & 1));
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), Bytes({'R', 'I', 'F', 'F'}));
        // Unlike the data chunk's own size, the RIFF size counts the pad byte: 1040 for the odd
        // case, 2038 for the even one.
        EXPECT_EQ(at32(file, 4), file.size() - 8);
        EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 16),
                  Bytes({'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}));
        EXPECT_EQ(at32(file, 16), 18u);
        EXPECT_EQ(Bytes(file.begin() + 20, file.begin() + 38),
                  Bytes(type.format().begin(), type.format().end()));
        EXPECT_EQ(Bytes(file.begin() + 38, file.begin() + 42), Bytes({'d', 'a', 't', 'a'}));
        EXPECT_EQ(at32(file, 42), c.bytes);  // without the pad byte
        EXPECT_EQ(Bytes(file.begin() + dataStart, file.begin() + static_cast<long>(dataStart + c.bytes)),
                  pcm);
        if (c.bytes & 1) {
            EXPECT_EQ(file.back(), 0);
        }
        // sox reads the file as the input's format, length and samples.
        if (kel::testsupport::findProgram("sox").empty() || kel::testsupport::findProgram("soxi").empty())
            continue;
        const std::string soxi = kel::testsupport::findProgram("soxi");
        EXPECT_EQ(kel::testsupport::runTool({soxi, "-b", chain.file.string()}).output,
                  std::to_string(c.bits) + "\n");
        // Samples, not bytes: 2000 * 8 / 16 = 1000 for the first case and 1001 for the second.
        EXPECT_EQ(kel::testsupport::runTool({soxi, "-s", chain.file.string()}).output,
                  std::to_string(c.bytes * 8 / c.bits) + "\n");
        const auto raw = chain.dir.path() / "decoded.raw";
        ASSERT_EQ(kel::testsupport::runTool(
                      {kel::testsupport::findProgram("sox"), chain.file.string(), "-t", "raw", raw.string()})
                      .exitCode,
                  0);
        std::ifstream in(raw, std::ios::binary);
        EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), pcm);
    }
}

TEST(DwaGen, FormatIsLockedWhileTheInputIsConnected) {
    ComPtr<DwaGen> gen = newGen();
    kel::com::Bstr text;
    ASSERT_EQ(gen->get_Format(text.put()), S_OK);
    EXPECT_EQ(text.toUtf8(), kDwa);
    EXPECT_EQ(gen->get_Format(nullptr), E_POINTER);
    const kel::com::Bstr bad(kel::com::Bstr::fromUtf8("{not a guid}"));
    EXPECT_EQ(gen->put_Format(bad.get()), CO_E_CLASSSTRING);
    // Preset to a value other than the expected 0, so a getter that returned S_OK without writing
    // would be caught.
    kel::com::VARIANT_BOOL locked = -1;
    ASSERT_EQ(gen->get_Locked(&locked), S_OK);
    EXPECT_EQ(locked, 0);
    EXPECT_EQ(gen->get_Locked(nullptr), E_POINTER);

    GenChain chain(pcmType(), newGen(kWave));
    ASSERT_EQ(chain.inputResult, S_OK);
    const kel::com::Bstr dwa(kel::com::Bstr::fromUtf8(kDwa));
    // A valid format is refused here because of the connection alone; the read below confirms that
    // the old format stayed. Both `locked` and `text` still hold the first generator's answers, so
    // stale values would fail too.
    EXPECT_EQ(chain.gen->put_Format(dwa.get()), E_ACCESSDENIED);
    chain.gen->get_Locked(&locked);
    EXPECT_EQ(locked, 1);
    chain.gen->get_Format(text.put());
    EXPECT_EQ(text.toUtf8(), kWave);
}

// Packs the pairs into a property bag held by one reference, in the same way as newGen.
ComPtr<MemoryPropertyBag> bagOf(std::vector<std::pair<std::u16string, kel::com::ScopedVariant>> values) {
    auto* b = new MemoryPropertyBag();
    b->AddRef();
    auto bag = ComPtr<MemoryPropertyBag>::adopt(b);
    for (auto& [name, value] : values) bag->Write(name.c_str(), value.get());
    return bag;
}

TEST(DwaGen, PropertyBagValuesAreCheckedByType) {
    using kel::com::ScopedVariant;
    struct Case {
        const char* name;
        std::u16string key;
        ScopedVariant value;
        HRESULT result;
    };
    const Bytes labelBytes(60, 'x');
    // The variant's type decides, not its value: 0x12AB passes as VT_UI2 and fails as VT_I4. A key
    // the generator doesn't know is passed over, whatever its type. The array isn't const because
    // the loop moves each value out.
    Case cases[] = {
        {"label as text", u"LABL", ScopedVariant::utf8("hello"), S_OK},
        {"label as bytes", u"LABL", ScopedVariant::bytes(labelBytes), S_OK},
        {"label as a number", u"LABL", ScopedVariant::i4(3), E_INVALIDARG},
        {"word as VT_UI2", u"CNFG", ScopedVariant::ui2(0x12AB), S_OK},
        {"word as VT_I4", u"CNFG", ScopedVariant::i4(0x12AB), E_INVALIDARG},
        {"text as text", u"TEXT", ScopedVariant::utf8("words"), S_OK},
        {"text as a number", u"TEXT", ScopedVariant::ui2(1), E_INVALIDARG},
        {"an unknown key only", u"NAME", ScopedVariant::i4(1), S_OK},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::u16string, ScopedVariant>> values;
        values.emplace_back(c.key, std::move(c.value));
        // The temporary bag lives until the end of this whole expression, so the raw pointer stays
        // valid throughout Load.
        EXPECT_EQ(newGen()->Load(bagOf(std::move(values)).get()), c.result);
    }
    ComPtr<DwaGen> gen = newGen();
    EXPECT_EQ(gen->Load(nullptr), E_POINTER);
    EXPECT_EQ(gen->Save(nullptr, 0, 0), E_POINTER);
    EXPECT_EQ(gen->InitNew(), S_OK);
    CLSID clsid{};
    EXPECT_EQ(gen->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, kel::dwafilters::CLSID_DwaGen);
}

TEST(DwaGen, LoadedLabelWordAndTextFollowThePacketsInsideTheRiffForm) {
    using kel::com::ScopedVariant;
    const Bytes packets = hundredPackets();
    std::vector<std::pair<std::u16string, ScopedVariant>> values;
    values.emplace_back(u"LABL", ScopedVariant::utf8("A label"));
    values.emplace_back(u"CNFG", ScopedVariant::ui2(0x12AB));
    values.emplace_back(u"TEXT", ScopedVariant::utf8("Spoken words"));
    ComPtr<DwaGen> gen = newGen();
    ASSERT_EQ(gen->Load(bagOf(std::move(values)).get()), S_OK);
    GenChain chain(packetType(kel::dwaformat::kModeVariable, kVersion2), gen);
    ASSERT_EQ(chain.outputResult, S_OK);
    const Bytes file = chain.write(packets);
    const Bytes plain = dwaFile(packets, kel::dwaformat::kCodecVocxVexlon, kel::dwaformat::kModeVariable);
    // This has to hold before the range comparison below, which reads the file up to the plain
    // file's length.
    ASSERT_GT(file.size(), plain.size());
    EXPECT_EQ(at32(file, 4), file.size() - 8);
    // Bytes 0 to 7 are left out since the RIFF size differs: the added chunks count towards it.
    // All the rest of the plain file must reappear unchanged, which puts the new chunks after the
    // packets.
    EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + static_cast<long>(plain.size())),
              Bytes(plain.begin() + 8, plain.end()));
    kel::dwaformat::MemoryRiffStream s(file);
    // Reading back with the file layer checks the chunks' layout independently of the generator.
    const kel::dwaformat::DwaFileInfo info = kel::dwaformat::readDwaFile(s);
    EXPECT_EQ(info.label, "A label");
    EXPECT_TRUE(info.hasConfig);
    EXPECT_EQ(info.config, 0x12AB);
    EXPECT_EQ(info.text, "Spoken words");
    EXPECT_EQ(info.packets.size(), 100u);
}

TEST(DwaGen, AFailedDeliveryFailsTheSampleAndNothingIsWrittenAfterIt) {
    GenChain chain(packetType(kel::dwaformat::kModeVariable, kVersion2), newGen());
    ASSERT_EQ(chain.outputResult, S_OK);
    ASSERT_EQ(chain.run(), S_OK);
    const Bytes packets = hundredPackets();
    // Ten whole full-rate packets of 35 bytes, which are the 350 bytes and the count of 10
    // expected in the finished header.
    ASSERT_EQ(chain.source->push(Bytes(packets.begin(), packets.begin() + 350), nullptr), S_OK);
    // The writer stops on its own: it refuses what comes next.
    chain.writer->Stop();
    EXPECT_TRUE(FAILED(chain.source->push(Bytes(packets.begin() + 350, packets.end()), nullptr)));
    // After the failure a further sample gets S_FALSE, a quiet refusal, and not a second error. It
    // is one complete packet, so the refusal can't come from a partial one.
    EXPECT_EQ(chain.source->push(Bytes(packets.begin(), packets.begin() + 35), nullptr), S_FALSE);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    int aborts = 0;
    // A zero timeout drains the events already queued without waiting. Every event's parameters
    // are freed, counted or not. Exactly one abort is expected although two samples were turned
    // away.
    while (chain.graph->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        if (code == EC_ERRORABORT) ++aborts;
        chain.graph->FreeEventParams(code, p1, p2);
    }
    EXPECT_EQ(aborts, 1);
    chain.graph->Stop();
    const Bytes file = chain.fileBytes();
    // The file ends with the bytes that reached it and says so.
    ASSERT_EQ(file.size(), 194u + 350u);
    EXPECT_EQ(at32(file, 190), 350u);
    EXPECT_EQ(at32(file, 182), 10u);
}

TEST(DwaGenPropPage, SelectsTheFormatDisablesTheListWhileLockedAndApplies) {
    struct Case {
        const char* format;
        int selection;
    };
    // The selection is the list index, 0 for WAV and 1 for Dwa, with -1 when the generator's
    // format is neither.
    for (const Case c : {Case{kWave, 0}, Case{kDwa, 1}, Case{"{00000001-0000-0000-0000-000000000000}", -1}}) {
        SCOPED_TRACE(c.format);
        ComPtr<DwaGen> gen = newGen(c.format);
        auto* page = new kel::dwafilters::DwaGenPropPage();
        page->AddRef();
        auto* site = new CountingSite();
        site->AddRef();
        page->SetPageSite(site);
        // Going through IBaseFilter names one path to IUnknown, which a class that inherits
        // several COM interfaces would otherwise leave ambiguous.
        kel::com::IUnknown* object = static_cast<IBaseFilter*>(gen.get());
        ASSERT_EQ(page->SetObjects(1, &object), S_OK);
        ASSERT_EQ(page->Activate(), S_OK);
        ASSERT_EQ(page->formatLines().size(), 2u);
        EXPECT_EQ(page->formatLines()[0], "WAV (Microsoft Waveform)");
        EXPECT_EQ(page->formatSelection(), c.selection);
        EXPECT_TRUE(page->listEnabled());
        // Loading the generator's format into the list must not count as an edit; only the
        // selection made next may mark a change.
        EXPECT_EQ(page->IsPageDirty(), S_FALSE);
        // Picks a row other than the current one: 0 goes to 1, while 1 and -1 both go to 0. After
        // Apply the generator must therefore hold kDwa in the first case and kWave in the others.
        page->selectFormat(c.selection == 0 ? 1 : 0);
        EXPECT_FALSE(site->changes.empty());
        ASSERT_EQ(page->Apply(), S_OK);
        kel::com::Bstr text;
        gen->get_Format(text.put());
        EXPECT_EQ(text.toUtf8(), c.selection == 0 ? kDwa : kWave);
        // The page lets go of the generator first, then the page's reference is dropped, and the
        // site goes last so that it outlives the page's use of it.
        page->SetObjects(0, nullptr);
        page->Release();
        site->Release();
    }

    // Here the connected input locks the format, so the list must come up disabled as soon as the
    // page is activated. No page site is set for this part.
    GenChain chain(pcmType(), newGen(kWave));
    ASSERT_EQ(chain.inputResult, S_OK);
    auto* page = new kel::dwafilters::DwaGenPropPage();
    page->AddRef();
    kel::com::IUnknown* object = static_cast<IBaseFilter*>(chain.gen.get());
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);
    ASSERT_EQ(page->Activate(), S_OK);
    EXPECT_FALSE(page->listEnabled());
    page->SetObjects(0, nullptr);
    page->Release();
}

}  // namespace
}  // namespace dwatest
