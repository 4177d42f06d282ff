// The factory's recognition of content and formats, the objects it makes, their format
// blocks and IFile/IAudioBuffer reads, and the server's class object and registration.

#include <string>
#include <vector>

#include "ToneTest.h"
#include "base/Registry.h"
#include "com/Activation.h"
#include "com/ComPtr.h"

namespace keltest {
namespace {

using namespace kel::base;
using namespace kel::tone;
using kel::com::ComPtr;

// Feeds the factory short made-up contents and format blocks and checks which kind of object comes
// back, what it reports, and which error each refusal gives. The byte builders produce a
// recognisable head padded with zeros, since recognition needs no playable audio behind it.
// Interfaces are then queried from the objects to check format blocks and reads, with one shared
// routine for files and PCM buffers. The last test leaves audio aside and checks class activation
// and the registered keys, so it needs the server's registration to be present in the default
// store.
Bytes withHead(std::string head, std::size_t size = 100) {
    Bytes bytes(head.begin(), head.end());
    // Taking the larger size means a head is padded but never cut. A head of two bytes with size 2
    // stays exactly two bytes long.
    bytes.resize(std::max(size, bytes.size()), 0);
    return bytes;
}

Bytes riff(const char* form, std::size_t size = 100) {
    // The length 8 has to be given because the literal contains zero bytes; without it the string
    // would end after five characters. With it the form name lands at offset 8, where a RIFF file
    // has it.
    Bytes bytes = withHead(std::string("RIFF\x10\0\0\0", 8) + form, size);
    return bytes;
}

TEST(Factory, RecognisesEachKindOfContentAndRefusesTheRest) {
    auto factory = makeFactory();
    ASSERT_TRUE(factory);
    struct Row {
        const char* what;
        Bytes bytes;
        HRESULT result;
        // Refused rows leave this at {}, and it is not looked at for them.
        _AudioType type;
    };
    const Row rows[] = {
        {"ADTS", withHead("\xFF\xF1\x50\x80"), S_OK, AUDIOTYPE_AAC},
        {"ADTS, two bytes", withHead("\xFF\xF9", 2), S_OK, AUDIOTYPE_AAC},
        {"Dwa", riff("DWAV"), S_OK, AUDIOTYPE_DWA},
        {"WAV", riff("WAVE"), S_OK, AUDIOTYPE_ADPCM},
        {"Kel", withHead("ludo"), S_OK, AUDIOTYPE_VORSYN},
        {"0xFF 0xEF", withHead("\xFF\xEF"), E_FAIL, {}},
        {"RIFF of another form", riff("AVI "), E_FAIL, {}},
        {"text", withHead("hello"), E_FAIL, {}},
        // Shorter than what the sniffers look at: refused, never read past.
        {"one byte 0xFF", Bytes{0xFF}, E_FAIL, {}},
        {"RIFF without a form", withHead("RIFF\x10\0\0\0DW", 10), E_FAIL, {}},
        {"three bytes of the Kel magic", withHead("lud", 3), E_FAIL, {}},
        {"empty", Bytes{}, E_FAIL, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Exactly the bytes given, on the heap: a read past them is the sanitizer's to see.
        Bytes bytes = row.bytes;
        // The allocation has at least one element, so even the empty row has a real byte behind
        // its pointer while the size passed on is still 0.
        auto* exact = new I1[std::max<std::size_t>(bytes.size(), 1)];
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<std::uint8_t*>(exact));
        // A non-null start value shows whether the factory itself clears the pointer on a refusal;
        // with nullptr here the later check would pass without it.
        IBaseAudio* audio = reinterpret_cast<IBaseAudio*>(1);
        EXPECT_EQ(factory->CreateAudioFromBuffer(exact, static_cast<UI4>(bytes.size()), &audio), row.result);
        // The buffer is freed before the object is used, so whatever the object still needs from
        // the content has to be its own copy.
        delete[] exact;
        if (row.result != S_OK) {
            EXPECT_EQ(audio, nullptr);
            continue;
        }
        // The factory hands over a reference with the raw pointer, and adopt takes it over, so it
        // is released at the end of each pass.
        ComPtr<IBaseAudio> held = ComPtr<IBaseAudio>::adopt(audio);
        _AudioType type{};
        EXPECT_EQ(audio->GetAudioType(&type), S_OK);
        EXPECT_EQ(type, row.type);
        ComPtr<IFile> file;
        ComPtr<IPlayer> player;
        ComPtr<IAudioFormat> format;
        // Kel content is the exception twice: it offers no IFile, and its format block has size 0
        // where the other kinds report 20 bytes.
        EXPECT_EQ(held.queryInterface(file), type == AUDIOTYPE_VORSYN ? E_NOINTERFACE : S_OK);
        EXPECT_EQ(held.queryInterface(player), S_OK);
        ASSERT_EQ(held.queryInterface(format), S_OK);
        UI4 size = 0;
        EXPECT_EQ(format->GetFormatSize(&size), S_OK);
        EXPECT_EQ(size, type == AUDIOTYPE_VORSYN ? 0u : 20u);
        EXPECT_EQ(audio->PerformTranscode(factory.get(), nullptr), E_NOTIMPL);
        EXPECT_EQ(audio->GetAudioType(nullptr), E_POINTER);
    }
    Bytes some = withHead("ludo");
    EXPECT_EQ(factory->CreateAudioFromBuffer(nullptr, 4, nullptr), E_POINTER);
    EXPECT_EQ(factory->CreateAudioFromBuffer(i1(some), 4, nullptr), E_POINTER);
}

TEST(Factory, MakesAacObjectsFromEighteenByteAacFormatsOnly) {
    auto factory = makeFactory();
    ASSERT_TRUE(factory);
    // Starts from a PCM block and writes the tag into bytes 0 and 1, low byte first, so 0x00FF
    // becomes FF 00. The resize then cuts the block to 16 bytes or adds two zeros for 20, which
    // leaves the length as the only difference between the AAC rows.
    auto format = [](std::uint16_t tag, std::size_t size) {
        Bytes bytes = pcmFormat(44100, 2);
        bytes[0] = static_cast<std::uint8_t>(tag);
        bytes[1] = static_cast<std::uint8_t>(tag >> 8);
        bytes.resize(size, 0);
        return bytes;
    };
    struct Row {
        const char* what;
        Bytes bytes;
        HRESULT result;
    };
    const Row rows[] = {
        {"AAC, 18 bytes", format(0x00FF, 18), S_OK},
        {"AAC, 16 bytes", format(0x00FF, 16), E_FAIL},
        {"AAC, 20 bytes", format(0x00FF, 20), E_FAIL},
        // The WAV handler knows PCM and IMA ADPCM but makes nothing of a format.
        {"PCM", format(1, 18), E_FAIL},
        {"IMA ADPCM", format(0x11, 18), E_FAIL},
        {"another tag", format(0x55, 18), E_FAIL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes bytes = row.bytes;
        ComPtr<IBaseAudio> audio;
        EXPECT_EQ(factory->CreateAudioFromFormat(i1(bytes), static_cast<UI4>(bytes.size()), audio.put()),
                  row.result);
        if (row.result != S_OK) {
            EXPECT_FALSE(audio);
            continue;
        }
        _AudioType type{};
        audio->GetAudioType(&type);
        EXPECT_EQ(type, AUDIOTYPE_AAC);
        ComPtr<IAudioFormat> reported;
        ASSERT_EQ(audio.queryInterface(reported), S_OK);
        UI4 size = 0;
        reported->GetFormatSize(&size);
        ASSERT_EQ(size, 18u);
        Bytes copy(18);
        // GetFormat takes the address of a pointer to memory the caller owns, so at has to point
        // into copy before the call.
        I1* at = i1(copy);
        EXPECT_EQ(reported->GetFormat(&at, 18), S_OK);
        EXPECT_EQ(copy, bytes);
        ComPtr<IFile> file;
        ASSERT_EQ(audio.queryInterface(file), S_OK);
        // Starts at 1 so that the expected 0 must have been written by the call: an object made
        // from a format alone has no content.
        UI8 length = 1;
        EXPECT_EQ(file->GetLength(&length), S_OK);
        EXPECT_EQ(length, 0u);
    }
}

TEST(Factory, FormatBlocksAreCopiedWhereTheyFitAndReplacedOnAudioObjects) {
    auto factory = makeFactory();
    ASSERT_TRUE(factory);
    auto audio = audioOf(factory.get(), riff("DWAV"));
    ASSERT_TRUE(audio);
    ComPtr<IAudioFormat> format;
    ASSERT_EQ(audio.queryInterface(format), S_OK);
    // The fill value 0xAA makes it visible how far the copy reaches.
    Bytes out(24, 0xAA);
    I1* at = i1(out);
    // One byte less than the block's 20 is refused. With room for 24, exactly 20 are written and
    // the byte after them keeps its fill value.
    EXPECT_EQ(format->GetFormat(&at, 19), E_OUTOFMEMORY);
    EXPECT_EQ(format->GetFormat(nullptr, 20), E_POINTER);
    EXPECT_EQ(format->GetFormat(&at, 24), S_OK);
    // Until SetFormat is called, the block of this object is all zeros.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 20), Bytes(20, 0));
    EXPECT_EQ(out[20], 0xAA);
    EXPECT_EQ(format->GetFormatSize(nullptr), E_POINTER);

    Bytes replacement = {1, 2, 3};
    // Any bytes are taken as a format block, even three that form no wave format, and the reported
    // size follows them.
    EXPECT_EQ(format->SetFormat(i1(replacement), 3), S_OK);
    UI4 size = 0;
    format->GetFormatSize(&size);
    EXPECT_EQ(size, 3u);

    Bytes fmt = pcmFormat(8000, 1);
    Bytes pcm(100, 7);
    ComPtr<IAudioBuffer> buffer;
    EXPECT_EQ(factory->CreateAudioBuffer(i1(fmt), 18, i1(pcm), 100, buffer.put()), S_OK);
    ComPtr<IAudioFormat> bufferFormat;
    ASSERT_EQ(buffer.queryInterface(bufferFormat), S_OK);
    // A buffer keeps the format it was made with: the call is refused, and the size stays 18.
    EXPECT_EQ(bufferFormat->SetFormat(i1(replacement), 3), E_NOTIMPL);
    bufferFormat->GetFormatSize(&size);
    EXPECT_EQ(size, 18u);
    EXPECT_EQ(factory->CreateAudioBuffer(nullptr, 18, i1(pcm), 100, buffer.put()), E_POINTER);
    EXPECT_EQ(factory->CreateAudioBuffer(i1(fmt), 18, nullptr, 100, buffer.put()), E_POINTER);
    EXPECT_EQ(factory->CreateAudioBuffer(i1(fmt), 18, i1(pcm), 100, nullptr), E_POINTER);
}

// IFile over the content and IAudioBuffer over the PCM read alike.
template <typename Reader>
void checkReads(Reader* reader, const Bytes& content) {
    // The positions below are worked out for 100 bytes, so other content would make the expected
    // numbers wrong.
    ASSERT_EQ(content.size(), 100u);
    UI8 value = 0;
    EXPECT_EQ(reader->GetLength(&value), S_OK);
    EXPECT_EQ(value, 100u);
    Bytes out(10, 0);
    I1* at = i1(out);
    UI4 read = 0;
    // From 95 only five bytes are left, so a request for ten succeeds with a count of 5 and leaves
    // the offset at 100.
    EXPECT_EQ(reader->SetPosition(95), S_OK);
    EXPECT_EQ(reader->Read(&at, 10, &read), S_OK);
    EXPECT_EQ(read, 5u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), Bytes(content.begin() + 95, content.end()));
    EXPECT_EQ(reader->GetOffset(&value), S_OK);
    EXPECT_EQ(value, 100u);
    // Reading at the end is no error: it returns S_OK with a count of 0, and callers have to look
    // at the count.
    EXPECT_EQ(reader->Read(&at, 10, &read), S_OK);
    EXPECT_EQ(read, 0u);
    // A position past the end is accepted but held at the length, so 1000 becomes 100.
    EXPECT_EQ(reader->SetPosition(1000), S_OK);
    reader->GetOffset(&value);
    EXPECT_EQ(value, 100u);
    // Going back after the end has been reached has to work; four bytes from 3 on leave the offset
    // at 7.
    EXPECT_EQ(reader->SetPosition(3), S_OK);
    EXPECT_EQ(reader->Read(&at, 4, &read), S_OK);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), Bytes(content.begin() + 3, content.begin() + 7));
    reader->GetOffset(&value);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(reader->Read(nullptr, 4, &read), E_POINTER);
    EXPECT_EQ(reader->Read(&at, 4, nullptr), E_POINTER);
    EXPECT_EQ(reader->GetOffset(nullptr), E_POINTER);
    EXPECT_EQ(reader->GetLength(nullptr), E_POINTER);
    EXPECT_EQ(reader->Write(i1(out), 4, &read), E_NOTIMPL);
}

TEST(Factory, FileAndBufferReadsStopAtTheEnd) {
    auto factory = makeFactory();
    ASSERT_TRUE(factory);
    Bytes content = riff("WAVE");
    // Behind the 12-byte head each byte holds its own index, so a read from the wrong place shows
    // up as wrong values.
    for (std::size_t i = 12; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i);
    auto audio = audioOf(factory.get(), content);
    ASSERT_TRUE(audio);
    ComPtr<IFile> file;
    ASSERT_EQ(audio.queryInterface(file), S_OK);
    checkReads(file.get(), content);

    Bytes fmt = pcmFormat(8000, 1);
    ComPtr<IAudioBuffer> buffer;
    ASSERT_EQ(factory->CreateAudioBuffer(i1(fmt), 18, i1(content), 100, buffer.put()), S_OK);
    // The same bytes now serve as PCM, so the expected results are the same as for the file.
    checkReads(buffer.get(), content);
}

TEST(Factory, ClassObjectRefusesAggregationAndTheStoreNamesTheFactory) {
    ComPtr<kel::com::IClassFactory> classObject;
    ASSERT_EQ(kel::com::CoGetClassObject(CLSID_CAudioFactory, kel::com::CLSCTX_INPROC_SERVER, nullptr,
                                         kel::com::IClassFactory::kIid, classObject.putVoid()),
              S_OK);
    // Any IUnknown will do as the outer object, since the call has to be refused for having one at
    // all.
    auto factory = makeFactory();
    ComPtr<kel::com::IUnknown> outer;
    ASSERT_EQ(factory.queryInterface(outer), S_OK);
    // Starts non-null so that the check for nullptr proves that the refused call cleared it.
    void* inner = reinterpret_cast<void*>(1);
    EXPECT_EQ(classObject->CreateInstance(outer.get(), kel::com::IUnknown::kIid, &inner),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(inner, nullptr);

    const auto store = Registry::openDefault();
    const std::string clsid = "CLSID\\" + formatGuid(CLSID_CAudioFactory);
    const std::string appid = formatGuid(APPID_CommonAudioLibrary);
    struct Row {
        std::string key;
        std::string name;
        std::string value;
    };
    // An empty name stands for the default value of a key. The versioned and the
    // version-independent program names are checked in both directions, to the class and back from
    // it.
    const Row rows[] = {
        {"AppID\\" + appid, "", "Norvane Common Audio Library"},
        {"AppID\\tonelib.DLL", "AppID", appid},
        {"Norvane.Audio.CommonAudioLibrary.Factory.1", "", "Norvane CAudioFactory Class"},
        {"Norvane.Audio.CommonAudioLibrary.Factory.1\\CLSID", "", formatGuid(CLSID_CAudioFactory)},
        {"Norvane.Audio.CommonAudioLibrary.Factory", "", "Norvane CAudioFactory Class"},
        {"Norvane.Audio.CommonAudioLibrary.Factory\\CurVer", "",
         "Norvane.Audio.CommonAudioLibrary.Factory.1"},
        {clsid, "", "Norvane CAudioFactory Class"},
        {clsid, "AppID", appid},
        {clsid + "\\ProgID", "", "Norvane.Audio.CommonAudioLibrary.Factory.1"},
        {clsid + "\\VersionIndependentProgID", "", "Norvane.Audio.CommonAudioLibrary.Factory"},
        {clsid + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {clsid + "\\TypeLib", "", formatGuid(LIBID_CommonAudioLibraryLib)},
        {"TypeLib\\" + formatGuid(LIBID_CommonAudioLibraryLib) + "\\1.0", "",
         "Norvane CommonAudioLibrary 1.0 Type Library"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key + " " + row.name);
        EXPECT_EQ(store->getString(row.key, row.name).value_or("<none>"), row.value);
    }
    // Only the presence of this key is checked, so it stands outside the table of values.
    EXPECT_TRUE(store->keyExists(clsid + "\\Programmable"));
    // Only the factory is creatable.
    EXPECT_FALSE(store->keyExists("CLSID\\" + formatGuid(CLSID_CAudioAAC)));
}

}  // namespace
}  // namespace keltest
