// Speech written to Dwa files by a whole graph: espeak-ng speech in a WAV file through the file
// source, the WAVE parser, the codec filter encoding in each mode a Dwa file holds, the generator
// and the file writer, with and without label, word and text. Our parser reads the file back
// packet for packet with its metadata; its public copy is what ffprobe counts and ffmpeg decodes
// (every file's copy in one ffmpeg run).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "DwaCodec.h"
#include "DwaFixtures.h"
#include "DwaGen.h"
#include "DwaParser.h"
#include "DwaParserPins.h"
#include "DwaStreamLayout.h"
#include "SpeechFile.h"
#include "SpokenSpeech.h"
#include "base/TextConversion.h"
#include "com/Bstr.h"
#include "com/ScopedVariant.h"
#include "graph/MemoryPropertyBag.h"
#include "graph/filters/FileSource.h"
#include "graph/filters/FileWriter.h"
#include "graph/filters/WaveParser.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

namespace dwatest {
namespace {

namespace fs = std::filesystem;
using namespace kel::base;
using namespace kel::graph;
using kel::com::ScopedVariant;

// The whole file is read through the stream buffer, with no text translation. A file that can't be
// opened gives an empty result rather than an error, which the size check in forEachFile then
// reports.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes as a little-endian number, so 40 1F 00 00 gives 0x1F40, or 8000. The top byte
// is cast before its shift because a byte of 0x80 or more would reach the sign bit of an int.
// There is no bounds check: the caller must know that at + 4 bytes exist.
uint32_t at32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// What a case hands to the generator through a property bag, and what readBack must then find in
// the file. The number comes back as hexadecimal text, not as a number.
struct Metadata {
    std::string label;
    uint16_t config = 0;
    std::string text;
};

// file source -> WAVE parser -> codec filter -> generator -> file writer, run without a clock to
// its end; the graph's result.
HRESULT writeSpeech(const fs::path& wav, const FileMode& mode, const Metadata* metadata,
                    const fs::path& out) {
    // The AddRef makes the reference that adopt takes over, so the smart pointer's release is the
    // one that balances it. Objects from a create() function are adopted directly.
    auto* g = new FilterGraph();
    g->AddRef();
    auto graph = ComPtr<FilterGraph>::adopt(g);
    auto source = ComPtr<filters::FileSource>::adopt(filters::FileSource::create());
    auto parser = ComPtr<filters::WaveParser>::adopt(filters::WaveParser::create());
    auto* c = new kel::dwafilters::DwaCodec();
    c->AddRef();
    auto codec = ComPtr<kel::dwafilters::DwaCodec>::adopt(c);
    auto* d = new kel::dwafilters::DwaGen();
    d->AddRef();
    auto gen = ComPtr<kel::dwafilters::DwaGen>::adopt(d);
    auto writer = ComPtr<filters::FileWriter>::adopt(filters::FileWriter::create());

    const MediaType wave(MEDIATYPE_Stream, MEDIASUBTYPE_WAVE);
    if (HRESULT hr = source->Load(wav.u16string().c_str(), &wave); FAILED(hr)) return hr;
    // The codec takes its two settings as GUID text. They are put before any pin is connected, so
    // the connections are made with the wanted codec and mode in place.
    const kel::com::Bstr codecText(utf8ToUtf16(formatGuid(mode.codec)));
    const kel::com::Bstr modeText(utf8ToUtf16(formatGuid(mode.mode)));
    codec->put_Codec(codecText.get());
    codec->put_RateSet(modeText.get());
    // With null metadata the generator's Load isn't called at all, so the plain case tests a
    // generator that was given nothing, not one given empty strings.
    if (metadata != nullptr) {
        auto* b = new MemoryPropertyBag();
        b->AddRef();
        auto bag = ComPtr<MemoryPropertyBag>::adopt(b);
        ScopedVariant label = ScopedVariant::utf8(metadata->label);
        ScopedVariant config = ScopedVariant::ui2(metadata->config);
        ScopedVariant text = ScopedVariant::utf8(metadata->text);
        bag->Write(u"LABL", label.get());
        bag->Write(u"CNFG", config.get());
        bag->Write(u"TEXT", text.get());
        if (HRESULT hr = gen->Load(bag.get()); FAILED(hr)) return hr;
    }
    writer->SetFileName(out.u16string().c_str(), nullptr);

    // Plain pointers, kept alive by the smart pointers above. The same list puts the filters into
    // the graph and takes them out again.
    const std::vector<IBaseFilter*> chain = {source.get(), parser.get(), codec.get(), gen.get(),
                                             writer.get()};
    for (IBaseFilter* f : chain) graph->AddFilter(f, nullptr);
    // Each connection is tried only if the one before it succeeded, so the first failure stays in
    // hr and skips both the run and the wait below. ConnectDirect puts no other filter in between.
    // Pin 0 is the input and pin 1 the output of each middle filter.
    HRESULT hr = graph->ConnectDirect(source->output(), parser->GetPin(0), nullptr);
    if (SUCCEEDED(hr)) hr = graph->ConnectDirect(parser->GetPin(1), codec->GetPin(0), nullptr);
    if (SUCCEEDED(hr)) hr = graph->ConnectDirect(codec->GetPin(1), gen->GetPin(0), nullptr);
    if (SUCCEEDED(hr)) hr = graph->ConnectDirect(gen->GetPin(1), writer->input(), nullptr);
    if (SUCCEEDED(hr)) {
        // Without a clock nothing waits for presentation times, so the speech goes through as fast
        // as the filters can work.
        graph->SetSyncSource(nullptr);
        hr = graph->Run();
    }
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // The 20 seconds bound the wait for each single event, not for the whole run. Events other
    // than completion and the aborts are freed and passed over. An abort that carries a failure
    // code puts it into hr, which ends the loop.
    while (SUCCEEDED(hr) && graph->GetEvent(&code, &p1, &p2, 20000) == S_OK) {
        graph->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE) break;
        if (code == EC_ERRORABORT || code == EC_USERABORT) hr = static_cast<HRESULT>(p1);
    }
    // A wait that timed out leaves hr a success though completion never came, so it is turned into
    // a failure here.
    if (SUCCEEDED(hr) && code != EC_COMPLETE) hr = E_FAIL;
    // A failed connection or run also comes through here, so the filters are stopped and removed
    // in those cases too. The two early returns above happen before AddFilter and have nothing to
    // undo.
    graph->Stop();
    for (IBaseFilter* f : chain) graph->RemoveFilter(f);
    return hr;
}

// What our parser reads of a file: its packets and its label, word and text.
struct ReadBack {
    // Both results start as failures, so a step that was never reached can't pass for a success.
    HRESULT connected = E_FAIL;
    std::vector<Bytes> packets;
    HRESULT titleResult = E_FAIL;
    std::string title, moreInfo, description;
};

// The graph is only connected here, never run: connecting is enough for the parser to lay out the
// packets. Their bytes are then cut from the caller's own buffer at the positions the parser
// found, so a wrong position or length shows up as wrong bytes.
ReadBack readBack(const Bytes& file) {
    ReadBack r;
    auto* g = new FilterGraph();
    g->AddRef();
    auto graph = ComPtr<FilterGraph>::adopt(g);
    auto source = ComPtr<testkit::ByteStreamSource>::adopt(testkit::ByteStreamSource::create());
    source->setBuffer(file, kel::dwafilters::MEDIASUBTYPE_DwaFile);
    auto* p = new kel::dwafilters::DwaParser();
    p->AddRef();
    auto parser = ComPtr<kel::dwafilters::DwaParser>::adopt(p);
    graph->AddFilter(source.get(), nullptr);
    graph->AddFilter(parser.get(), nullptr);
    r.connected = graph->ConnectDirect(source->output(), parser->GetPin(0), nullptr);
    if (r.connected == S_OK) {
        for (const auto& packet : parser->outputPin()->layout().packets)
            r.packets.emplace_back(file.begin() + static_cast<long>(packet.position),
                                   file.begin() + static_cast<long>(packet.position + packet.length));
        ComPtr<IAMMediaContent> content;
        if (ComPtr<IBaseFilter>(parser.get()).queryInterface(content) == S_OK) {
            kel::com::Bstr title, info, description;
            // The title's result is kept because the test tells a file without a label,
            // VFW_E_NOT_FOUND, from one whose label is merely empty.
            r.titleResult = content->get_Title(title.put());
            content->get_MoreInfoText(info.put());
            content->get_Description(description.put());
            r.title = title.toUtf8();
            r.moreInfo = info.toUtf8();
            r.description = description.toUtf8();
        }
    }
    graph->RemoveFilter(parser.get());
    graph->RemoveFilter(source.get());
    return r;
}

// The encoder's packets one by one, measured by the codec.
std::vector<Bytes> splitPackets(const Bytes& data, const FileMode& mode) {
    // A plain pointer that must be released by hand, which is why the loop below leaves with break
    // and not with return.
    auto* codec = kel::dwaformat::createCodec<kel::dwaformat::IPacketCodec>(mode.codec);
    codec->setMode(mode.mode, 0);
    std::vector<Bytes> packets;
    for (size_t at = 0; at < data.size();) {
        size_t leftover = 0;
        // One packet at a time: the bytes it takes are what is not left over.
        if (codec->countPackets(data.data() + at, data.size() - at, &leftover, 1) != 1) break;
        // With 100 bytes remaining and 62 left over, the packet is 38 bytes long and the next one
        // starts 38 bytes on. Bytes at the end that don't measure as a packet stop the loop and
        // are left out.
        const size_t length = data.size() - at - leftover;
        packets.emplace_back(data.begin() + static_cast<long>(at),
                             data.begin() + static_cast<long>(at + length));
        at += length;
    }
    codec->release();
    return packets;
}

// Each test gets its own wave file of the speech from SetUp, then has forEachFile run the graph
// over it once for every mode and metadata choice.
class SpeechToFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_speech = spokenSentences(fs::path(KEL_BINARY_DIR) / "test-output" / "dwafilters" / "speech");
        if (m_speech.empty()) GTEST_SKIP() << "espeak-ng or sox missing; run scripts/setup";
        // Cuts the speech to whole frames of 160 samples, 20 ms at 8 kHz: 16,100 samples become
        // 16,000. No partly filled frame is then left at the end to make packet counts ambiguous.
        m_speech.resize(m_speech.size() / 160 * 160);
        ASSERT_TRUE(kel::testsupport::writeWaveFile(m_wav, kel::testsupport::pcmWave(m_speech, 8000)));
    }

    // The graph's file in each mode, without and with label, word and text (an odd-length text,
    // which the RIFF form pads).
    void forEachFile(const std::function<void(const FileMode&, const Metadata*, const Bytes&)>& check) {
        const Metadata metadata{"Spoken sentences", 0x12AB, "The words of it"};
        for (const FileMode& m : dwaFileModes()) {
            // The cast gives both list entries one type; a bare nullptr beside a pointer would not
            // let the loop's list be deduced.
            for (const Metadata* given : {static_cast<const Metadata*>(nullptr), &metadata}) {
                SCOPED_TRACE(m.name + (given != nullptr ? ", with label, word and text" : ""));
                // Every case writes to this same path, so the check is handed the bytes read from
                // it and must not rely on the file itself staying as it was.
                const fs::path out = m_dir.path() / "speech.dwa";
                const HRESULT written = writeSpeech(m_wav, m, given, out);
                EXPECT_EQ(written, S_OK);
                const Bytes file = readFile(out);
                EXPECT_GT(file.size(), 194u);
                // The expectations above report a failure but let the other cases go on. This
                // condition keeps the check from reading header fields, the last of them at offset
                // 182, out of a file too short to have them.
                if (written == S_OK && file.size() > 194) check(m, given, file);
            }
        }
    }

    std::vector<int16_t> m_speech;
    // Must be declared before m_wav, whose initializer takes its path from this directory.
    kel::testsupport::ScratchDir m_dir{"dwafilters-speech-to-file"};
    fs::path m_wav = m_dir.path() / "speech.wav";
};

TEST_F(SpeechToFile, TheGraphsFileHoldsTheEncodersPacketsAndWhatTheGeneratorLoaded) {
    // A failed ASSERT inside the lambda leaves only the lambda, so the remaining modes are still
    // tried.
    forEachFile([&](const FileMode& m, const Metadata* given, const Bytes& file) {
        const Bytes encoded = referenceEncode(toBytes(m_speech), m.mode, m.codec);
        const std::vector<Bytes> packets = splitPackets(encoded, m);
        ASSERT_FALSE(packets.empty());
        // The RIFF size leaves out the form's own tag and the size field, 8 bytes together: a file
        // of 1,000 bytes states 992.
        EXPECT_EQ(at32(file, 4), file.size() - 8);
        EXPECT_EQ(at32(file, 182), packets.size());  // 'vrat'
        // Without metadata the whole file can be compared byte for byte with one built straight
        // from the encoded data. With metadata, the fields above and the reading back below do the
        // checking.
        if (given == nullptr) {
            EXPECT_EQ(file, dwaFile(encoded, m.codec, m.mode));
        }

        const ReadBack back = readBack(file);
        ASSERT_EQ(back.connected, S_OK);
        EXPECT_EQ(back.packets, packets);
        EXPECT_EQ(back.titleResult, given != nullptr ? S_OK : VFW_E_NOT_FOUND);
        EXPECT_EQ(back.title, given != nullptr ? given->label : "");
        EXPECT_EQ(back.moreInfo, given != nullptr ? "CNFG: 12AB" : "");
        EXPECT_EQ(back.description, given != nullptr ? given->text : "");
    });
}

TEST_F(SpeechToFile, FfprobeCountsThePacketsOfThePublicCopyAndFfmpegDecodesAFrameEach) {
    for (const char* tool : {"ffmpeg", "ffprobe"})
        if (kel::testsupport::findProgram(tool).empty())
            GTEST_SKIP() << tool << " missing; run scripts/setup";
    // Each file's public copy, the packets its file says it holds and what the case is.
    struct PublicCopy {
        fs::path path;
        uint32_t count;
        std::string name;
    };
    std::vector<PublicCopy> copies;
    // The file is taken by value here because its form type is overwritten below.
    forEachFile([&](const FileMode& m, const Metadata* given, Bytes file) {
        const uint32_t count = at32(file, 182);
        // At 160 samples a packet, more than 100 packets means over two seconds of speech, so a
        // nearly empty file can't satisfy the counts that follow.
        ASSERT_GT(count, 100u);
        // The public copy: the same bytes but the form type.
        std::copy(kPublicFormType.begin(), kPublicFormType.end(), file.begin() + 8);
        // Numbered by the copies kept so far, so a file's number is also its index in the list and
        // later its input number for ffmpeg.
        const fs::path pub = m_dir.path() / ("public" + std::to_string(copies.size()) + ".bin");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before ffprobe opens it.
        std::ofstream(pub, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

        const auto probe = kel::testsupport::runTool(
            {kel::testsupport::findProgram("ffprobe"), "-v", "error", "-count_packets", "-show_entries",
             "stream=codec_name,nb_read_packets", "-of", "csv=p=0", pub.string()});
        ASSERT_EQ(probe.exitCode, 0) << probe.errors;
        EXPECT_EQ(probe.output, kOutsideCodecName + "," + std::to_string(count) + "\n");
        copies.push_back({pub, count, m.name + (given != nullptr ? ", with label, word and text" : "")});
    });

    // ffmpeg decodes every public copy in one run, an input and an output for each.
    std::vector<std::string> argv{kel::testsupport::findProgram("ffmpeg"), "-nostdin", "-v", "error", "-y"};
    // All inputs go before the first output, since ffmpeg numbers them in order and each "-map
    // k:a" below picks the audio of input k.
    for (const PublicCopy& copy : copies) argv.insert(argv.end(), {"-i", copy.path.string()});
    const auto raw = [&](std::size_t k) { return m_dir.path() / ("ffmpeg" + std::to_string(k) + ".raw"); };
    for (std::size_t k = 0; k < copies.size(); ++k)
        argv.insert(argv.end(), {"-map", std::to_string(k) + ":a", "-f", "s16le", "-ac", "1", "-ar", "8000",
                                 raw(k).string()});
    // If every case had failed earlier, ffmpeg would be started with nothing to decode.
    ASSERT_FALSE(copies.empty());
    const auto decoded = kel::testsupport::runTool(argv);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
    // Each packet must decode to 160 samples: 150 packets give 24,000, or three seconds. The count
    // is widened first so that the product is computed as size_t.
    for (std::size_t k = 0; k < copies.size(); ++k)
        EXPECT_EQ(kel::testsupport::readRawSamples(raw(k)).size(), size_t{copies[k].count} * 160)
            << copies[k].name;
}

}  // namespace
}  // namespace dwatest
