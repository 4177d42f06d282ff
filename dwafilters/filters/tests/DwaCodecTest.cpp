// The codec filter: which inputs it takes and what it proposes, encoding and decoding against the
// codec object's own conversion with samples cut anywhere, restarts at gaps, the end of an encoded
// stream, processing errors, its settings, the enumerators and the settings page.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DwaCodec.h"
#include "DwaCodecPropPage.h"
#include "DwaFixtures.h"
#include "base/LogSink.h"
#include "com/Bstr.h"
#include "com/TaskMemory.h"
#include "dwaformat/CodecTable.h"
#include "graph/MediaSample.h"

namespace dwatest {
namespace {

using namespace kel::base;
using namespace kel::graph;
using kel::dwafilters::DwaCodec;

// The reference taken by AddRef is the one that adopt takes over, so the returned pointer is the
// sole owner.
ComPtr<DwaCodec> newCodec() {
    auto* c = new DwaCodec();
    c->AddRef();
    return ComPtr<DwaCodec>::adopt(c);
}

// Source, codec and capture sink in one graph, connected in the constructor. `configure` runs
// before the pins are connected, because the codec refuses changes to its codec, rate set and mode
// afterwards.
struct CodecChain : Chain {
    ComPtr<FeedSource> source;
    ComPtr<DwaCodec> codec = newCodec();
    // Both results start as failures, and the output is connected only after the input was. A test
    // that asserts outputResult alone therefore covers both connections.
    HRESULT inputResult = E_FAIL;
    HRESULT outputResult = E_FAIL;

    explicit CodecChain(const MediaType& input, const std::function<void(DwaCodec&)>& configure = {}) {
        source = ComPtr<FeedSource>::adopt(FeedSource::create(input));
        if (configure) configure(*codec);
        add(source.get());
        add(codec.get());
        inputResult = graph->ConnectDirect(source->output(), codec->GetPin(0), nullptr);
        if (inputResult == S_OK)
            outputResult = graph->ConnectDirect(codec->GetPin(1), sink->GetPin(0), nullptr);
    }
};

// 8 kHz speech-like PCM: two tones with a slow swell.
Bytes tonePcm(int samples) {
    Bytes pcm(static_cast<size_t>(samples) * 2);
    for (int n = 0; n < samples; ++n) {
        // The swell factor stays between 0.2 and 1.0, so the sum stays within 8,000 either way and
        // the cast to 16 bits cannot overflow.
        const double v =
            6000 * std::sin(n * 0.11) * (0.6 + 0.4 * std::sin(n * 0.003)) + 2000 * std::sin(n * 0.37);
        const auto s = static_cast<int16_t>(v);
        // Low byte first, as PCM wants it: -2 is stored as FE FF. The unsigned cast keeps the
        // shift free of sign bits.
        pcm[2 * n] = static_cast<uint8_t>(s);
        pcm[2 * n + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
    }
    return pcm;
}

// `to` may lie past the end, which lets callers step by a fixed cut: with 100 bytes cut every 35,
// the last piece asks for 70 to 105 and gets 70 to 100. `from` must not exceed the size.
Bytes slice(const Bytes& b, size_t from, size_t to) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(std::min(to, b.size())));
}

// CheckInputType is more than a question here: accepting a type also sets the direction that
// encoding(), GetMediaType and CheckTransform then go by. That is why each case gets a fresh codec
// and the calls keep this order.
TEST(DwaCodec, InputTypesDecideTheDirectionAndTheProposal) {
    struct Case {
        const char* name;
        MediaType input;
        HRESULT result;
        bool encoding;
    };
    // The refused PCM cases each change one property of the accepted one, so a failure points at
    // the check for that property.
    const Case cases[] = {
        {"8 kHz 16-bit mono PCM", pcmType(), S_OK, true},
        {"22,050 Hz", pcmType(22050), VFW_E_TYPE_NOT_ACCEPTED, false},
        {"stereo", pcmType(8000, 2), VFW_E_TYPE_NOT_ACCEPTED, false},
        {"8-bit", pcmType(8000, 1, 8), VFW_E_TYPE_NOT_ACCEPTED, false},
        {"fixed full-rate packets", packetType(kel::dwaformat::kModeFixedFull), S_OK, false},
        {"a 4-byte packet format", packetType(kel::dwaformat::kModeFixedFull, Bytes(4, 0)),
         VFW_E_TYPE_NOT_ACCEPTED, false},
        {"an unknown codec",
         packetType(kel::dwaformat::kModeVariable, Bytes(8, 0),
                    makeGuid("{00000001-0000-0000-0000-000000000000}")),
         VFW_E_TYPE_NOT_ACCEPTED, false},
    };
    for (const Case& c : cases) {
        ComPtr<DwaCodec> codec = newCodec();
        EXPECT_EQ(codec->CheckInputType(c.input), c.result) << c.name;
        // A refused type sets no direction worth asking about, so these cases end here.
        if (c.result != S_OK) continue;
        EXPECT_EQ(codec->encoding(), c.encoding) << c.name;
        MediaType proposal;
        ASSERT_EQ(codec->GetMediaType(0, &proposal), S_OK) << c.name;
        EXPECT_EQ(codec->GetMediaType(1, &proposal), VFW_S_NO_MORE_ITEMS);
        // Fetched again, so that the checks below do not rest on what the call for position 1 left
        // in the same object.
        ASSERT_EQ(codec->GetMediaType(0, &proposal), S_OK);
        if (c.encoding) {
            EXPECT_EQ(proposal.subtype, kel::dwaformat::kCodecVocxVexlon);
            EXPECT_EQ(proposal.formattype, kel::dwaformat::kModeVariable);
            EXPECT_EQ(Bytes(proposal.format().begin(), proposal.format().end()),
                      (Bytes{0, 0, 0, 0, 2, 0, 0, 0}));
        } else {
            EXPECT_EQ(proposal.subtype, MEDIASUBTYPE_PCM) << c.name;
            EXPECT_EQ(proposal.formattype, FORMAT_WaveFormatEx) << c.name;
            const MediaType pcm = pcmType();
            EXPECT_EQ(Bytes(proposal.format().begin(), proposal.format().end()),
                      Bytes(pcm.format().begin(), pcm.format().end()))
                << c.name;
        }
        // The filter has to accept its own proposal, or the output pin could not connect with it.
        EXPECT_EQ(codec->CheckTransform(c.input, proposal), S_OK) << c.name;
    }
}

TEST(DwaCodec, PcmShortOfAFrameWaitsForTheNextSample) {
    CodecChain chain(pcmType());
    ASSERT_EQ(chain.outputResult, S_OK);
    ASSERT_EQ(chain.run(), S_OK);
    const Bytes pcm = tonePcm(320);
    // A frame is 160 samples, or 320 bytes and 20 ms. These 200 bytes are 100 samples, 12.5 ms, so
    // nothing can be encoded yet.
    EXPECT_EQ(chain.source->push(slice(pcm, 0, 200), 0, 125'000), S_OK);
    EXPECT_TRUE(chain.sink->samples().empty());
    // The other 440 bytes complete two frames at once, 200 + 440 = 640, and both come out in one
    // sample.
    EXPECT_EQ(chain.source->push(slice(pcm, 200, 640), 125'000, 400'000), S_OK);
    const auto samples = chain.sink->samples();
    ASSERT_EQ(samples.size(), 1u);
    // The stamp is the start of the sample that completed the frame, not of the one that began it.
    // The stop follows from the output: 125,000 plus two frames of 200,000 gives 525,000.
    EXPECT_EQ(samples[0].start, 125'000);
    EXPECT_EQ(samples[0].stop, 525'000);
    EXPECT_EQ(samples[0].bytes, referenceEncode(pcm));
}

TEST(DwaCodec, EncodingMatchesTheCodecObjectWhereverTheInputIsCut) {
    // 130 whole frames and 77 samples over, so that the end of the stream finds an incomplete
    // frame.
    const Bytes pcm = tonePcm(160 * 130 + 77);
    const Bytes whole = referenceEncode(slice(pcm, 0, 160 * 130 * 2));
    // The cuts are one sample, one sample less than a frame, a frame, 15 frames and a part, and
    // more than the 41,754 bytes there are, which makes a single push.
    for (const size_t cut : {size_t{2}, size_t{318}, size_t{320}, size_t{5000}, size_t{65536}}) {
        CodecChain chain(pcmType());
        ASSERT_EQ(chain.outputResult, S_OK);
        ASSERT_EQ(chain.run(), S_OK);
        for (size_t at = 0; at < pcm.size(); at += cut)
            ASSERT_EQ(chain.source->push(slice(pcm, at, at + cut), nullptr), S_OK) << cut;
        // The last 77 samples come out padded at the end.
        chain.source->endOfStream();
        ASSERT_TRUE(chain.ended());
        const Bytes out = chain.bytes();
        ASSERT_GT(out.size(), whole.size()) << cut;
        // Compared first on their own, the whole frames tell an error in the joining of samples
        // from one in the padding of the last frame.
        EXPECT_EQ(slice(out, 0, whole.size()), whole) << "cut every " << cut << " bytes";
        // The 77 samples left over are filled up with 83 zeros to the 160 of frame 131.
        Bytes padded = pcm;
        padded.resize(160 * 131 * 2, 0);
        EXPECT_EQ(out, referenceEncode(padded)) << cut;
        const auto samples = chain.sink->samples();
        // No input sample carried a time, so the stamps count from zero by frames: 131 times 20 ms
        // is 2.62 s.
        EXPECT_EQ(samples.back().stop, 131 * 200'000) << cut;
    }
}

TEST(DwaCodec, DecodingMatchesTheCodecObjectWhereverThePacketsAreCut) {
    const Bytes packets = referenceEncode(tonePcm(160 * 120));
    const Bytes pcm = referenceDecode(packets);
    // Guards the reference itself: each of the 120 packets must have decoded to a frame of 320
    // bytes, or the comparisons below would prove little.
    ASSERT_EQ(pcm.size(), 120u * 320);
    // 1 and 7 split packets over several samples, 34 and 35 lie around the 35 bytes that
    // referenceEncode allows for a packet, 1,000 holds many packets with a cut one at the end, and
    // 100,000 takes the stream in one push.
    for (const size_t cut : {size_t{1}, size_t{7}, size_t{34}, size_t{35}, size_t{1000}, size_t{100000}}) {
        CodecChain chain(packetType(kel::dwaformat::kModeVariable)),
            stamped(packetType(kel::dwaformat::kModeVariable));
        ASSERT_EQ(chain.outputResult, S_OK);
        ASSERT_EQ(stamped.outputResult, S_OK);
        ASSERT_EQ(chain.run(), S_OK);
        ASSERT_EQ(stamped.run(), S_OK);
        // Without times, and with times that run on from sample to sample.
        for (size_t at = 0; at < packets.size(); at += cut) {
            // The times are made up at 1,000 units a byte; what counts is that each start equals
            // the stop before it. With a cut of 7 the second sample runs from 7,000 to 14,000.
            const REFERENCE_TIME start = static_cast<REFERENCE_TIME>(at) * 1000;
            const REFERENCE_TIME stop = static_cast<REFERENCE_TIME>(at + cut) * 1000;
            ASSERT_EQ(chain.source->push(slice(packets, at, at + cut), nullptr), S_OK) << cut;
            ASSERT_EQ(stamped.source->push(slice(packets, at, at + cut), start, stop), S_OK) << cut;
        }
        chain.source->endOfStream();
        stamped.source->endOfStream();
        ASSERT_TRUE(chain.ended());
        ASSERT_TRUE(stamped.ended());
        EXPECT_EQ(chain.bytes(), pcm) << "cut every " << cut << " bytes";
        EXPECT_EQ(stamped.bytes(), pcm) << "cut every " << cut << " bytes, stamped";
        // Times that run on are no gap, even where a packet is split between two samples, so the
        // decoder must not restart.
        for (const auto& s : stamped.sink->samples())
            EXPECT_FALSE(s.flags & AM_SAMPLE_DATADISCONTINUITY) << cut;
    }
}

TEST(DwaCodec, AGapInThePacketTimesRestartsTheDecoder) {
    const Bytes packets = referenceEncode(tonePcm(160 * 20));
    size_t half = 0;
    // Walks ten packets, each a first byte that tells the payload size and then the payload.
    // `half` ends up as the offset of the eleventh packet.
    for (int i = 0; i < 10; ++i) half += 1 + static_cast<size_t>(payloadOf(packets[half]));
    CodecChain chain(packetType(kel::dwaformat::kModeVariable));
    ASSERT_EQ(chain.outputResult, S_OK);
    ASSERT_EQ(chain.run(), S_OK);
    // The first half with the start of the next packet, then the rest 1 s later.
    ASSERT_EQ(chain.source->push(slice(packets, 0, half + 3), 0, 2'000'000), S_OK);
    // This push begins again at the eleventh packet. Were the three bytes from before the gap
    // kept, they would be put in front of it and every packet boundary after them would be off.
    ASSERT_EQ(chain.source->push(slice(packets, half, packets.size()), 12'000'000, 14'000'000), S_OK);
    const auto samples = chain.sink->samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_FALSE(samples[0].flags & AM_SAMPLE_DATADISCONTINUITY);
    EXPECT_TRUE(samples[1].flags & AM_SAMPLE_DATADISCONTINUITY);
    EXPECT_EQ(samples[1].start, 12'000'000);
    // The remaining ten packets last 20 ms each, 2,000,000 units on top of the new start.
    EXPECT_EQ(samples[1].stop, 14'000'000);
    // A fresh decoder, and none of the bytes left from before the gap.
    EXPECT_EQ(samples[1].bytes, referenceDecode(slice(packets, half, packets.size())));
}

// Both ways of reporting are run through the same steps: with events on, the text travels in an
// EC_USER event; with events off, it goes to the log. EC_ERRORABORT follows in either case.
TEST(DwaCodec, AProcessingErrorIsReportedOnceAndStopsTheStreamUntilItRestarts) {
    for (const bool events : {true, false}) {
        CodecChain chain(pcmType(), [&](DwaCodec& c) { c.put_ErrorEvents(events ? -1 : 0); });
        ASSERT_EQ(chain.outputResult, S_OK);
        ASSERT_EQ(chain.run(), S_OK);
        std::vector<std::string> warnings;
        // The previous sink is kept and put back after the pushes, so that later tests do not
        // write into this local vector.
        const LogSink before = setLogSink([&](std::string_view w) { warnings.emplace_back(w); });
        ASSERT_EQ(chain.source->push(tonePcm(320), 0, 400'000), S_OK);
        const std::string text = "bad frame";
        {
            // The error is raised from the test, outside a streaming call, so the lock is taken by
            // hand. The block ends it before the next push.
            kel::base::ScopedLock lock(chain.codec->receiveLock());
            EXPECT_EQ(chain.codec->processingError(&text, E_FAIL), E_FAIL);
        }
        // After an error the filter turns samples away with S_FALSE, which tells the source to
        // stop sending, and reports nothing more.
        EXPECT_EQ(chain.source->push(tonePcm(320), 400'000, 800'000), S_FALSE);
        setLogSink(before);

        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        std::vector<LONG> codes;
        // A timeout of 0 takes only what is already queued, so the loop ends by itself once the
        // queue is empty.
        while (chain.graph->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            codes.push_back(code);
            // The receiver owns the parameters of this event: FreeEventParams knows only the
            // system's own codes, so the text and then the block that points to it are freed by
            // hand.
            if (code == EC_USER) {
                auto* block = reinterpret_cast<kel::dwafilters::DwaErrorEvent*>(p1);
                EXPECT_EQ(kel::com::bstrView(block->text), u"bad frame");
                // The 320 samples pushed before the error make two frames.
                EXPECT_EQ(block->processed, 2u);
                kel::com::SysFreeString(block->text);
                kel::com::CoTaskMemFree(block);
            } else {
                chain.graph->FreeEventParams(code, p1, p2);
            }
        }
        EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_USER), events ? 1 : 0);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_ERRORABORT), 1);
        EXPECT_EQ(warnings, events ? std::vector<std::string>{}
                                   : std::vector<std::string>{"Error encountered by DWA codec: bad frame"});
        // Only the push before the error reached the sink.
        EXPECT_EQ(chain.sink->samples().size(), 1u);

        // Streaming again: the filter works again.
        chain.graph->Stop();
        // Emptied before the second run, so that the count below cannot include the sample of the
        // first.
        chain.sink->clear();
        ASSERT_EQ(chain.run(), S_OK);
        EXPECT_EQ(chain.source->push(tonePcm(320), 0, 400'000), S_OK);
        EXPECT_EQ(chain.sink->samples().size(), 1u);
    }
}

// An unconnected codec takes new settings, while a connected one refuses codec, rate set and mode
// with E_ACCESSDENIED. Only the error events stay free to change, as they do not affect the
// negotiated types.
TEST(DwaCodec, SettingsAreLockedWhileConnected) {
    ComPtr<DwaCodec> codec = newCodec();
    kel::com::Bstr text;
    ASSERT_EQ(codec->get_Codec(text.put()), S_OK);
    EXPECT_EQ(text.toUtf8(), "{5E7F6D41-B115-11D0-BA91-00805FB4B97E}");
    ASSERT_EQ(codec->get_RateSet(text.put()), S_OK);
    EXPECT_EQ(text.toUtf8(), "{4EF94E9F-D4A3-094D-BEFF-165AAF6FEF47}");
    EXPECT_EQ(codec->get_Codec(nullptr), E_POINTER);
    EXPECT_EQ(codec->put_Codec(kel::com::Bstr(u"not a guid").get()), CO_E_CLASSSTRING);
    const kel::com::Bstr thrift(u"{5E7F6D42-B115-11D0-BA91-00805FB4B97E}");
    EXPECT_EQ(codec->put_Codec(thrift.get()), S_OK);
    EXPECT_EQ(codec->put_RateSet(kel::com::Bstr(u"{FBA4719E-9CE1-3348-826C-5C584F784DF0}").get()), S_OK);
    EXPECT_EQ(codec->put_Mode(3), S_OK);
    // Preset to a value that is neither expected result, so that a call which writes nothing is
    // noticed.
    kel::com::VARIANT_BOOL locked = -1;
    EXPECT_EQ(codec->get_Locked(&locked), S_OK);
    EXPECT_EQ(locked, 0);

    // The mode is set while configuring, before the lock closes; the dispatch call at the end of
    // the test reads it back as 0.
    CodecChain chain(pcmType(), [](DwaCodec& c) { c.put_Mode(0); });
    ASSERT_EQ(chain.outputResult, S_OK);
    EXPECT_EQ(chain.codec->get_Locked(&locked), S_OK);
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(chain.codec->put_Codec(thrift.get()), E_ACCESSDENIED);
    // A codec's GUID is no matter here, since the lock is what answers.
    EXPECT_EQ(chain.codec->put_RateSet(thrift.get()), E_ACCESSDENIED);
    EXPECT_EQ(chain.codec->put_Mode(1), E_ACCESSDENIED);
    EXPECT_EQ(chain.codec->put_ErrorEvents(-1), S_OK);
    // Nor does another input type replace the codec under the connection.
    EXPECT_EQ(chain.codec->CheckInputType(packetType(kel::dwaformat::kModeFixedFull)),
              VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(chain.codec->CheckInputType(pcmType()), S_OK);
    // The refused packet type must not have turned the direction round either.
    EXPECT_TRUE(chain.codec->encoding());

    // The same through dispatch ids.
    kel::com::VARIANT result;
    kel::com::VariantInit(&result);
    kel::com::DISPPARAMS none{};
    // Id 6 reads the same lock flag as get_Locked, and id 3 further down reads the mode. The
    // variant is cleared in between so that it can be used again.
    ASSERT_EQ(chain.codec->Invoke(6, kel::base::GUID_NULL, 0, kel::com::DISPATCH_PROPERTYGET, &none, &result,
                                  nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.boolVal, 1);
    kel::com::VariantClear(&result);
    ASSERT_EQ(chain.codec->Invoke(3, kel::base::GUID_NULL, 0, kel::com::DISPATCH_PROPERTYGET, &none, &result,
                                  nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.lVal, 0);
}

// The records hold strings and arrays allocated for the caller, which is why they are freed after
// each successful fetch. The rest checks positions: two codecs in the table, and a clone that
// moves independently.
TEST(DwaCodec, EnumeratorsHandOutDeepCopies) {
    ComPtr<DwaCodec> codec = newCodec();
    ComPtr<kel::dwafilters::IEnumDwaCodecs> codecs;
    ASSERT_EQ(codec->EnumCodecs(codecs.put()), S_OK);
    kel::dwafilters::dwa_codec_t records[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(codecs->Next(0, records, &fetched), E_INVALIDARG);
    // The count may be left out only when a single record is asked for; with three, the caller
    // could not tell how many were filled.
    EXPECT_EQ(codecs->Next(3, records, nullptr), E_POINTER);
    // Asking for more than there is hands out the two records left and says so with S_FALSE.
    ASSERT_EQ(codecs->Next(3, records, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(records[0].type, kel::dwaformat::kCodecVocxVexlon);
    EXPECT_EQ(records[0].version, 2);
    EXPECT_EQ(kel::com::bstrView(records[0].name), u"Vexlon (Superior Quality)");
    EXPECT_EQ(kel::com::bstrView(records[1].name), u"Thriftmode (Smaller File Size)");
    for (ULONG i = 0; i < fetched; ++i) kel::com::SysFreeString(records[i].name);
    EXPECT_EQ(codecs->Next(1, records, nullptr), S_FALSE);
    EXPECT_EQ(codecs->Reset(), S_OK);
    EXPECT_EQ(codecs->Skip(1), S_OK);
    ComPtr<kel::dwafilters::IEnumDwaCodecs> clone;
    // The clone starts at the position of the original, after the first codec. The original then
    // runs off the end, yet the clone still returns the second codec.
    ASSERT_EQ(codecs->Clone(clone.put()), S_OK);
    EXPECT_EQ(codecs->Skip(2), S_FALSE);
    ASSERT_EQ(clone->Next(1, records, nullptr), S_OK);
    EXPECT_EQ(records[0].type, kel::dwaformat::kCodecVocxThrift);
    kel::com::SysFreeString(records[0].name);

    GUID thrift = kel::dwaformat::kCodecVocxThrift;
    ComPtr<kel::dwafilters::IEnumDwaCodecModes> modes;
    ASSERT_EQ(codec->EnumCodecModes(&thrift, modes.put()), S_OK);
    kel::dwafilters::dwa_codec_mode_t mode[10] = {};
    ASSERT_EQ(modes->Next(10, mode, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 8u);
    EXPECT_EQ(kel::com::bstrView(mode[0].rateSetName), u"Variable rate");
    EXPECT_EQ(mode[0].avgBitrate, 7200u);
    ASSERT_EQ(mode[0].numFileFormats, 1);
    EXPECT_EQ(mode[0].fileFormats[0], kel::dwaformat::kFileFormatDwa);
    for (ULONG i = 0; i < fetched; ++i) {
        // Two allocators are involved: the name is a BSTR, while the array of file formats comes
        // from the task allocator.
        kel::com::SysFreeString(mode[i].rateSetName);
        kel::com::CoTaskMemFree(mode[i].fileFormats);
    }
    GUID unknown = makeGuid("{00000001-0000-0000-0000-000000000000}");
    ComPtr<kel::dwafilters::IEnumDwaCodecModes> none;
    EXPECT_EQ(codec->EnumCodecModes(&unknown, none.put()), E_INVALIDARG);
    EXPECT_EQ(codec->EnumCodecs(nullptr), E_POINTER);
}

// The page works on a copy of the settings: selections change only the page and mark it dirty, and
// Apply writes them to the filter.
TEST(DwaCodecPropPage, ListsTheCodecsAndModesAndAppliesTheChoice) {
    ComPtr<DwaCodec> codec = newCodec();
    auto* page = new kel::dwafilters::DwaCodecPropPage();
    page->AddRef();
    auto* site = new CountingSite();
    site->AddRef();
    page->SetPageSite(site);
    // The cast goes through IBaseFilter because the codec inherits IUnknown along more than one
    // path, and a direct conversion would be ambiguous.
    kel::com::IUnknown* object = static_cast<IBaseFilter*>(codec.get());
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);
    ASSERT_EQ(page->Activate(), S_OK);
    EXPECT_TRUE(page->listsEnabled());
    EXPECT_EQ(page->codecLines(),
              (std::vector<std::string>{"Vexlon (Superior Quality)", "Thriftmode (Smaller File Size)"}));
    EXPECT_EQ(page->codecSelection(), 0);
    ASSERT_FALSE(page->modeLines().empty());
    EXPECT_EQ(page->modeLines()[0], "0 -- Variable rate (11520 bps)");
    EXPECT_EQ(page->modeSelection(), 0);
    // Filling the lists from the filter must not count as a change by the user, so the page is
    // clean and the site has heard nothing.
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_TRUE(site->changes.empty());

    // Another codec brings its own list of modes, so the selection goes back to the first one; the
    // bit rate in its line shows that the list was refilled.
    page->selectCodec(1);
    EXPECT_EQ(page->modeSelection(), 0);
    EXPECT_EQ(page->modeLines()[0], "0 -- Variable rate (7200 bps)");
    page->selectMode(2);
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_FALSE(site->changes.empty());
    ASSERT_EQ(page->Apply(), S_OK);
    kel::com::Bstr text;
    codec->get_Codec(text.put());
    EXPECT_EQ(text.toUtf8(), "{5E7F6D42-B115-11D0-BA91-00805FB4B97E}");
    // The row in the list is also the index into the codec's mode table, so row 2 has to arrive in
    // the filter as modes[2], with both its GUID and its number.
    const kel::dwaformat::DwaModeEntry& chosen =
        kel::dwaformat::findCodec(kel::dwaformat::kCodecVocxThrift)->modes[2];
    codec->get_RateSet(text.put());
    EXPECT_EQ(text.toUtf8(), formatGuid(chosen.mode));
    // Preset so that a call which leaves the number alone does not pass for a mode.
    ULONG number = 99;
    codec->get_Mode(&number);
    EXPECT_EQ(number, chosen.modeNumber);

    // Called with no objects, the page lets go of the codec before it is released itself.
    page->SetObjects(0, nullptr);
    page->Release();
    site->Release();
}

TEST(DwaCodecPropPage, AConnectedFilterShowsItsSettingsWithTheListsDisabled) {
    CodecChain chain(pcmType());
    ASSERT_EQ(chain.outputResult, S_OK);
    auto* page = new kel::dwafilters::DwaCodecPropPage();
    page->AddRef();
    kel::com::IUnknown* object = static_cast<IBaseFilter*>(chain.codec.get());
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);
    ASSERT_EQ(page->Activate(), S_OK);
    EXPECT_FALSE(page->listsEnabled());
    page->selectCodec(1);
    // Apply succeeds, but the choice made on the disabled lists does not reach the filter: the
    // codec read back below is still the default.
    EXPECT_EQ(page->Apply(), S_OK);
    kel::com::Bstr text;
    chain.codec->get_Codec(text.put());
    EXPECT_EQ(text.toUtf8(), "{5E7F6D41-B115-11D0-BA91-00805FB4B97E}");
    page->SetObjects(0, nullptr);
    page->Release();

    // Not the codec filter: no settings to show.
    auto* other = new kel::dwafilters::DwaCodecPropPage();
    other->AddRef();
    ComPtr<FeedSource> source = ComPtr<FeedSource>::adopt(FeedSource::create(pcmType()));
    kel::com::IUnknown* feed = static_cast<IBaseFilter*>(source.get());
    // A plain source filter lacks the codec's interface, and the page has to say so when the
    // object is set, before it is shown.
    EXPECT_EQ(other->SetObjects(1, &feed), E_NOINTERFACE);
    other->Release();
}

}  // namespace
}  // namespace dwatest
