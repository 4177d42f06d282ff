// The parser handed the model of its bytes (IKELParsedContent) in place of its own parse:
// what it delivers is the same either way, and a model is taken only for its own bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ParserHarness.h"
#include "RecordingCallback.h"
#include "base/TextConversion.h"
#include "com/Bstr.h"
#include "graph/Guids.h"
#include "graph/testkit/CaptureSink.h"
#include "kelfilters/KelParsedContent.h"
#include "kelmodel/KelFile.h"

namespace keltest {
namespace {

using namespace kel::base;
using namespace kel::filters;
using kel::graph::MediaType;
using kel::graph::testkit::CaptureSink;
using kel::graph::testkit::Record;

std::vector<std::uint8_t> example(const char* name) {
    std::ifstream in(std::filesystem::path(KEL_EXAMPLES_DIR) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<kel::model::KelFile> parsed(const std::vector<std::uint8_t>& bytes, bool withTimes) {
    auto file = std::make_unique<kel::model::KelFile>();
    file->parse(kel::model::KelByteSpan(bytes.data(), bytes.size()));
    if (withTimes) kel::model::KelFile::computeEventTimes(file->tracks);
    return file;
}

// Loads the harness's bytes again, handing file over first when there is one (timesSet as
// the caller tells it).
HRESULT reload(ParserHarness& harness, const std::vector<std::uint8_t>& bytes,
               std::unique_ptr<kel::model::KelFile> file = nullptr,
               const std::vector<std::uint8_t>* madeOf = nullptr, bool timesSet = false) {
    harness.graph->Disconnect(harness.source->output());
    harness.graph->Disconnect(harness.parser->GetPin(0));
    harness.source->setBuffer(bytes, MEDIASUBTYPE_KelFile);
    if (file) {
        ComPtr<IKELParsedContent> content;
        EXPECT_EQ(harness.parser.queryInterface(content), S_OK);
        EXPECT_EQ(content->setParsedContent(std::move(file), madeOf != nullptr ? *madeOf : bytes, timesSet),
                  S_OK);
    }
    return harness.graph->ConnectDirect(harness.source->output(), harness.parser->GetPin(0), nullptr);
}

// Everything the parser tells and delivers for the bytes it has loaded.
struct Delivered {
    HRESULT loaded = E_FAIL;
    std::vector<int> kinds;
    std::vector<std::u16string> texts;
    LONG width = 0, height = 0;
    LONGLONG duration = 0;
    // Per streaming pin: its kind and format, then each sample's times, flags and bytes.
    std::vector<std::string> streams;
};

Delivered deliveredBy(ParserHarness& harness, HRESULT loaded) {
    Delivered out;
    out.loaded = loaded;
    if (FAILED(loaded)) return out;
    out.kinds = harness.kinds();
    CKELFileParser& parser = *harness.parser;
    for (auto getter : {&CKELFileParser::getContentTitle, &CKELFileParser::getContentAuthor,
                        &CKELFileParser::getContentCopyright, &CKELFileParser::getSynthName}) {
        BSTR text = nullptr;
        (parser.*getter)(&text);
        out.texts.emplace_back(text != nullptr ? kel::com::bstrView(text) : std::u16string_view());
        kel::com::SysFreeString(text);
    }
    parser.getScreenDimensions(&out.width, &out.height);
    parser.GetDuration(&out.duration);

    // Every pin but the mixers' streams into a sink of its own, run to the ends.
    parser.CreateVisualPins();
    parser.CreateWavePins();
    std::vector<std::pair<CKELStreamPin*, ComPtr<CaptureSink>>> sinks;
    for (CKELStreamPin* pin : harness.pins()) {
        if (pin->kind() == KEL_PIN_VIDEO_MIXER || pin->kind() == KEL_PIN_AUDIO_MIXER) continue;
        auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create(CaptureSink::Keep::Bytes, MediaType()));
        const std::u16string name = u"Sink " + kel::base::utf8ToUtf16(std::to_string(sinks.size()));
        EXPECT_EQ(harness.graph->AddFilter(sink.get(), name.c_str()), S_OK);
        EXPECT_EQ(harness.graph->ConnectDirect(pin, sink->input(), nullptr), S_OK) << pin->kind();
        sinks.emplace_back(pin, sink);
    }
    harness.graph->SetSyncSource(nullptr);
    EXPECT_EQ(harness.graph->Run(), S_OK);
    for (auto& [pin, sink] : sinks) {
        EXPECT_TRUE(sink->waitUntil([](const CaptureSink& s) {
            for (Record r : s.records())
                if (r == Record::EndOfStream) return true;
            return false;
        })) << pin->kind();
        std::string stream = std::to_string(pin->kind()) + ":";
        if (pin->hasType()) {
            const auto block = pin->mediaType().format();
            stream.append(block.begin(), block.end());
        }
        for (const auto& sample : sink->samples()) {
            stream += "|" + std::to_string(sample.start) + "," + std::to_string(sample.stop) + "," +
                      std::to_string(sample.flags) + ",";
            stream.append(sample.bytes.begin(), sample.bytes.end());
        }
        out.streams.push_back(std::move(stream));
    }
    harness.graph->Stop();
    return out;
}

TEST(ParserParsedContent, AHandedModelDeliversWhatTheParserDeliversOfItsOwnParse) {
    // Synth notes, pictures, text, LED and vibration, wave packets, ADPCM packets the parser
    // re-blocks; models with and without their event times set (and told so: the parser then
    // takes the times as they are).
    for (const char* name : {"song.jiv", "pictures.jiv", "text.jiv", "lights-and-vibration.jiv",
                             "tune-with-waves.jiv", "wave-adpcm.jiv"}) {
        for (const bool withTimes : {false, true}) {
            SCOPED_TRACE(std::string(name) + (withTimes ? ", times set" : ""));
            const auto bytes = example(name);
            RecordingCallback callback;
            ParserHarness own(bytes, &callback);
            const Delivered parsedHere = deliveredBy(own, reload(own, bytes));
            ParserHarness handed(bytes, &callback);
            const Delivered fromModel =
                deliveredBy(handed, reload(handed, bytes, parsed(bytes, withTimes), nullptr, withTimes));
            ASSERT_EQ(parsedHere.loaded, S_OK);
            EXPECT_FALSE(parsedHere.streams.empty());
            EXPECT_EQ(fromModel.loaded, S_OK);
            EXPECT_EQ(parsedHere.kinds, fromModel.kinds);
            EXPECT_EQ(parsedHere.texts, fromModel.texts);
            EXPECT_EQ(parsedHere.width, fromModel.width);
            EXPECT_EQ(parsedHere.height, fromModel.height);
            EXPECT_EQ(parsedHere.duration, fromModel.duration);
            ASSERT_EQ(parsedHere.streams.size(), fromModel.streams.size());
            for (std::size_t i = 0; i < parsedHere.streams.size(); ++i)
                EXPECT_TRUE(parsedHere.streams[i] == fromModel.streams[i]) << "stream " << i;
        }
    }
}

TEST(ParserParsedContent, AModelIsTakenOnlyForItsOwnBytesAndOnlyOnce) {
    const auto song = example("song.jiv");
    const auto text = example("text.jiv");
    auto titleOf = [](ParserHarness& harness) {
        BSTR title = nullptr;
        harness.parser->getContentTitle(&title);
        std::u16string out(title != nullptr ? kel::com::bstrView(title) : std::u16string_view());
        kel::com::SysFreeString(title);
        return out;
    };
    ParserHarness harness(song);
    ASSERT_EQ(harness.loaded, S_OK);
    const std::u16string songTitle = titleOf(harness);
    ASSERT_EQ(reload(harness, text), S_OK);
    const std::u16string textTitle = titleOf(harness);
    ASSERT_NE(songTitle, textTitle);

    // Declared as the song's bytes, the text file's model is what the song's load shows:
    // the bytes were not parsed.
    ASSERT_EQ(reload(harness, song, parsed(text, false), &song), S_OK);
    EXPECT_EQ(titleOf(harness), textTitle);
    // Taken once: the next load parses.
    ASSERT_EQ(reload(harness, song), S_OK);
    EXPECT_EQ(titleOf(harness), songTitle);
    // A model of other bytes is dropped and the load parses its own.
    ASSERT_EQ(reload(harness, song, parsed(text, false), &text), S_OK);
    EXPECT_EQ(titleOf(harness), songTitle);
    // Nor does it outlive a load of bytes the parser refuses.
    const std::vector<std::uint8_t> foreign = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    EXPECT_NE(reload(harness, foreign, parsed(text, false), &song), S_OK);
    ASSERT_EQ(reload(harness, song), S_OK);
    EXPECT_EQ(titleOf(harness), songTitle);

    ComPtr<IKELParsedContent> content;
    ASSERT_EQ(harness.parser.queryInterface(content), S_OK);
    EXPECT_EQ(content->setParsedContent(nullptr, song, false), E_POINTER);
}

}  // namespace
}  // namespace keltest
