// The document's operations for the picture and animation pages: a picture's Convert, and the
// frames moved forward when new animation data needs more decode time than the picture before it
// leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DocTestSupport.h"
#include "MorphWriter.h"
#include "imagecodec/KelImage.h"
#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelDataPicture.h"

namespace kel::forge::doc::test {
namespace {

using kel::imagecodec::KelImage;
using kel::imagecodec::KelImageCodec;

// Drives a document through image conversion and the decode overlap fix, then checks placements,
// hints, message boxes and the modified flag. The fixture inserts generated pictures and a morph
// animation and places the frames; the tests then change the animation's decode time directly and
// ask the document to repair the layout. Positions are read before and after with the same id
// list, so index i means the same frame in both. The saved state has to be marked after the setup
// and before the step under test, otherwise the checks would also see hints, boxes and changes
// from the setup.
struct PictureFixture : DocFixture {
    std::uint32_t insert(KelPlacementRecord record) {
        std::vector<std::uint32_t> newIds;
        doc->addResources(record, newIds);
        // A non-fatal check, since the fatal gtest macros cannot be used in a function that
        // returns a value. An empty list therefore gives id 0, and the test goes on.
        EXPECT_EQ(newIds.size(), 1u);
        return newIds.empty() ? 0 : newIds.front();
    }
    std::uint32_t insertPicture(std::uint32_t width = 20, std::uint32_t height = 10) {
        KelImage image(24, width, height);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                image.setPixel(x, y, (x * 40) << 16 | (y * 20) << 8 | 0x40);
        KelPlacementRecord record;
        record.flags = KelPlacementRecord::kDataSet;
        image.save(KelImageCodec::Png, record.data);
        return insert(record);
    }
    // A morph animation and its frames; the frames placed from at, as the layout spaces them.
    std::vector<std::uint32_t> placeAnimation(unsigned frames, std::uint32_t at) {
        KelPlacementRecord record;
        record.flags = KelPlacementRecord::kDataSet;
        record.data = kel::forge::test::writeMorph(kel::forge::test::walkingSquare(frames, 300));
        // The animation's own pool entry comes first, because the request below refers to it by
        // id. The id is also kept for animationData().
        animation = insert(record);
        KelPlacementRecord request;
        request.flags = KelPlacementRecord::kDataSet | KelPlacementRecord::kTypeSet;
        request.type = static_cast<int>(KelLayoutType::Animation);
        // The request's data is the animation's id as four bytes, lowest first: id 0x0102 becomes
        // 02 01 00 00.
        for (int i = 0; i < 4; ++i) request.data.push_back(static_cast<std::uint8_t>(animation >> (8 * i)));
        std::vector<std::uint32_t> ids;
        doc->addResources(request, ids);
        std::vector<KelPlacementRecord> places;
        for (const std::uint32_t id : ids) {
            const KelResourceInfo& frame = doc->layout().findPoolEntry(id);
            // Before placement a frame's start serves as its offset in the animation, so with at =
            // 2000 a frame whose start is 300 is requested at 2300.
            places.push_back(at_(id, at + frame.start, frame.length));
        }
        EXPECT_EQ(ids.size(), frames);
        EXPECT_TRUE(doc->placeResources(places, 0, true));
        return ids;
    }
    static KelPlacementRecord at_(std::uint32_t id, std::uint32_t start, std::uint32_t length) {
        return DocFixture::at(id, start, length);
    }
    // Needs placeAnimation() first, which sets the id. An entry holding another kind of data makes
    // the reference cast throw std::bad_cast. The result can be written to, which changes the data
    // without telling the document.
    KelDataAnimation& animationData() {
        return dynamic_cast<KelDataAnimation&>(*doc->layout().findPoolEntry(animation).data);
    }
    std::vector<std::uint32_t> starts(const std::vector<std::uint32_t>& ids) {
        std::vector<std::uint32_t> out;
        for (const std::uint32_t id : ids) out.push_back(doc->layout().findPoolEntry(id).start);
        return out;
    }
    void markSaved() {
        // The flag is reset before the lists are emptied, so anything this call itself sends to
        // the view is dropped as well.
        doc->setModified(false);
        view.received.clear();
        ui.boxes.clear();
    }
    std::uint32_t animation = 0;
};

TEST(PictureOperations, ConvertSwitchesTheEncodingAndMovesThePlacedPictureInPlace) {
    PictureFixture f;
    const std::uint32_t id = f.insertPicture();
    ASSERT_TRUE(f.place(id, 6000));
    const auto& picture = dynamic_cast<const KelDataPicture&>(*f.doc->layout().findPoolEntry(id).data);
    ASSERT_EQ(picture.format(), KelDataPicture::kFormatPng);
    // Taken before the first conversion, to compare with the bytes after the second one.
    const KelRawData png = picture.encoded();
    f.markSaved();

    ASSERT_TRUE(f.doc->convertImageFormat(id));
    const KelResourceInfo& entry = f.doc->layout().findPoolEntry(id);
    EXPECT_EQ(picture.format(), KelDataPicture::kFormatJpeg);
    EXPECT_TRUE(entry.placed);
    EXPECT_EQ(entry.start, 6000u);
    // The start stays at 6000 while the lead follows the decode time of the new encoding, so a
    // conversion changes how early decoding begins and not when the picture shows.
    EXPECT_EQ(entry.lead, static_cast<std::uint32_t>(picture.getDecodeTimeMs()));
    EXPECT_TRUE(f.doc->isModified());
    ASSERT_FALSE(f.view.received.empty());
    // Only the last hint is compared; others may come before it.
    EXPECT_EQ(f.view.received.back(), ids(HintCode::HINT_RESOURCES_CHANGED, {id}));
    EXPECT_TRUE(f.ui.boxes.empty());

    // And back to the first bytes.
    ASSERT_TRUE(f.doc->convertImageFormat(id));
    EXPECT_EQ(picture.format(), KelDataPicture::kFormatPng);
    EXPECT_TRUE(picture.encoded() == png);

    // An entry that is no picture changes nothing.
    const std::uint32_t text = f.insertText();
    f.markSaved();
    EXPECT_FALSE(f.doc->convertImageFormat(text));
    EXPECT_FALSE(f.doc->isModified());
    EXPECT_TRUE(f.view.received.empty());
}

TEST(PictureOperations, FramesWhoseDecodeReachesIntoAPictureMoveForwardByTheOverlap) {
    PictureFixture f;
    const std::uint32_t picture = f.insertPicture();
    ASSERT_TRUE(f.place(picture, 1000));
    const std::vector<std::uint32_t> frames = f.placeAnimation(3, 2000);
    const std::vector<std::uint32_t> before = f.starts(frames);
    ASSERT_EQ(before.size(), 3u);
    // The layout may put the first frame later than asked, so the numbers below build on the start
    // read back and not on 2000.
    ASSERT_GE(before.front(), 2000u);
    f.markSaved();

    // Decoded in time: nothing moves.
    f.doc->fixAnimationDecodeOverlap();
    EXPECT_EQ(f.starts(frames), before);
    EXPECT_TRUE(f.ui.boxes.empty());

    // New data whose decode would start 300 ms before the picture shows.
    const std::uint32_t shown = f.doc->layout().findPoolEntry(picture).start;
    // With the picture at 1000 and the first frame at 2000 this gives 1300: decoding would begin
    // at 700, which is 300 before the picture shows. Writing the field moves nothing by itself;
    // the call below does.
    f.animationData().decodeTimeMs = static_cast<std::int32_t>(before.front() - shown + 300);
    f.doc->fixAnimationDecodeOverlap();
    // Moved by the overlap, where the layout's rules take them; no frame decodes into the picture.
    const std::vector<std::uint32_t> after = f.starts(frames);
    // At least 300 and not exactly 300, because the layout's rules may push a frame further on.
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_GE(after[i], before[i] + 300) << i;
    // In the same example the first frame may start no earlier than 1000 + 1300 = 2300.
    EXPECT_GE(after.front(), shown + static_cast<std::uint32_t>(f.animationData().decodeTimeMs));
    ASSERT_FALSE(f.ui.boxes.empty());
    EXPECT_EQ(f.ui.boxes[0].id, 60007u);
    EXPECT_EQ(f.ui.boxes[0].icon, MessageIcon::Warning);
    EXPECT_NE(f.ui.boxes[0].text.find("moved forward by 0.300 seconds"), std::string::npos)
        << f.ui.boxes[0].text;
    // Spacing is compared as each frame's distance from the first one, so a common shift of the
    // whole animation counts as kept. A changed distance must bring a second box.
    bool spacingKept = true;
    for (std::size_t i = 1; i < after.size(); ++i)
        spacingKept = spacingKept && after[i] - after[0] == before[i] - before[0];
    EXPECT_EQ(f.ui.boxes.size(), spacingKept ? 1u : 2u);
    EXPECT_TRUE(f.doc->layout().undoHistory().empty());
    EXPECT_TRUE(f.doc->isModified());
}

TEST(PictureOperations, FramesThatWouldCollideArePlacedAgainAndApartWhenTheyMust) {
    PictureFixture f;
    const std::uint32_t first = f.insertPicture();
    ASSERT_TRUE(f.place(first, 1000));
    const std::vector<std::uint32_t> frames = f.placeAnimation(3, 2000);
    const std::vector<std::uint32_t> before = f.starts(frames);
    ASSERT_EQ(before.size(), 3u);
    // A second picture right after the last frame, in the way of the move.
    const std::uint32_t second = f.insertPicture();
    const KelResourceInfo& last = f.doc->layout().findPoolEntry(frames.back());
    // Leaves 50 between the last frame's end and the requested start of the second picture, too
    // little for a move of 300.
    ASSERT_TRUE(f.place(second, last.start + last.length + 50));
    f.markSaved();

    // The same sum as in the test before, with the first picture's requested start written out: a
    // first frame at 2000 gives 1300.
    f.animationData().decodeTimeMs = static_cast<std::int32_t>(before.front() - 1000 + 300);
    f.doc->fixAnimationDecodeOverlap();
    ASSERT_FALSE(f.ui.boxes.empty());
    EXPECT_EQ(f.ui.boxes[0].id, 60007u);
    EXPECT_LE(f.ui.boxes.size(), 2u);
    const std::vector<std::uint32_t> after = f.starts(frames);
    for (const std::uint32_t id : frames) EXPECT_TRUE(f.doc->layout().findPoolEntry(id).placed);
    // The frames left where they were; 60008 tells when their spacing changed.
    EXPECT_NE(after, before);
    bool spacingKept = true;
    for (std::size_t i = 1; i < after.size(); ++i)
        spacingKept = spacingKept && after[i] - after[0] == before[i] - before[0];
    // Checked in both directions: a second box without changed spacing fails, and so does changed
    // spacing without the second box.
    EXPECT_EQ(f.ui.boxes.size() == 2, !spacingKept);
    if (f.ui.boxes.size() == 2) {
        EXPECT_EQ(f.ui.boxes[1].id, 60008u);
    }
    EXPECT_TRUE(f.doc->layout().undoHistory().empty());
    // The second picture must still be in the layout after the frames were placed again; its start
    // is not checked.
    EXPECT_TRUE(f.doc->layout().findPoolEntry(second).placed);
}

}  // namespace
}  // namespace kel::forge::doc::test
