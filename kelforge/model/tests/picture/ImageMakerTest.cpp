/*
 * Checks the picture path in three directions: dropped bytes become pool entries, entries become
 * picture packets and clear events, and packets become entries again. Insertion holds a registry,
 * a pool and the settings of one version for the first direction, while Row, pictureEntry and
 * packet build entries and events by hand, past the maker's own checks. Stored pictures are
 * compared by colour with what the same quantiser makes of the source, so the expected values
 * follow the encoder instead of being fixed bytes. Later tests run whole layouts through
 * MakerLayout and compare GIF frames with those of ImageMagick.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "../MakerLayout.h"
#include "JpegTestSupport.h"
#include "imagecodec/KelImage.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelResourceMakerImage.h"
#include "kelforge/ModelError.h"
#include "kelforgedecoders/StillImageDecoder.h"
#include "kelmodel/KelEventPictureCtrl.h"
#include "kelmodel/KelEventPicturePkt.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::forge::image_maker_test {
namespace {

using imagecodec::KelImage;
using imagecodec::KelImageCodec;
using kel::model::KelEventPictureCtrl;
using kel::model::KelEventPicturePkt;
using Maker = KelResourceMakerImage;
namespace jpeg = kel::animengines::test;

constexpr int kImage = static_cast<int>(KelLayoutType::Image);

// A picture with gradients and more than 256 colours.
KelImage colourful(std::uint32_t width, std::uint32_t height) {
    // Red grows with x, green with y, and blue is the low byte of x * y. At width 4 the reds are
    // 0, 63, 127 and 191, so the ramp stops short of 255. The number of colours is bounded by the
    // number of pixels: a 4 x 4 picture has 16, and 48 x 32 has 1536 different ones.
    KelImage image(24, width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            image.setPixel(x, y, (x * 255 / width) << 16 | (y * 255 / height) << 8 | ((x * y) & 0xFF));
    return image;
}

// save gives 0 on success. A failure is recorded against the running test, but the bytes written
// so far are still returned.
Bytes encoded(const KelImage& image, KelImageCodec codec) {
    Bytes out;
    EXPECT_EQ(image.save(codec, out), 0);
    return out;
}

Bytes jpegFile(bool progressive = false) {
    return jpeg::cjpeg(jpeg::makePicture(40, 30, false), progressive ? "-progressive" : "");
}

// Sets the data and its flag but no type, id or name, so the maker has to be found from the bytes.
// A test that needs a name adds it with its flag.
KelPlacementRecord dropped(const Bytes& data) {
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kDataSet;
    record.data = data;
    return record;
}

// The pool lives as long as the object, so several insertions in one test add to the same pool.
// Errors of the makers pass through insert to the test.
struct Insertion {
    explicit Insertion(int major, int minor) {
        settings.majorVersion = major;
        settings.minorVersion = minor;
        registry.setReporter(&reporter);
    }
    std::vector<std::uint32_t> insert(const Bytes& data) {
        std::vector<std::uint32_t> ids;
        registry.insertThroughMakers(pool, dropped(data), settings, ids, 0x10010);
        return ids;
    }
    // An unknown id or an entry whose data is not a picture throws here, which ends the test
    // instead of reading the wrong object. The reference is good as long as the entry stays in the
    // pool.
    const KelDataPicture& picture(std::uint32_t id) {
        return dynamic_cast<const KelDataPicture&>(*pool.at(id)->data);
    }

    // Declared before the registry, which is given its address, so that it is built first and
    // destroyed last.
    test::ScriptedReporter reporter;
    KelWorkspaceSettings settings;
    KelMakerRegistry registry{registerResourceMakers};
    KelResourcePool pool;
};

// Taken by value because expandPalette changes the image. Expanding first makes a palette picture
// comparable with a 24-bit one, whatever the order of its palette. The result holds pixels without
// the dimensions, so equal results do not prove equal width and height.
std::vector<std::uint32_t> colours(KelImage image) {
    if (image.paletteEntryCount() != 0) image.expandPalette();
    return {image.pixels().begin(), image.pixels().end()};
}

TEST(ImageMaker, DetectsEachFormatBySignatureAndNothingCutShort) {
    const Bytes tiffLittle = encoded(colourful(4, 4), KelImageCodec::Tiff);
    Bytes tiffBig = {'M', 'M', 0, '*', 0, 0, 0, 8};
    struct Case {
        const char* what;
        Bytes bytes;
        int format;
        // The fewest leading bytes by which the format is known: the whole bytes must be
        // recognised and one byte less than this must not.
        std::size_t signature;
    };
    // The Exif case needs 12 bytes, up to and including both zeros after the name; the segment
    // length 0x1234 before it plays no part. The JFIF case likewise needs the zero that ends its
    // name, the 11th byte.
    const Case cases[] = {
        {"PNG", encoded(colourful(4, 4), KelImageCodec::Png), Maker::kPng, 8},
        {"JFIF", jpegFile(), Maker::kJpeg, 11},
        {"Exif", {0xFF, 0xD8, 0xFF, 0xE1, 0x12, 0x34, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M'}, Maker::kJpeg, 12},
        {"JPEG without APPn", {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43}, Maker::kJpeg, 4},
        {"BMP", encoded(colourful(4, 4), KelImageCodec::Bmp), Maker::kBmp, 2},
        {"TIFF little-endian", tiffLittle, Maker::kTiff, 4},
        {"TIFF big-endian", tiffBig, Maker::kTiff, 4},
        {"GIF87a", {'G', 'I', 'F', '8', '7', 'a'}, Maker::kGif, 4},
        {"GIF89a", {'G', 'I', 'F', '8', '9', 'a'}, Maker::kGif, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Maker::detectFormat(c.bytes), c.format);
        EXPECT_EQ(Maker::detectFormat(std::span(c.bytes).first(c.signature - 1)), Maker::kNone);
    }
    // Without the zero after the name this is not a JPEG, although its first three bytes match the
    // case without APPn, which is known after four. A JFIF start that is cut short must not fall
    // back to that shorter rule.
    EXPECT_EQ(Maker::detectFormat(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}), Maker::kNone);
}

// The same JPEG goes into several versions: 5.10 turns it into a palette PNG, 5.20 keeps its
// bytes, and 4.01 refuses a progressive one.
TEST(ImageMaker, StoresJpegOnlyWhereTheVersionShowsIt) {
    const Bytes baseline = jpegFile();
    {
        Insertion f(5, 10);
        const auto ids = f.insert(baseline);
        ASSERT_EQ(ids.size(), 1u);
        const KelDataPicture& p = f.picture(ids[0]);
        EXPECT_EQ(p.format(), KelDataPicture::kFormatPng);
        // A PNG has 8 signature bytes, 8 bytes of chunk length and type, then 4 each for width and
        // height. The bit depth is therefore at offset 24 and the colour type at 25, where 3 means
        // palette. The size is asserted first so that both reads are in range.
        ASSERT_GT(p.encoded().size(), 26u);
        EXPECT_EQ(p.encoded()[24], 8) << "8 bits";
        EXPECT_EQ(p.encoded()[25], 3) << "palette";
        EXPECT_EQ(f.pool.at(ids[0])->name, "Image #1");
        EXPECT_EQ(f.pool.at(ids[0])->lead, 200u);
        // The 1 x 1 size is only a start; load replaces it with the size of the decoded picture.
        KelImage stored(24, 1, 1);
        stored.load(KelImageCodec::Png, p.encoded().span());
        // The bitmap for display must show the reduced colours that were stored, not those of the
        // JPEG that came in.
        EXPECT_EQ(colours(p.bitmap()), colours(stored));
    }
    {
        Insertion f(5, 20);
        const auto ids = f.insert(baseline);
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ(f.picture(ids[0]).format(), KelDataPicture::kFormatJpeg);
        EXPECT_TRUE(f.picture(ids[0]).encoded() == baseline);
        // The lead time depends on format and version: 250 for a JPEG here, 200 for the PNG in
        // 5.10 above, and 5000 for a JPEG in 5.10, as the conversion test below shows.
        EXPECT_EQ(f.pool.at(ids[0])->lead, 250u);
    }
    const Bytes progressive = jpegFile(true);
    {
        Insertion f(4, 1);
        try {
            f.insert(progressive);
            ADD_FAILURE() << "a progressive JPEG was taken into 4.01";
        } catch (const KelModelError& e) {
            EXPECT_EQ(e.messageId(), msg::kProgressiveJpeg);
            EXPECT_STREQ(e.what(), "Error: This version of Kel does not support progressive JPEGs.");
        }
        // The refusal must come before an entry is made, or at least take it back.
        EXPECT_TRUE(f.pool.empty());
    }
    {
        Insertion f(5, 20);
        const auto ids = f.insert(progressive);
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_TRUE(f.picture(ids[0]).encoded() == progressive);
    }
}

TEST(ImageMaker, OtherFormatsBecomePalettePngsOfTheQuantisedColours) {
    // All 1536 pixels differ in colour, so a palette of 256 cannot hold them and the quantiser has
    // to do real work.
    const KelImage source = colourful(48, 32);
    // PNG is in the list too: a 24-bit PNG is not kept as it came but reduced like the others.
    for (const KelImageCodec codec : {KelImageCodec::Bmp, KelImageCodec::Tiff, KelImageCodec::Png}) {
        SCOPED_TRACE(static_cast<int>(codec));
        Insertion f(5, 30);
        const auto ids = f.insert(encoded(source, codec));
        ASSERT_EQ(ids.size(), 1u);
        const KelDataPicture& p = f.picture(ids[0]);
        EXPECT_EQ(p.format(), KelDataPicture::kFormatPng);
        EXPECT_EQ(p.encoded()[25], 3);
        // These three formats are lossless, so running the quantiser on the source must give the
        // stored colours exactly, with no tolerance.
        KelImage quantised = source;
        quantised.quantize(false);
        KelImage stored(24, 1, 1);
        stored.load(KelImageCodec::Png, p.encoded().span());
        EXPECT_EQ(colours(stored), colours(quantised));
        EXPECT_EQ(colours(p.bitmap()), colours(stored));
    }
}

TEST(ImageMaker, BadPicturesRaiseTheirErrorsAndKeepEarlierEntries) {
    Insertion f(5, 30);
    // A good entry goes in first, so that the count at the end shows whether a failure removed it
    // or left a second one behind.
    ASSERT_EQ(f.insert(encoded(colourful(8, 8), KelImageCodec::Png)).size(), 1u);
    Bytes png = encoded(colourful(8, 8), KelImageCodec::Png);
    const Bytes bmp = encoded(colourful(8, 8), KelImageCodec::Bmp);
    const Bytes tiff = encoded(colourful(8, 8), KelImageCodec::Tiff);
    const Bytes jpg = jpegFile();
    // The cuts fall in different places. 20 bytes of PNG end inside its header chunk, which is
    // complete at 33, so 60 bytes reach into what follows. The BMP is cut inside its 54 bytes of
    // headers and the TIFF just after its 8-byte one. The last picture is whole but 321 pixels
    // wide, one more than the maker takes.
    const std::vector<Bytes> damaged = {
        Bytes(png.begin(), png.begin() + 20), Bytes(png.begin(), png.begin() + 60),
        Bytes(bmp.begin(), bmp.begin() + 30), Bytes(tiff.begin(), tiff.begin() + 12),
        Bytes(jpg.begin(), jpg.begin() + 40), encoded(colourful(321, 4), KelImageCodec::Bmp),
    };
    for (const Bytes& bytes : damaged) {
        try {
            f.insert(bytes);
            ADD_FAILURE() << "a damaged picture was taken";
        } catch (const KelModelError& e) {
            // Any error with a message id will do; which one each kind of damage raises is not
            // fixed here.
            EXPECT_NE(e.messageId(), 0u) << e.what();
        }
    }
    EXPECT_EQ(f.pool.size(), 1u);
}

TEST(ImageMaker, CopiesOnlyPicturesThatExist) {
    Insertion f(5, 30);
    const auto ids = f.insert(encoded(colourful(8, 8), KelImageCodec::Png));
    ASSERT_EQ(ids.size(), 1u);
    KelPlacementRecord copy;
    // Without the data flag the id names an existing entry to copy, and the type tells which maker
    // is asked.
    copy.flags = KelPlacementRecord::kIdSet | KelPlacementRecord::kTypeSet;
    copy.type = kImage;
    copy.id = ids[0];
    std::vector<std::uint32_t> newIds;
    f.registry.insertThroughMakers(f.pool, copy, f.settings, newIds, 0x10010);
    ASSERT_EQ(newIds.size(), 1u);
    EXPECT_TRUE(f.picture(newIds[0]).encoded() == f.picture(ids[0]).encoded());
    // The addresses are compared, not the pixels: both entries point at one bitmap, so changing
    // its pixels in place would show in both.
    EXPECT_EQ(f.picture(newIds[0]).bitmap().pixels().data(), f.picture(ids[0]).bitmap().pixels().data())
        << "a copy shares the display bitmap";
    for (const std::uint32_t missing : {99u}) {
        copy.id = missing;
        newIds.clear();
        try {
            f.registry.insertThroughMakers(f.pool, copy, f.settings, newIds, 0x10010);
            ADD_FAILURE();
        } catch (const KelModelError& e) {
            EXPECT_EQ(e.messageId(), msg::kNoPoolEntry);
        }
        EXPECT_TRUE(newIds.empty());
    }
    // The first picture and its one copy; the failed copy added nothing.
    EXPECT_EQ(f.pool.size(), 2u);
}

TEST(ImageMaker, GifWithoutThePluginShowsNotice173AndInsertsNothing) {
    Insertion f(5, 30);
    std::vector<KelResourceMaker*> makers;
    f.registry.makersForLayoutType(kImage, makers);
    // The directory is set on the registry's own maker, since that is the one insert goes through.
    // A separately built maker would leave this one looking in its usual place.
    dynamic_cast<KelResourceMakerImage&>(*makers.at(0)).setGifDecoderDirectory("/nonexistent");
    // The signature is enough to choose the GIF path. A missing decoder is reported as a notice,
    // so insert returns normally with no ids instead of throwing.
    EXPECT_TRUE(f.insert({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}).empty());
    EXPECT_EQ(f.reporter.notices, std::vector<std::uint32_t>{msg::kGifDecoderMissing});
    EXPECT_TRUE(f.pool.empty());
}

// Entries placed by hand, for the events.
struct Row {
    // Stores the bytes as they are, without quantising or a size check, so an entry can hold what
    // the maker itself would refuse. The entry goes into no pool: the caller owns it and must keep
    // it alive while makeEvents uses the plain pointers.
    std::unique_ptr<KelResourceInfo> add(const Bytes& png, std::uint32_t start, std::uint32_t end, bool clear,
                                         int major = 5, int minor = 30) {
        auto entry = std::make_unique<KelResourceInfo>();
        entry->type = kImage;
        entry->start = start;
        entry->end = end;
        entry->length = end - start;
        auto data = std::make_unique<KelDataPicture>();
        data->setEncoded(png, KelDataPicture::kFormatPng);
        data->setFormatVersion(major, minor);
        data->clearAtEnd = clear;
        entry->data = std::move(data);
        return entry;
    }
};

// Looks at the first track and keeps its order. The pointers belong to the file, so the file must
// outlive the result.
std::vector<const KelEventPicturePkt*> packets(const kel::model::KelFile& file) {
    std::vector<const KelEventPicturePkt*> out;
    for (const auto& e : file.tracks.at(0))
        if (const auto* p = dynamic_cast<const KelEventPicturePkt*>(e.get())) out.push_back(p);
    return out;
}

// Takes each picture control event as a clear, whatever its action.
std::vector<std::uint32_t> clearTimes(const kel::model::KelFile& file) {
    std::vector<std::uint32_t> out;
    for (const auto& e : file.tracks.at(0))
        if (dynamic_cast<const KelEventPictureCtrl*>(e.get())) out.push_back(e->getTime());
    return out;
}

TEST(ImageMaker, SendsEachPictureOnceAndReusesIdsAfter64) {
    KelMakerRegistry registry;
    KelResourceMakerImage maker(registry);
    Row row;
    std::vector<std::unique_ptr<KelResourceInfo>> entries;
    const Bytes a = encoded(colourful(4, 4), KelImageCodec::Png);
    entries.push_back(row.add(a, 1000, 2000, false));
    entries.push_back(row.add(a, 3000, 4000, false));
    // Each width from 5 to 68 gives different bytes, so these are 64 pictures that differ from one
    // another and from the first. With it there are 65, one more than the ids 0 to 63 can tell
    // apart.
    for (std::uint32_t i = 0; i < 64; ++i)
        entries.push_back(row.add(encoded(colourful(5 + i, 4), KelImageCodec::Png), 5000 + i * 1000,
                                  5500 + i * 1000, false));
    // The first picture again: its id now shows the 65th distinct picture, so it is sent anew.
    entries.push_back(row.add(a, 80000, 81000, false));
    std::vector<const KelResourceInfo*> pointers;
    for (const auto& e : entries) pointers.push_back(e.get());
    kel::model::KelFile file;
    maker.makeEvents(pointers, KelWorkspaceSettings{}, file);
    const auto sent = packets(file);
    // A repeated picture still gets its own packet, so the index into sent is the index into
    // entries: 0 and 1 are the first picture, 2 to 65 the 64 others, 66 the first again.
    ASSERT_EQ(sent.size(), entries.size());
    EXPECT_EQ(sent[0]->getOperation(), 2);
    EXPECT_EQ(sent[0]->getPictureId(), 0);
    // Operation 3 shows the picture already stored under the id, where operation 2 brings its
    // bytes along.
    EXPECT_EQ(sent[1]->getOperation(), 3);
    EXPECT_EQ(sent[1]->getPictureId(), 0);
    EXPECT_EQ(sent[2]->getPictureId(), 1);
    EXPECT_EQ(sent[65]->getOperation(), 2);
    EXPECT_EQ(sent[65]->getPictureId(), 0) << "the 65th distinct picture";
    // Id 0 was given away just before, so the first picture counts as new. The numbering goes on
    // from there, and it takes id 1 from the 5 x 4 picture.
    EXPECT_EQ(sent[66]->getOperation(), 2);
    EXPECT_EQ(sent[66]->getPictureId(), 1);
    EXPECT_EQ(sent[0]->getTime(), 800u) << "start less the lead time";
    EXPECT_EQ(sent[0]->getDecodeTime(), 200u);
    // No entry asks for a clear at its end, so the one at time 0 is the clear that opens the file.
    EXPECT_EQ(clearTimes(file), std::vector<std::uint32_t>{0});
}

TEST(ImageMaker, ClearsAtTheEndOnlyWithoutAPictureSentBeforeIt) {
    KelMakerRegistry registry;
    KelResourceMakerImage maker(registry);
    Row row;
    const Bytes a = encoded(colourful(4, 4), KelImageCodec::Png);
    const Bytes b = encoded(colourful(6, 4), KelImageCodec::Png);
    struct Case {
        std::uint32_t nextStart;  // 0: no next picture
        std::vector<std::uint32_t> clears;
    };
    // The next picture is sent 200 ms before its start.
    const Case cases[] = {{0, {0, 2000}}, {2100, {0}}, {2199, {0}}, {2200, {0, 2000}}, {5000, {0, 2000}}};
    // The first picture ends at 2000. A next start of 2199 means sending at 1999, which is before
    // the end, so the new picture replaces the old and no clear is needed. A start of 2200 means
    // sending at 2000, which no longer counts as before, so the clear comes back. The clear at 0
    // is there in each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nextStart);
        std::vector<std::unique_ptr<KelResourceInfo>> entries;
        entries.push_back(row.add(a, 1000, 2000, true));
        if (c.nextStart != 0) entries.push_back(row.add(b, c.nextStart, c.nextStart + 500, false));
        std::vector<const KelResourceInfo*> pointers;
        for (const auto& e : entries) pointers.push_back(e.get());
        kel::model::KelFile file;
        maker.makeEvents(pointers, KelWorkspaceSettings{}, file);
        EXPECT_EQ(clearTimes(file), c.clears);
    }
    // A picture that starts before its lead time is sent at 0, not some 49 days later.
    const auto early = row.add(a, 100, 900, false, 4, 0);
    kel::model::KelFile file;
    // Times are unsigned 32-bit milliseconds, so 100 less a larger lead time would wrap round to
    // nearly 2^32. The subtraction has to stop at 0.
    maker.makeEvents({early.get()}, KelWorkspaceSettings{}, file);
    ASSERT_EQ(packets(file).size(), 1u);
    EXPECT_EQ(packets(file)[0]->getTime(), 0u);
}

// Pixels of a fixed pseudo-random sequence: a picture no encoder can make small.
KelImage noise(std::uint32_t width, std::uint32_t height) {
    // The start value is fixed, so each run gives the same picture. The unsigned product wraps by
    // definition, and the shift by 8 drops the low bits, which repeat after short periods in a
    // generator of this kind.
    KelImage image(24, width, height);
    std::uint32_t state = 12345;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, state >> 8);
        }
    return image;
}

// A JPEG of exactly `size` bytes: a comment segment after its JFIF segment fills it up.
Bytes jpegOfSize(std::size_t size) {
    Bytes jpg = jpegFile();
    // The size must exceed the plain JPEG's by at least the 4 bytes of marker and length, since
    // the unsigned difference would wrap below zero.
    const std::size_t segment = size - jpg.size();  // marker, length and comment
    // The length field counts itself and the text but not the two marker bytes. A segment of 1002
    // bytes therefore has length 1000, written high byte first as 0x03 0xE8.
    Bytes comment = {0xFF, 0xFE, static_cast<std::uint8_t>((segment - 2) >> 8),
                     static_cast<std::uint8_t>(segment - 2)};
    comment.resize(segment, 'k');
    // The first 20 bytes are the 2-byte start marker and the 18-byte JFIF segment, which has to
    // stay directly after the start.
    jpg.insert(jpg.begin() + 20, comment.begin(), comment.end());
    return jpg;
}

TEST(ImageMaker, RefusesPicturesLargerThanAPacketHolds) {
    // A 320 x 320 photo-like picture whose 8-bit PNG is far above what a packet holds.
    const Bytes big = encoded(noise(320, 320), KelImageCodec::Png);
    Insertion f(5, 10);
    ASSERT_EQ(f.insert(encoded(colourful(8, 8), KelImageCodec::Png)).size(), 1u);
    KelPlacementRecord named = dropped(big);
    // Adds the name to the data flag that dropped has set; a plain assignment would lose the data.
    named.flags |= KelPlacementRecord::kNameSet;
    named.name = "big.png";
    std::vector<std::uint32_t> ids;
    try {
        f.registry.insertThroughMakers(f.pool, named, f.settings, ids, 0x10010);
        ADD_FAILURE() << "a picture larger than its packet was taken";
    } catch (const KelModelError& e) {
        EXPECT_EQ(e.messageId(), msg::kPictureTooLarge);
        const std::string text = e.what();
        // The text is checked in pieces because the byte count between them depends on the PNG
        // encoder.
        EXPECT_NE(text.find("The picture big.png ("), std::string::npos) << text;
        EXPECT_NE(text.find(" bytes as PNG)"), std::string::npos) << text;
        EXPECT_NE(text.find("65530 bytes"), std::string::npos) << text;
    }
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(f.pool.size(), 1u) << "the entry made before stays";

    // A JPEG stays as it is where the version shows JPEG: the limit is the packet's to the byte,
    // and a picture at the limit goes out in a file that reads back.
    const Bytes largest = jpegOfSize(KelDataPicture::kMaxEncodedBytes);
    test::MakerLayout layout("0520");
    const std::uint32_t id = layout.put(kImage, largest, 1000, 1000);
    // One byte over the limit is refused, which together with the entry above fixes the limit
    // exactly.
    EXPECT_THROW(layout.insert(kImage, jpegOfSize(KelDataPicture::kMaxEncodedBytes + 1)), KelModelError);
    const kel::model::KelFile generated = layout.generate();
    const auto sent = packets(generated);
    ASSERT_EQ(sent.size(), 1u);
    Bytes data;
    sent[0]->getImageData(data);
    EXPECT_TRUE(data == largest);
    // The refused picture has left no entry beside the largest one.
    EXPECT_EQ(layout.layout->getResourcePool().size(), 1u);
    EXPECT_EQ(layout.data<KelDataPicture>(id).format(), KelDataPicture::kFormatJpeg);

    // One that reaches the timeline by another road (a workspace) stops the file with the same
    // error, naming the entry, instead of the packet's own.
    Row row;
    // Row does not check the size, so the oversized PNG gets as far as makeEvents, which has to
    // check again.
    const auto entry = row.add(big, 1000, 2000, false);
    entry->name = "Image #7";
    KelResourceMakerImage maker(f.registry);
    kel::model::KelFile file;
    try {
        maker.makeEvents({entry.get()}, KelWorkspaceSettings{}, file);
        ADD_FAILURE() << "a picture larger than its packet was sent";
    } catch (const KelModelError& e) {
        EXPECT_EQ(e.messageId(), msg::kPictureTooLarge);
        // rfind with position 0 tests whether the text begins this way, so nothing may stand
        // before the entry's name and sentence.
        EXPECT_EQ(std::string(e.what()).rfind("The picture Image #7 (", 0), 0u) << e.what();
    }
}

// Picture packets for the import, with their times set.
std::unique_ptr<KelEventPicturePkt> packet(std::uint32_t time, int id, const Bytes& data, int operation = 2) {
    // Alignment 4 and position 7 are there to be found again in the imported entry. Operation 3
    // gets no image data, since it refers to bytes sent earlier under its id. The time is set by
    // hand because these events do not come from a parsed file.
    auto p = std::make_unique<KelEventPicturePkt>();
    p->setTime(time);
    p->setFormat(2);
    p->setHorizAlign(2);
    p->setVertAlign(4);
    p->setVertPosition(7);
    p->setPictureId(id);
    p->setOperation(operation);
    if (operation != 3) p->setImageData(data);
    return p;
}

// Import holds a picture back until the next event shows how long it lasts. A picture starts 200
// ms after its packet, and it is kept when that start is less than 5 ms after the next packet's
// time, or when a clear follows, as here at 3000.
TEST(ImageMaker, ImportCommitsPicturesThatStartBeforeTheNextPacketAndLogsTheRest) {
    Insertion f(5, 30);
    KelResourceMakerImage maker(f.registry);
    const Bytes a = encoded(colourful(4, 4), KelImageCodec::Png);
    const Bytes b = encoded(colourful(6, 4), KelImageCodec::Png);
    std::vector<std::unique_ptr<kel::model::KelEvent>> events;
    events.push_back(packet(1000, 0, a));      // starts at 1200
    events.push_back(packet(1197, 1, b));      // 1200 < 1197 + 5: the first is committed
    events.push_back(packet(1198, 0, {}, 3));  // 1397 is not before 1203: discarded
    auto clear = std::make_unique<KelEventPictureCtrl>();
    clear->setAction(3);
    clear->setTime(3000);
    events.push_back(std::move(clear));
    // The clear at 3000 has already ended the last picture, so this one has nothing to end: it is
    // logged and makes no entry.
    auto lonely = std::make_unique<KelEventPictureCtrl>();
    lonely->setAction(3);
    lonely->setTime(3500);
    events.push_back(std::move(lonely));
    // The track lists hold plain pointers; the events vector owns the events and must outlive
    // makeResources.
    KelEventsByTrack byTrack(1);
    for (const auto& e : events) byTrack[0].push_back(e.get());
    maker.makeResources(f.pool, byTrack, 10000, f.settings, {});
    ASSERT_EQ(f.pool.size(), 2u);
    const KelResourceInfo& first = *f.pool.begin()->second;
    const KelResourceInfo& second = *std::next(f.pool.begin())->second;
    EXPECT_EQ(first.start, 1200u);
    // 1397 is the start of the discarded second picture (1197 + 200). It still ends the first,
    // although it gets no entry itself, which leaves a gap of 1 ms before the picture that starts
    // at 1398.
    EXPECT_EQ(first.end, 1397u);
    EXPECT_EQ(f.picture(first.id).bitmap().width(), 4u);
    EXPECT_EQ(second.start, 1398u);
    EXPECT_EQ(second.end, 3000u);
    // The bytes of the first packet stay known under id 0 even though packet 1 came between.
    EXPECT_TRUE(f.picture(second.id).encoded() == f.picture(first.id).encoded())
        << "operation 3 takes the bytes stored under its id";
    EXPECT_TRUE(f.picture(second.id).clearAtEnd);
    EXPECT_EQ(f.picture(second.id).vAlign, 4);
    EXPECT_EQ(f.picture(second.id).vOffset, 7);
    const std::vector<std::string> logs = {
        "Resource 2 does not start until at or after the next image's start time",
        "Picture Control Clear Event exists without a picture packet"};
    EXPECT_EQ(f.reporter.logs, logs);
}

}  // namespace
}  // namespace kel::forge::image_maker_test

namespace kel::forge::image_maker_test {
namespace {

// Every picture packet of a file with its time, as the handset engines decode it.
std::vector<std::pair<std::uint32_t, KelImage>> shownPictures(const kel::model::KelFile& file) {
    // Keeps the latest bytes of each id, as an engine must: a packet with data replaces what its
    // id held, and operation 3 draws from it. The packets' times must already be computed.
    std::vector<std::pair<std::uint32_t, KelImage>> out;
    std::map<int, Bytes> stored;
    for (const auto& e : file.tracks.at(0)) {
        const auto* p = dynamic_cast<const KelEventPicturePkt*>(e.get());
        if (!p) continue;
        if (p->getOperation() != 3) p->getImageData(stored[p->getPictureId()]);
        KelImage image(24, 1, 1);
        makeBitmap(image, stored[p->getPictureId()],
                   p->getFormat() == 3 ? kPictureKindJpeg : kPictureKindPng);
        out.emplace_back(p->getTime(), image);
    }
    return out;
}

TEST(ImageMaker, ExamplePicturesComeBackWithTheirPixels) {
    const std::filesystem::path path = std::filesystem::path(KEL_SOURCE_DIR) / "examples" / "pictures.jiv";
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as the
    // declaration of a function.
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    kel::model::KelFile original;
    original.parse(bytes);
    // A parsed file holds time differences between events; without this step the packets would
    // have no absolute times to compare.
    kel::model::KelFile::computeEventTimes(original.tracks);
    test::MakerLayout f;
    f.open(bytes);
    EXPECT_EQ(f.entriesOf(kImage).size(), 2u);
    EXPECT_EQ(f.unhandled.count(27), 0u);
    EXPECT_EQ(f.unhandled.count(33), 0u);
    const auto before = shownPictures(original);
    const auto after = shownPictures(f.generate());
    // The loop below indexes both lists by the same number, so a difference in length has to stop
    // the test here. The pixel counts are asserted for the same reason.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].first, before[i].first);
        const auto a = colours(before[i].second);
        const auto b = colours(after[i].second);
        ASSERT_EQ(a.size(), b.size());
        // The largest difference in a single colour channel over the whole picture. 0x102030
        // against 0x122030 gives 2, and up to 4 is let through.
        int worst = 0;
        for (std::size_t k = 0; k < a.size(); ++k)
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(static_cast<int>((a[k] >> shift) & 0xFF) -
                                                 static_cast<int>((b[k] >> shift) & 0xFF)));
        EXPECT_LE(worst, 4);
    }
}

}  // namespace
}  // namespace kel::forge::image_maker_test

namespace kel::forge::image_maker_test {
namespace {

// Makes an entry past the maker, so its bytes are neither checked nor reduced. The caller has to
// put it into the pool under the same id that is written into it.
std::unique_ptr<KelResourceInfo> pictureEntry(std::uint32_t id, const Bytes& bytes, std::int32_t format) {
    auto entry = std::make_unique<KelResourceInfo>();
    entry->id = id;
    entry->type = kImage;
    entry->channel = 0;
    entry->length = 1000;
    auto data = std::make_unique<KelDataPicture>();
    data->setEncoded(bytes, format);
    data->setFormatVersion(5, 20);
    entry->data = std::move(data);
    return entry;
}

// One entry is a JPEG and the other a 24-bit PNG, so neither already has the palette form that
// both must end in.
TEST(PictureFormats, ReencodingMakesEveryPictureAnEightBitPng) {
    test::MakerLayout f;
    KelResourcePool& pool = f.layout->getResourcePool();
    const Bytes rgb = encoded(colourful(20, 10), KelImageCodec::Png);
    pool.emplace(1, pictureEntry(1, jpegFile(), KelDataPicture::kFormatJpeg));
    pool.emplace(2, pictureEntry(2, rgb, KelDataPicture::kFormatPng));
    f.layout->reencodeImages();
    for (const std::uint32_t id : {1u, 2u}) {
        SCOPED_TRACE(id);
        const auto& p = dynamic_cast<const KelDataPicture&>(*pool.at(id)->data);
        EXPECT_EQ(p.format(), KelDataPicture::kFormatPng);
        EXPECT_EQ(p.encoded()[24], 8);
        EXPECT_EQ(p.encoded()[25], 3);
        KelImage stored(24, 1, 1);
        stored.load(KelImageCodec::Png, p.encoded().span());
        // Re-encoding has to renew the bitmap for display together with the bytes, or the two
        // would show different colours.
        EXPECT_EQ(colours(p.bitmap()), colours(stored));
        EXPECT_EQ(pool.at(id)->lead, 200u);
    }
    EXPECT_EQ(dynamic_cast<const KelDataPicture&>(*pool.at(2)->data).bitmap().width(), 20u);
}

// A photo-like picture (a ramp under coarse grain of every colour) whose JPEG fits a picture packet
// while its palette PNG does not: re-encoding keeps it as it came and says so, and the file still
// exports.
TEST(PictureFormats, ReencodingKeepsAPictureWhosePaletteFormDoesNotFit) {
    constexpr std::uint32_t kSide = 320;  // the largest picture the maker takes
    KelImage photo(24, kSide, kSide);
    std::uint32_t state = 777;
    // Keeps each channel in a byte. The ramp runs from 20 to 219 and grain and tint each add -32
    // to 31, so a red of 20 - 32 - 32 = -44 can occur. Unclamped, such a value would spill into
    // the neighbouring channels.
    const auto channel = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x) {
            state = state * 1664525u + 1013904223u;
            // Grain and tint come from different bits of the state, 16 to 21 and 8 to 13. Grain
            // moves all three channels together, while tint pushes red and blue apart.
            const int grain = static_cast<int>((state >> 16) & 0x3F) - 32;
            const int tint = static_cast<int>((state >> 8) & 0x3F) - 32;
            const int level = static_cast<int>(x * 200 / kSide + 20) + grain;
            photo.setPixel(x, y, channel(level + tint) << 16 | channel(level) << 8 | channel(level - tint));
        }
    const Bytes jpeg = encoded(photo, KelImageCodec::Jpeg);
    // Goes through the steps of re-encoding by hand: decode the JPEG, reduce it, save it as PNG.
    // The two asserts below stop the test if the picture no longer fits as JPEG or begins to fit
    // as PNG, since it would then prove nothing.
    KelImage palette(24, 1, 1);
    palette.load(KelImageCodec::Jpeg, jpeg);
    palette.quantize(false);
    ASSERT_LE(jpeg.size(), KelDataPicture::kMaxEncodedBytes);
    ASSERT_GT(encoded(palette, KelImageCodec::Png).size(), KelDataPicture::kMaxEncodedBytes);

    test::MakerLayout f("0520");
    const std::uint32_t id = f.put(kImage, jpeg, 1000, 1000);
    const Bytes small = encoded(colourful(20, 10), KelImageCodec::Png);
    KelResourcePool& pool = f.layout->getResourcePool();
    // The next id is free because put has made the one entry there is. This small picture shows
    // that one failure does not stop the rest.
    pool.emplace(id + 1, pictureEntry(id + 1, small, KelDataPicture::kFormatPng));
    // Drops whatever put may have reported, so that the check below sees the notices of
    // re-encoding alone.
    f.reporter.notices.clear();
    f.layout->reencodeImages();
    const auto& kept = f.data<KelDataPicture>(id);
    EXPECT_EQ(kept.format(), KelDataPicture::kFormatJpeg);
    EXPECT_TRUE(Bytes(kept.encoded().begin(), kept.encoded().end()) == jpeg);
    EXPECT_EQ(f.reporter.notices, std::vector<std::uint32_t>{msg::kConvertedImageTooLarge});
    // The others are re-encoded as before.
    EXPECT_EQ(dynamic_cast<const KelDataPicture&>(*pool.at(id + 1)->data).encoded()[25], 3);
    // The kept JPEG is within the packet's limit, so the file can still be made.
    EXPECT_NO_THROW(f.generate());
}

TEST(PictureFormats, ConversionGoesToJpegAndBackToTheFirstBytes) {
    test::MakerLayout f;
    KelResourcePool& pool = f.layout->getResourcePool();
    const Bytes png = encoded(colourful(20, 10), KelImageCodec::Png);
    pool.emplace(1, pictureEntry(1, png, KelDataPicture::kFormatPng));
    // The reference is used again after each conversion, so convertImageFormat has to change this
    // object in place and not put a new one into the entry.
    auto& picture = dynamic_cast<KelDataPicture&>(*pool.at(1)->data);
    picture.setFormatVersion(5, 10);
    ASSERT_TRUE(f.layout->convertImageFormat(1));
    EXPECT_EQ(picture.format(), KelDataPicture::kFormatJpeg);
    EXPECT_EQ(Maker::detectFormat(picture.encoded().span()), Maker::kJpeg);
    EXPECT_EQ(pool.at(1)->lead, 5000u) << "a JPEG's lead time in 5.10";
    ASSERT_TRUE(f.layout->convertImageFormat(1));
    EXPECT_EQ(picture.format(), KelDataPicture::kFormatPng);
    // A JPEG loses detail, so decoding it could not give back these exact bytes. The entry has to
    // keep its first PNG through the conversion.
    EXPECT_TRUE(picture.encoded() == png);
    // The lead time goes back with the format; left at 5000 it would have the PNG sent far too
    // early.
    EXPECT_EQ(pool.at(1)->lead, 200u);
    EXPECT_TRUE(f.reporter.notices.empty());

    // Noise makes a JPEG larger than a handset takes: the PNG stays, undecoded.
    KelImage noise(24, 480, 480);
    std::uint32_t seed = 1;
    for (std::uint32_t y = 0; y < 480; ++y)
        for (std::uint32_t x = 0; x < 480; ++x) {
            // Unsigned arithmetic wraps, and the fixed seed makes the same noise each run. In the
            // next line the shift binds before the mask, so the pixel is the upper 24 bits of the
            // seed.
            seed = seed * 1103515245 + 12345;
            noise.setPixel(x, y, seed >> 8 & 0xFFFFFF);
        }
    Bytes noisyJpeg;
    noise.save(KelImageCodec::Jpeg, noisyJpeg);
    // Whether the JPEG passes the limit depends on the encoder. If it does not, the test fails in
    // the other branch instead of passing without having tried the case.
    if (noisyJpeg.size() > 65530) {
        const Bytes noisy = encoded(noise, KelImageCodec::Png);
        pool.emplace(2, pictureEntry(2, noisy, KelDataPicture::kFormatPng));
        // The result is true although the picture stays a PNG: it tells that the entry is a
        // picture, and the notice tells that the conversion was given up.
        ASSERT_TRUE(f.layout->convertImageFormat(2));
        EXPECT_TRUE(dynamic_cast<const KelDataPicture&>(*pool.at(2)->data).encoded() == noisy);
        EXPECT_EQ(f.reporter.notices, std::vector<std::uint32_t>{msg::kConvertedImageTooLarge});
    } else {
        ADD_FAILURE() << "the noise's JPEG has only " << noisyJpeg.size() << " bytes";
    }

    // The data is a picture but the type says text. The false result shows that the type decides,
    // before the data is looked at as an image.
    auto text = std::make_unique<KelResourceInfo>();
    text->type = static_cast<int>(KelLayoutType::Text);
    text->data = std::make_unique<KelDataPicture>();
    pool.emplace(3, std::move(text));
    EXPECT_FALSE(f.layout->convertImageFormat(3));
}

}  // namespace
}  // namespace kel::forge::image_maker_test

namespace kel::forge::image_maker_test {
namespace {

// A file that cannot be opened gives an empty vector, with no error of its own.
Bytes fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(GifPictures, EveryFrameIsTheCoalescedCanvasOverWhite) {
    const std::string convert = kel::testsupport::findProgram("convert");
    if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    kel::testsupport::ScratchDir dir("gif-frames");
    const std::string gif = (dir.path() / "x.gif").string();
    // Three frames: a red canvas kept, a blue square cleared after it, and a frame with
    // transparent pixels whose canvas comes back afterwards.
    const auto made = kel::testsupport::runTool(
        {convert,     "-dispose", "none",    "-size", "10x8",     "xc:red", "-dispose",  "background",
         "-size",     "4x4",      "xc:blue", "-set",  "page",     "+1+1",   "-dispose",  "previous",
         "-size",     "5x3",      "xc:none", "-fill", "green",    "-draw",  "point 1 1", "-draw",
         "point 3 2", "-set",     "page",    "+4+4",  "-dispose", "none",   "-size",     "2x2",
         "xc:yellow", "-set",     "page",    "+0+0",  gif});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    // Coalescing makes each frame a full canvas with the earlier frames and their disposal worked
    // in. Removing the alpha over white then turns cleared and transparent pixels white, which is
    // what the maker must produce on its own.
    const auto frames =
        kel::testsupport::runTool({convert, gif, "-coalesce", "-background", "white", "-alpha", "remove",
                                   (dir.path() / "frame_%d.png").string()});
    ASSERT_EQ(frames.exitCode, 0) << frames.errors;
    Insertion f(5, 30);
    const auto ids = f.insert(fileBytes(gif));
    // One entry for each of the four frames, the yellow square included. The green points are
    // disposed of as "previous", so the yellow square lies on the canvas as it was before them.
    ASSERT_EQ(ids.size(), 4u) << "notices: " << f.reporter.notices.size();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        KelImage expected(24, 1, 1);
        expected.load(KelImageCodec::Png, fileBytes(dir.path() / ("frame_" + std::to_string(i) + ".png")));
        // Stored as 8-bit palette PNGs: the quantiser's colours of ImageMagick's frame.
        expected.quantize(false);
        EXPECT_EQ(colours(f.picture(ids[i]).bitmap()), colours(expected));
        // ImageMagick counts its frame files from 0, the maker names its entries from 1.
        EXPECT_EQ(f.pool.at(ids[i])->name, "Image #" + std::to_string(i + 1));
    }
}

TEST(GifPictures, APluginWithoutItsEntriesShowsNotice174) {
    kel::testsupport::ScratchDir dir("gif-plugin");
    // Any library that is not the plug-in: the suite's picture codec's own zlib.
    std::filesystem::path other;
    for (const char* candidate : {"/usr/lib/x86_64-linux-gnu/libz.so.1", "/lib/x86_64-linux-gnu/libz.so.1"})
        if (std::filesystem::exists(candidate)) other = candidate;
    if (other.empty()) GTEST_SKIP() << "no zlib library to stand in";
    // The copy takes the name the maker looks for in its directory, so the library loads and the
    // failure comes later, when its entries are sought. That is what sets this notice apart from
    // the one for a missing plug-in.
    std::filesystem::copy_file(other, dir.path() / "libKelGifDecoder.so");
    std::filesystem::permissions(dir.path() / "libKelGifDecoder.so", std::filesystem::perms::owner_all |
                                                                         std::filesystem::perms::group_read |
                                                                         std::filesystem::perms::others_read);
    Insertion f(5, 30);
    std::vector<KelResourceMaker*> makers;
    // As in the test without the plug-in, the directory must be set on the maker that insert uses.
    f.registry.makersForLayoutType(kImage, makers);
    dynamic_cast<KelResourceMakerImage&>(*makers.at(0)).setGifDecoderDirectory(dir.path());
    EXPECT_TRUE(f.insert({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}).empty());
    EXPECT_EQ(f.reporter.notices, std::vector<std::uint32_t>{msg::kGifDecoderInterface});
    EXPECT_TRUE(f.pool.empty());
}

}  // namespace
}  // namespace kel::forge::image_maker_test

namespace kel::forge::image_maker_test {
namespace {

TEST(ImageMaker, ImportRefusesAPacketOfAnUnknownFormatAndKeepsWhatCameBefore) {
    Insertion f(5, 30);
    KelResourceMakerImage maker(f.registry);
    const Bytes a = encoded(colourful(4, 4), KelImageCodec::Png);
    auto good = packet(0, 0, a);
    kel::model::KelBytes bytes;
    // Serialises a good packet so that one field can be changed in its bytes; the bad format then
    // arrives by parsing, as it would from a file.
    good->getData(bytes);
    // The format code sits in the low bits of the second payload byte (after the delta byte, the
    // class bytes and the length); 4 and above name none.
    ASSERT_GT(bytes.size(), 6u);
    // Keeps the top two bits, which belong to something else, and sets the low six to 5: 0x82
    // becomes 0x85.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0xC0) | 5);
    auto bad = std::make_unique<KelEventPicturePkt>(bytes, kel::model::KelParseContext{});
    bad->setTime(2000);
    auto clear = std::make_unique<KelEventPictureCtrl>();
    clear->setAction(3);
    clear->setTime(1000);
    KelEventsByTrack byTrack(1);
    // The order matters: the clear at 1000 completes the good picture before the bad packet at
    // 2000 raises the error. The lists hold plain pointers, so the three events must outlive the
    // call.
    byTrack[0] = {good.get(), clear.get(), bad.get()};
    try {
        maker.makeResources(f.pool, byTrack, 10000, f.settings, {});
        ADD_FAILURE() << "the packet was taken";
    } catch (const KelModelError& e) {
        EXPECT_EQ(e.messageId(), msg::kPictureBadFormat);
        EXPECT_STREQ(e.what(), "Kel file picture packet: invalid image format");
    }
    // The error does not undo the import: entries completed before it remain in the pool.
    EXPECT_EQ(f.pool.size(), 1u) << "the picture cleared before stays";
}

}  // namespace
}  // namespace kel::forge::image_maker_test
