/*
 * Checks how the data classes are read from their stored bytes in older and current versions, and
 * that writing gives the current form back. Old forms are spelled out by hand with StoredBytes,
 * passed to KelData::construct with a version, and compared field by field after a cast to the
 * expected class. Current forms come from everyKind(), whose objects are written, read, cloned and
 * cut short. A stored form opens with its type number, because construct chooses the class from
 * it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "EveryKind.h"
#include "StoredBytes.h"
#include "kelforge/KelData.h"
#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataLED.h"
#include "kelforge/KelDataLoop.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelDataText.h"
#include "kelforge/KelDataVibrate.h"
#include "kelforge/KelDataWipe.h"
#include "kelforge/ModelError.h"

namespace kel::forge::test {
namespace {

// construct takes its position by reference and moves it, so comparing it with the end afterwards
// shows a form that was left partly unread. A form that is refused throws out of here before that
// check.
std::unique_ptr<KelData> readData(const std::vector<std::uint8_t>& bytes, std::uint32_t version) {
    BytePtr pos = bytes.data();
    auto data = KelData::construct(pos, bytes.data() + bytes.size(), version);
    EXPECT_EQ(pos, bytes.data() + bytes.size()) << "the whole form is consumed";
    return data;
}

template <typename T>
T& as(const std::unique_ptr<KelData>& data) {
    auto* typed = dynamic_cast<T*>(data.get());
    // A throw ends just this test; going on with a null pointer would bring down the whole test
    // program.
    if (!typed) throw std::logic_error("wrong data class");
    return *typed;
}

TEST(DataStoredForm, TextClearAtEndByVersion) {
    struct Case {
        std::uint32_t version;
        bool lastByte;
        std::uint8_t value;
        bool clearAtEnd;
    };
    // The last byte changes its meaning between versions: absent in 1.3 and taken as true,
    // inverted in 1.7 so that 0 reads as true, and direct in 1.12 so that 1 reads as true.
    for (const Case& c :
         {Case{v1(3), false, 0, true}, Case{v1(7), true, 0, true}, Case{v1(7), true, 1, false},
          Case{v1(12), true, 0, false}, Case{v1(12), true, 1, true}}) {
        StoredBytes s;
        s.i32(7).i32(1).i32(3).byte(1).str("Hello");
        if (c.lastByte) s.byte(c.value);
        auto data = readData(s.get(), c.version);
        auto& text = as<KelDataText>(data);
        EXPECT_EQ(text.text, "Hello");
        EXPECT_EQ(text.hAlign, 1);
        EXPECT_EQ(text.vAlign, 3);
        EXPECT_TRUE(text.append);
        EXPECT_EQ(text.clearAtEnd, c.clearAtEnd) << "version 1." << (c.version & 0xFFFF);
    }
}

TEST(DataStoredForm, PictureFormsOverVersions) {
    const auto png = pngHead(100, 100);
    struct Case {
        std::uint32_t version;
        int clearByte;  // -1 none
        bool clearAtEnd;
        bool hasVersion;
        bool hasFirst;
    };
    // Each row adds what its version stores: no clear byte in 1.0, an inverted one in 1.4 and 1.9,
    // a direct one in 1.12, then the version pair in 1.13 and the first encoding in 1.14.
    const Case cases[] = {
        {v1(0), -1, true, false, false},  {v1(4), 0, true, false, false}, {v1(9), 1, false, false, false},
        {v1(12), 0, false, false, false}, {v1(13), 1, true, true, false}, {v1(14), 1, true, true, true},
    };
    for (const Case& c : cases) {
        StoredBytes s;
        s.i32(6).i32(KelDataPicture::kFormatPng).i32(4).i32(1).i32(-5).i32(7).raw(png);
        // Version 1.0 has a bitmap behind the picture that is skipped. Its size is the product of
        // the two numbers after the zero, 3 * 2 = 6, which matches the six bytes given here.
        if (c.version == v1(0)) s.i32(0).i32(3).i32(2).u16(1).u16(24).bytes({1, 2, 3, 4, 5, 6});
        if (c.clearByte >= 0) s.byte(static_cast<std::uint8_t>(c.clearByte));
        if (c.hasVersion) s.i32(5).i32(30);
        if (c.hasFirst) s.byte(1).i32(3).raw({9, 9});
        auto data = readData(s.get(), c.version);
        auto& picture = as<KelDataPicture>(data);
        SCOPED_TRACE(c.version & 0xFFFF);
        EXPECT_EQ(picture.encoded(), png);
        EXPECT_EQ(picture.hAlign, 4);
        EXPECT_EQ(picture.hOffset, -5);
        EXPECT_EQ(picture.clearAtEnd, c.clearAtEnd);
        // A form too old to carry the version pair reads as version 4.0.
        EXPECT_EQ(picture.majorVersion, c.hasVersion ? 5 : 4);
        EXPECT_EQ(picture.minorVersion, c.hasVersion ? 30 : 0);
        EXPECT_EQ(picture.firstEncodingSaved, c.hasFirst);
        EXPECT_EQ(picture.pngSize().width, 100u);
    }
}

TEST(DataStoredForm, OldPictureIsWrittenInTheCurrentForm) {
    StoredBytes s;
    s.i32(6).i32(KelDataPicture::kFormatBmp).i32(2).i32(2).i32(0).i32(0).raw({'B', 'M'}).byte(0);
    auto data = readData(s.get(), v1(12));
    Bytes out;
    data->writeContents(out);
    StoredBytes expected;
    // What 1.12 lacks is filled in on writing: version 4 and 0, a cleared flag for the first
    // encoding, its format 0 and an empty block. The clear byte stays 0, since 1.12 already stores
    // it directly.
    expected.i32(6)
        .i32(1)
        .i32(2)
        .i32(2)
        .i32(0)
        .i32(0)
        .raw({'B', 'M'})
        .byte(0)
        .i32(4)
        .i32(0)
        .byte(0)
        .i32(0)
        .raw({});
    EXPECT_EQ(out, expected.get());
}

TEST(DataStoredForm, FrameAnimationAndAudioOldForms) {
    auto frame = readData(StoredBytes().i32(2).i32(7).byte(0).get(), v1(11));
    auto& f = as<KelDataAnimationFrame>(frame);
    EXPECT_EQ(f.number, 7);
    // Version 1.11 stores no alignment or offsets for a frame, so they come from the defaults: 2
    // and 2, with no offset.
    EXPECT_EQ(std::tie(f.hAlign, f.vAlign, f.hOffset, f.vOffset), std::make_tuple(2, 2, 0, 0));

    // An animation of another kind keeps what was stored; a morph animation draws its stream and
    // takes the stream's frame times and no lead time.
    auto animation =
        readData(StoredBytes().i32(1).i32(0).i32(120).raw({1, 2, 3}).i32(2).i32(0).i32(200).get(), v1(12));
    auto& a = as<KelDataAnimation>(animation);
    EXPECT_EQ(a.frameTimes, (std::vector<std::int32_t>{0, 200}));
    EXPECT_EQ(a.decodeTimeMs, 120);
    EXPECT_EQ(std::make_pair(a.majorVersion, a.minorVersion), std::make_pair(4, 0));
    EXPECT_TRUE(a.frameImages.empty());
    auto morph = readData(StoredBytes()
                              .i32(1)
                              .i32(1)
                              .i32(120)
                              .raw(test::writeMorph(test::walkingSquare(3, 40)))
                              .i32(2)
                              .i32(0)
                              .i32(200)
                              .get(),
                          v1(12));
    auto& m = as<KelDataAnimation>(morph);
    // The stored list held two times, 0 and 200; the three frames of the stream, 40 apart, replace
    // it with 0, 40 and 80.
    EXPECT_EQ(m.frameTimes, (std::vector<std::int32_t>{0, 40, 80}));
    EXPECT_EQ(m.decodeTimeMs, 0);
    EXPECT_EQ(m.frameImages.size(), 3u);
    EXPECT_EQ(m.workingData, m.storedData);

    auto audio = readData(StoredBytes().i32(3).i32(50).i32(32).i32(6).raw({1, 2}).get(), v1(8));
    auto& au = as<KelDataAudio>(audio);
    // Version 1.8 goes from the format straight to the encoded bytes, so rate and block alignment
    // stay 0.
    EXPECT_EQ(std::tie(au.volume, au.balance, au.format, au.rate, au.blockAlign),
              std::make_tuple(50, 32, 6, 0, 0));
    EXPECT_EQ(au.encoded, (Bytes{1, 2}));
    EXPECT_FALSE(au.hasPcm);
}

TEST(DataStoredForm, CurrentFormsRoundTripByteForByte) {
    for (const auto& data : everyKind()) {
        Bytes first;
        data->writeContents(first);
        // These bytes were just written in the current form, so they must be read with the
        // workspace version; an older one would expect other fields.
        auto read = readData(first, kWorkspaceVersion);
        Bytes second;
        read->writeContents(second);
        EXPECT_EQ(first, second) << "type " << static_cast<int>(data->type());
        auto copy = data->clone();
        Bytes third;
        copy->writeContents(third);
        EXPECT_EQ(first, third) << "clone of type " << static_cast<int>(data->type());
    }
}

TEST(DataStoredForm, EveryCutRaisesAFieldError) {
    const std::set<std::uint32_t> known = {
        msg::kBitmapPastEnd,      msg::kFieldPastEnd,         msg::kStringPastEnd,      msg::kRawDataPastEnd,
        msg::kTextSettingPastEnd, msg::kFrameSettingsPastEnd, msg::kLoopSettingPastEnd, msg::kBadPngHeader};
    for (const auto& data : everyKind()) {
        Bytes form;
        data->writeContents(form);
        // Every proper prefix is tried, from no bytes up to one short of the form. The full length
        // is left out because it parses.
        for (std::size_t cut = 0; cut < form.size(); ++cut) {
            const Bytes part(form.begin(), form.begin() + static_cast<std::ptrdiff_t>(cut));
            const auto id = errorId([&] {
                BytePtr pos = part.data();
                KelData::construct(pos, part.data() + part.size(), kWorkspaceVersion);
            });
            EXPECT_TRUE(known.contains(id)) << "type " << static_cast<int>(data->type()) << " cut at " << cut;
        }
    }
}

TEST(DataStoredForm, CutsAtTheSingleBytesRaiseTheirClassIds) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint32_t id;
    };
    // The id depends on the field that is cut. A text without its append byte raises the text
    // class's own id, while one that lacks only its last byte raises the general field id.
    const Case cases[] = {
        {StoredBytes().i32(10).i32(3).get(), msg::kLoopSettingPastEnd},
        {StoredBytes().i32(7).i32(1).i32(1).get(), msg::kTextSettingPastEnd},
        {StoredBytes().i32(2).i32(1).get(), msg::kFrameSettingsPastEnd},
        {StoredBytes().i32(7).i32(1).i32(1).byte(0).str("x").get(), msg::kFieldPastEnd},
        {StoredBytes().i32(7).i32(1).i32(1).byte(0).i32(2).byte('x').get(), msg::kStringPastEnd},
        {StoredBytes().i32(3).i32(1).i32(1).i32(5).i32(8000).i32(256).i32(10).byte(1).get(),
         msg::kRawDataPastEnd},
        {StoredBytes().i32(11).get(), msg::kUnknownDataType},
        {StoredBytes().i32(0).get(), msg::kUnknownDataType},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorId([&] {
                      BytePtr pos = c.bytes.data();
                      KelData::construct(pos, c.bytes.data() + c.bytes.size(), kWorkspaceVersion);
                  }),
                  c.id);
    }
    EXPECT_EQ(KelModelError(msg::kUnknownDataType).what(),
              std::string("KelData::construct> Unknown or invalid data type"));
}

TEST(DataStoredForm, SkippedBitmapRunningPastTheEndIsRefused) {
    StoredBytes s;
    s.i32(6)
        .i32(1)
        .i32(2)
        .i32(2)
        .i32(0)
        .i32(0)
        .raw({'B', 'M'})
        .i32(0)
        .i32(0x10000)
        .i32(0x10000)
        .u16(1)
        .u16(8);
    // The bitmap size 0x10000 * 0x10000 is 2^32, which is 0 in 32-bit arithmetic. Computed that
    // narrowly, the skip would seem to fit and this id would not be raised.
    EXPECT_EQ(errorId([&] { readData(s.get(), v1(0)); }), msg::kBitmapPastEnd);
}

}  // namespace
}  // namespace kel::forge::test
