// The server's registration into a store of the test's own, and the filter's media types.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "base/AsciiCase.h"
#include "base/DynamicLibrary.h"
#include "base/Registry.h"
#include "com/ComPtr.h"
#include "com/ServerEntries.h"
#include "glyph/GlyphIds.h"
#include "glyph/TextRenderFilter.h"
#include "graph/FilterMapper.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "kelfilters/KelFilterIds.h"
#include "keltext/TimedTextWriter.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace glyphtest {
namespace {

using namespace kel::base;
using namespace kel::graph;

// Walks a key and its subkeys depth first and flattens them into one map, so that two states of
// the store can be compared with ==. The root is the empty key, so its subkeys are named without a
// leading backslash. A key that holds no values adds no entry itself; only its subkeys may.
void dumpKey(const Registry& registry, const std::string& key, std::map<std::string, std::string>& out) {
    for (const std::string& name : registry.valueNames(key)) {
        const auto value = registry.getValue(key, name);
        std::string text;
        // A value that is not a string, or cannot be read, is kept with empty text, so its
        // presence still counts but its content does not.
        if (value)
            if (const auto* s = std::get_if<std::string>(&*value)) text = *s;
        // The key path is lower-cased but the value's name is not: ThreadingModel under
        // CLSID\{...}\InprocServer32 becomes "clsid\{...}\inprocserver32|ThreadingModel". A key's
        // default value has an empty name, so its entry ends in "|".
        out[toAsciiLower(key) + "|" + name] = text;
    }
    for (const std::string& sub : registry.subkeys(key))
        dumpKey(registry, key.empty() ? sub : key + "\\" + sub, out);
}

std::map<std::string, std::string> dump() {
    std::map<std::string, std::string> out;
    dumpKey(*Registry::openDefault(), "", out);
    return out;
}

TEST(TextRenderServerTest, RegistersItsKeysAndMapperRecordAndRemovesThem) {
    kel::testsupport::ScratchDir dir{"glyphfilter"};
    // Set before the first dump and before the server is loaded, so that both work on the scratch
    // store. Locals are destroyed in reverse order: the library goes first, then the variable,
    // then the directory.
    kel::testsupport::ScopedEnv store{"KEL_REGISTRY", (dir.path() / "registry").string()};
    auto server = DynamicLibrary::load(GLYPH_SERVER);
    ASSERT_TRUE(server);
    const auto before = dump();
    ASSERT_EQ(server->entry<kel::com::DllRegisterServerFunction>("DllRegisterServer")(), S_OK);
    const auto after = dump();
    const std::string clsid = "clsid\\{ba1627db-da91-4fa5-abea-e2acfb638283}";
    // Keys are written in lower case to match what dumpKey produces; value names and data must
    // match in case too.
    const std::map<std::string, std::string> expected = {
        {"norvane.zub.textrenderfilter.1|", "Text Render Filter"},
        {"norvane.zub.textrenderfilter|", "Text Render Filter"},
        {"norvane.zub.textrenderfilter\\curver|", "Norvane.zub.TextRenderFilter.1"},
        {clsid + "|", "Text Render Filter"},
        {clsid + "\\progid|", "Norvane.zub.TextRenderFilter.1"},
        {clsid + "\\versionindependentprogid|", "Norvane.zub.TextRenderFilter"},
        {clsid + "\\inprocserver32|", std::filesystem::path(GLYPH_SERVER).string()},
        {clsid + "\\inprocserver32|ThreadingModel", "Both"},
        {clsid + "|AppID", "{3D9FE1F0-1296-4297-8D79-003A05627632}"},
        {clsid + "\\typelib|", "{FA97F3D8-F797-4522-A63A-AFF87E54049A}"},
        {"appid\\{3d9fe1f0-1296-4297-8d79-003a05627632}|", "Norvane Text Render"},
        {"appid\\glyphfilter.ax|AppID", "{3D9FE1F0-1296-4297-8D79-003A05627632}"},
        {"typelib\\{fa97f3d8-f797-4522-a63a-aff87e54049a}\\1.0|", "textRender 1.0 Type Library"},
    };
    // Checks one way only: an entry the server writes beyond this list passes here, but must still
    // be gone in the last comparison.
    for (const auto& [key, value] : expected) {
        auto it = after.find(key);
        ASSERT_NE(it, after.end()) << key;
        EXPECT_EQ(it->second, value) << key;
    }
    // Asked of the registry itself, because a key without values would not show in the dump.
    EXPECT_TRUE(Registry::openDefault()->keyExists(clsid + "\\Programmable"));
    // The vectors must be equal, so for each output subtype the mapper has to find this filter
    // once and nothing else.
    for (const GUID* out : {&MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_RGB32})
        EXPECT_EQ(FilterMapper::matching(MERIT_NORMAL, &kel::filters::MEDIATYPE_KelText,
                                         &kel::filters::MEDIASUBTYPE_KelTimedText, &MEDIATYPE_Video, out),
                  std::vector<GUID>{kel::glyph::CLSID_TextRenderFilter});
    ASSERT_EQ(server->entry<kel::com::DllUnregisterServerFunction>("DllUnregisterServer")(), S_OK);
    EXPECT_EQ(dump(), before);
}

// The resize cuts or zero-pads the writer's block to blockBytes, so types of 15 and 16 bytes
// differ in the length of the block alone.
MediaType inputType(std::size_t blockBytes, int width = 240, int height = 320) {
    std::vector<std::uint8_t> block = kel::text::timedTextFrameFormat(width, height);
    block.resize(blockBytes);
    return MediaType(kel::filters::MEDIATYPE_KelText, kel::filters::MEDIASUBTYPE_KelTimedText,
                     kel::filters::FORMAT_KelFrame, block);
}

// A negative height means top-down rows, a positive one bottom-up. The depth stays 32 bits
// whatever the subtype, so a test can vary the subtype alone.
MediaType videoType(int width, int height, const GUID& sub = MEDIASUBTYPE_ARGB32) {
    VideoInfoHeader video;
    video.bmiHeader.biWidth = width;
    video.bmiHeader.biHeight = height;
    video.bmiHeader.biBitCount = 32;
    return MediaType(MEDIATYPE_Video, sub, FORMAT_VideoInfo, writeVideoInfoHeader(video));
}

class FilterTypes : public ::testing::Test {
protected:
    // The explicit AddRef provides the reference that adopt takes over. GoogleTest builds a new
    // fixture for each test, so no connection state carries over.
    kel::com::ComPtr<kel::glyph::TextRenderFilter> m_filter = [] {
        auto* f = new kel::glyph::TextRenderFilter();
        f->AddRef();
        return kel::com::ComPtr<kel::glyph::TextRenderFilter>::adopt(f);
    }();
};

TEST_F(FilterTypes, InputNeedsAFullFrameFormatBlock) {
    EXPECT_EQ(m_filter->CheckInputType(inputType(16)), S_OK);
    EXPECT_EQ(m_filter->CheckInputType(inputType(15)), VFW_E_TYPE_NOT_ACCEPTED);
    MediaType other = inputType(16);
    // The block has the accepted length here, so the subtype alone causes the refusal.
    other.subtype = kel::filters::MEDIASUBTYPE_KelTextEvents;
    EXPECT_EQ(m_filter->CheckInputType(other), VFW_E_TYPE_NOT_ACCEPTED);
}

// Width must match exactly and height by magnitude: -320 and 320 both fit an input of 320, while
// 319 does not. Both types are passed in, so no pin needs to be connected first.
TEST_F(FilterTypes, OutputMatchesTheInputSizeInEitherOrientation) {
    const MediaType in = inputType(16);
    EXPECT_EQ(m_filter->CheckTransform(in, videoType(240, -320)), S_OK);
    EXPECT_EQ(m_filter->CheckTransform(in, videoType(240, 320, MEDIASUBTYPE_RGB32)), S_OK);
    EXPECT_EQ(m_filter->CheckTransform(in, videoType(241, 320)), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(m_filter->CheckTransform(in, videoType(240, 319)), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(m_filter->CheckTransform(in, videoType(240, 320, MEDIASUBTYPE_PCM)), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST_F(FilterTypes, OfferedTypesBeforeConnectionHaveNoSize) {
    EXPECT_EQ(m_filter->GetMediaType(0, nullptr), E_POINTER);
    MediaType type;
    EXPECT_EQ(m_filter->GetMediaType(-1, &type), E_INVALIDARG);
    // Positions 0 and 1 are the whole list. The end is reported by a success code, so a caller has
    // to compare with S_OK rather than test for failure.
    EXPECT_EQ(m_filter->GetMediaType(2, &type), VFW_S_NO_MORE_ITEMS);
    for (int position : {0, 1}) {
        ASSERT_EQ(m_filter->GetMediaType(position, &type), S_OK);
        EXPECT_EQ(type.subtype, position == 0 ? MEDIASUBTYPE_ARGB32 : MEDIASUBTYPE_RGB32);
        // 88 bytes is a VIDEOINFOHEADER without palette or masks: 48 bytes of rectangles, rates
        // and frame time, then the 40-byte BITMAPINFOHEADER.
        EXPECT_EQ(type.formatSize(), 88u);
        const auto video = readVideoInfoHeader(type.format());
        ASSERT_TRUE(video);
        EXPECT_EQ(video->bmiHeader.biWidth, 0);
        EXPECT_EQ(video->bmiHeader.biHeight, 0);
        EXPECT_EQ(video->bmiHeader.biSizeImage, 0u);
    }
}

TEST_F(FilterTypes, OfferedTypesAfterInputConnectionAreTopDownFrames) {
    // The input type is set first and the connection completed after it; the offered types then
    // carry the input's size instead of zeros.
    ASSERT_EQ(m_filter->SetMediaType(PINDIR_INPUT, inputType(16, 176, 144)), S_OK);
    ASSERT_EQ(m_filter->CompleteConnect(PINDIR_INPUT, nullptr), S_OK);
    MediaType type;
    ASSERT_EQ(m_filter->GetMediaType(0, &type), S_OK);
    const auto video = readVideoInfoHeader(type.format());
    ASSERT_TRUE(video);
    EXPECT_EQ(video->bmiHeader.biWidth, 176);
    EXPECT_EQ(video->bmiHeader.biHeight, -144);
    // The size comes from the height's magnitude, not its sign: 176 x 144 x 4 = 101376 bytes.
    EXPECT_EQ(video->bmiHeader.biSizeImage, 176u * 144 * 4);
    EXPECT_EQ(video->bmiHeader.biBitCount, 32);
    EXPECT_EQ(video->rcTarget.right, 176);
    // An offered type has to pass the filter's own check against the same input, here with a
    // height of -144 against 144.
    EXPECT_EQ(m_filter->CheckTransform(inputType(16, 176, 144), type), S_OK);
}

}  // namespace
}  // namespace glyphtest
