// The picture, animation and frame pages without widgets: what alignment and offset edits write
// and show, the controls each format version shows, the thumbnails, export, re-import with its
// frame-count question, and the record a dragged frame carries.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "MorphWriter.h"
#include "kelforgeviews/PicturePages.h"
#include "testsupport/ScratchDir.h"

namespace kel::forge::views::picture_pages_test {
namespace {

namespace fs = std::filesystem;
using imagecodec::KelImage;
using imagecodec::KelImageCodec;

constexpr std::int32_t kAnimationType = 7, kFrameType = 8;

Bytes morph(unsigned frames) {
    return forge::test::writeMorph(forge::test::walkingSquare(frames, 300));
}

// A file that is missing gives no bytes, so the comparison that follows reports it.
Bytes readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The stream closes at the end of the statement, so the page under test finds the whole file.
void writeAll(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A host over a pool of its own that records what the pages ask of the document.
class FakeHost : public PicturePageHost {
public:
    // The pages in these tests write to their data directly or through commitEdit, so a call here
    // marks the running test as failed without stopping it.
    void commitForShown(KelPlacementRecord) override { ADD_FAILURE() << "no edit of the shown entry"; }
    void markModified() override { ++modified; }
    bool pixelUnits() override { return pixel; }
    std::string versionText() override { return version; }
    const KelResourcePool& pool() override { return entries; }
    // Notes the id and reports success without touching a picture, so the tests see the request
    // and not its effect.
    bool convertImage(std::uint32_t id) override {
        converted.push_back(id);
        return true;
    }
    // The entries really leave the pool here, and their data with them. The list holds the ids of
    // the latest call alone, since it is assigned and not extended.
    void removeFromPool(const std::vector<std::uint32_t>& ids) override {
        removed = ids;
        for (const std::uint32_t id : ids) entries.erase(id);
    }
    void fixAnimationDecodeOverlap() override { ++overlapChecks; }
    // The edit is recorded and not applied, so the animation's entry keeps its old name and the
    // tests read the new one from the record.
    void commitEdit(KelPlacementRecord edit) override { edits.push_back(edit); }
    bool ask(const std::string& text) override {
        questions.push_back(text);
        return answer;
    }
    void warn(const std::string& text) override { warnings.push_back(text); }
    void error(const std::string& text) override { errors.push_back(text); }

    // The pool keeps the entry behind a pointer, so the returned reference stays good when more
    // entries are added. An id already in use would not be replaced: emplace keeps the old entry
    // and that one is returned.
    KelResourceInfo& add(std::uint32_t id, std::int32_t type, std::unique_ptr<KelData> data) {
        auto entry = std::make_unique<KelResourceInfo>();
        entry->id = id;
        entry->type = type;
        entry->data = std::move(data);
        return *entries.emplace(id, std::move(entry)).first->second;
    }

    bool pixel = true;
    // Four digits as the pages read them; 0530 is the format 5.30. Tests about other versions set
    // this before they build a page.
    std::string version = "0530";
    bool answer = false;
    int modified = 0;
    int overlapChecks = 0;
    KelResourcePool entries;
    std::vector<std::uint32_t> converted, removed;
    std::vector<KelPlacementRecord> edits;
    std::vector<std::string> questions, warnings, errors;
};

// An animation of `frames` drawn frames in the host's pool (id 1) with one frame entry per
// frame (ids 10 onward), the odd ones placed.
KelDataAnimation& addAnimation(FakeHost& host, unsigned frames) {
    auto data = std::make_unique<KelDataAnimation>();
    data->kind = KelDataAnimation::kKindMorph;
    data->storedData = morph(frames);
    // The pictures are built from the stored stream, so the bytes have to be in place before this
    // call. It leaves one picture per frame in frameImages.
    data->constructAnimationBitmaps(true);
    // Taken before the pointer is moved into the pool. The object itself stays where it is, so the
    // reference is still good afterwards.
    KelDataAnimation& animation = *data;
    host.add(1, kAnimationType, std::move(data)).name = "walk.mor";
    for (unsigned i = 0; i < frames; ++i) {
        // Handing the animation to the frame ties the two together, and animation.frames() is how
        // the pages reach all frames at once.
        auto frame = std::make_unique<KelDataAnimationFrame>(&animation);
        frame->number = static_cast<std::int32_t>(i);
        // The id follows from the number: frame 2 has id 12, and of twelve frames the last two
        // have 20 and 21. Tests look frames up by this rule.
        KelResourceInfo& entry = host.add(10 + i, kFrameType, std::move(frame));
        entry.linkedId = 1;
        entry.placed = i % 2 == 1;
    }
    return animation;
}

TEST(PicturePages, OffsetsAreCutToTheUnitsLimitAndWrittenWhereEachPageWrites) {
    struct Case {
        const char* what;
        bool pixel;
        const char* typed;
        std::int32_t before;
        std::int32_t written;     // in the picture, the frame and every frame of the animation
        const char* pictureEdit;  // what the image and frame pages show afterwards
        int modified;             // per page
    };
    // The text is read as a number without a sign, so -1 becomes a huge value and ends at the
    // limit like 300 does. Reading stops at the first character that is no digit, and a text
    // without a number puts the stored value back into the field.
    const std::vector<Case> cases = {
        {"pixels cut 300", true, "300", 7, 255, "255", 1},
        {"percent cut 300", false, "300", 7, 100, "100", 1},
        {"-1 wraps to the pixel limit", true, "-1", 7, 255, "255", 1},
        {"-1 wraps to the percent limit", false, "-1", 7, 100, "100", 1},
        {"the limit itself", false, "100", 7, 100, "100", 1},
        {"digits before text", true, " 42px", 7, 42, "42", 1},
        {"no number changes nothing", true, "abc", 7, 7, "7", 0},
        {"an empty text changes nothing", true, "", 7, 7, "7", 0},
        {"the same value is no change", true, "7", 7, 7, "7", 0},
        {"a huge number saturates", false, "99999999999999", 7, 100, "100", 1},
    };
    for (const Case& c : cases) {
        for (const Axis axis : {Axis::Horizontal, Axis::Vertical}) {
            SCOPED_TRACE(std::string(c.what) + (axis == Axis::Horizontal ? " (h)" : " (v)"));
            // Host, animation and pages are built anew for each axis, so the counter starts at 0
            // and the second axis does not find values written by the first.
            FakeHost host;
            host.pixel = c.pixel;
            KelDataAnimation& animation = addAnimation(host, 3);
            for (KelDataAnimationFrame* f : animation.frames()) f->hOffset = f->vOffset = c.before;
            KelDataPicture picture;
            picture.hOffset = picture.vOffset = c.before;
            // Entry 11 is frame 1, one of the three the animation page writes as well.
            KelDataAnimationFrame& frame = dynamic_cast<KelDataAnimationFrame&>(*host.entries.at(11)->data);

            KelViewPropertiesImage image(host);
            image.setData(&picture, 5);
            KelViewPropertiesAnimation anim(host);
            anim.setData(&animation, 1);
            KelViewPropertiesAnimationFrame framePage(host);
            framePage.setData(&frame, 11);

            image.offsetText(axis) = c.typed;
            image.leaveOffset(axis);
            anim.offsetText(axis) = c.typed;
            anim.leaveOffset(axis);
            // The image page and the animation page have each marked the document once, or not at
            // all where the value did not change. The animation page counts once although it wrote
            // three frames.
            EXPECT_EQ(host.modified, 2 * c.modified);
            // Without the reset the frame would already hold the new value, and the frame page
            // would see no change and mark nothing.
            frame.hOffset = frame.vOffset = c.before;  // the animation page wrote it too
            framePage.offsetText(axis) = c.typed;
            framePage.leaveOffset(axis);

            const auto field = [axis](const auto& o) {
                return axis == Axis::Horizontal ? o.hOffset : o.vOffset;
            };
            EXPECT_EQ(field(picture), c.written);
            EXPECT_EQ(field(frame), c.written);
            for (const KelDataAnimationFrame* f : animation.frames()) EXPECT_EQ(field(*f), c.written);
            // The field shows what was stored and not what was typed: 300 in pixels turns into
            // 255, and \"abc\" goes back to 7.
            EXPECT_EQ(image.offsetText(axis), c.pictureEdit);
            EXPECT_EQ(framePage.offsetText(axis), c.pictureEdit);
            EXPECT_EQ(anim.offsetText(axis), c.typed) << "the animation page keeps what was typed";
            EXPECT_EQ(host.modified, 3 * c.modified);
            // The other axis is untouched.
            const auto other = [axis](const auto& o) {
                // Reads the opposite axis on purpose, to catch a page that writes both offsets.
                return axis == Axis::Horizontal ? o.vOffset : o.hOffset;
            };
            EXPECT_EQ(other(picture), c.before);
        }
    }
}

TEST(PicturePages, AlignmentListsShowSharedCodesAndWriteEveryFrame) {
    FakeHost host;
    KelDataAnimation& animation = addAnimation(host, 3);
    std::int32_t n = 0;
    for (KelDataAnimationFrame* f : animation.frames()) {
        // For n of 0, 1 and 2 the codes are 1, 2 and 1. The counter moves on in the offset line
        // below, so the offsets are 0, 10 and 20 and the frames agree neither in alignment nor in
        // offset.
        f->hAlign = 1 + n % 2;  // Left, Center, Left
        f->vAlign = 4;
        f->hOffset = 10 * n++;
        f->vOffset = 9;
    }
    KelViewPropertiesAnimation page(host);
    EXPECT_EQ(page.hAlign.selected, 0) << "a new animation page selects the first entries";
    EXPECT_EQ(page.vAlign.selected, 0);
    EXPECT_FALSE(page.hOffsetVisible);
    page.setData(&animation, 1);
    // The frames do not share one horizontal code, so no entry is selected, the offset text is
    // empty and the offset group stays hidden.
    EXPECT_EQ(page.hAlign.selected, -1);
    EXPECT_EQ(page.hOffsetText, "");
    EXPECT_FALSE(page.hOffsetVisible);
    // Codes count from 1 and list entries from 0, so the shared code 4 selects entry 3. That is
    // also the code with which the offset is shown.
    EXPECT_EQ(page.vAlign.selected, 3);
    EXPECT_EQ(page.vOffsetText, "9");
    EXPECT_TRUE(page.vOffsetVisible);

    // No selection writes nothing; an entry goes into every frame and its offset group follows.
    page.chooseAlign(Axis::Horizontal, -1);
    EXPECT_EQ(host.modified, 0);
    // Entry 3 is written as code 4 into all three frames, and the document is marked once for the
    // whole animation and not once per frame.
    page.chooseAlign(Axis::Horizontal, 3);
    for (const KelDataAnimationFrame* f : animation.frames()) EXPECT_EQ(f->hAlign, 4);
    EXPECT_TRUE(page.hOffsetVisible);
    EXPECT_EQ(host.modified, 1);
    page.chooseAlign(Axis::Horizontal, 3);
    EXPECT_EQ(host.modified, 1) << "the same code again changes nothing";
    // Entry 2 becomes code 3, which has no offset of its own, so the group shown until now goes
    // away.
    page.chooseAlign(Axis::Vertical, 2);
    EXPECT_FALSE(page.vOffsetVisible);
    for (const KelDataAnimationFrame* f : animation.frames()) EXPECT_EQ(f->vAlign, 3);
    EXPECT_EQ(host.modified, 2);

    // An animation without frames shows "Center" and offsets of 0.
    KelDataAnimation empty;
    page.setData(&empty, 2);
    EXPECT_EQ(page.hAlign.selected, 1);
    EXPECT_EQ(page.vAlign.selected, 1);
    EXPECT_EQ(page.hOffsetText, "0");

    // The image page starts centred; its codes go into the picture only.
    KelViewPropertiesImage image(host);
    EXPECT_EQ(image.hAlign.selected, 1);
    EXPECT_EQ(image.vAlign.selected, 1);
    image.chooseAlign(Axis::Horizontal, 0);  // no picture: nothing written, nothing marked
    EXPECT_EQ(host.modified, 2);
    KelDataPicture picture;
    image.setData(&picture, 5);
    image.chooseAlign(Axis::Horizontal, 3);
    EXPECT_EQ(picture.hAlign, 4);
    EXPECT_TRUE(image.hOffsetVisible);
    image.clearScreenClicked(true);
    EXPECT_TRUE(picture.clearAtEnd);
    image.clearScreenClicked(true);
    // Two more than before: the alignment and the first click on the box. The second click brings
    // the value the picture already has and is no change.
    EXPECT_EQ(host.modified, 4);
}

TEST(PicturePages, TheFormatVersionDecidesConvertAndTheFrameAlignment) {
    struct Case {
        const char* version;
        bool convert;
        bool frameAlignment;
    };
    // The convert button does not simply appear from some version on: 0401 has it, 0500 and 0510
    // do not, and from 0520 it is there again. Frame alignment starts with 0520 and stays.
    const std::vector<Case> cases = {
        {"0400", false, false}, {"0401", true, false}, {"0500", false, false}, {"0510", false, false},
        {"0520", true, true},   {"0530", true, true},  {"0600", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        FakeHost host;
        host.version = c.version;
        KelDataAnimation& animation = addAnimation(host, 2);
        // Code 4 would show the offset group, so a hidden group in the older versions comes from
        // the version and not from the alignment.
        for (KelDataAnimationFrame* f : animation.frames()) f->hAlign = 4;
        KelDataPicture picture;
        picture.hAlign = 4;
        KelViewPropertiesImage image(host);
        image.setData(&picture, 5);
        KelViewPropertiesAnimation anim(host);
        anim.setData(&animation, 1);
        KelViewPropertiesAnimationFrame frame(host);
        frame.setData(dynamic_cast<KelDataAnimationFrame*>(host.entries.at(10)->data.get()), 10);

        EXPECT_EQ(image.convertVisible, c.convert);
        EXPECT_TRUE(image.alignVisible);
        EXPECT_TRUE(image.hOffsetVisible);
        // Both pages share the base with the alignment fields, so one loop checks them alike. The
        // vertical alignment was left as it was created, hence no vertical offset in any version.
        for (AlignedPage* page : {static_cast<AlignedPage*>(&anim), static_cast<AlignedPage*>(&frame)}) {
            EXPECT_EQ(page->alignVisible, c.frameAlignment);
            EXPECT_EQ(page->hOffsetVisible, c.frameAlignment);
            EXPECT_FALSE(page->vOffsetVisible);
        }
    }
}

TEST(PicturePages, TheImagePageShowsThePicturesSizesAndFormat) {
    FakeHost host;
    KelImage image(24, 30, 12);
    KelDataPicture picture;
    Bytes png;
    image.save(KelImageCodec::Png, png);
    picture.setEncoded(png, KelDataPicture::kFormatPng);
    picture.hOffset = 17;
    picture.clearAtEnd = true;
    KelViewPropertiesImage page(host);
    page.setData(&picture, 5);
    EXPECT_EQ(page.formatText, "Portable Network Graphics (PNG)");
    EXPECT_EQ(page.widthText, "30");
    EXPECT_EQ(page.heightText, "12");
    EXPECT_EQ(page.compressedText, std::to_string(png.size()));
    // Four bytes per pixel, 30 * 4 * 12 = 1440, although the picture was made with 24 bits.
    EXPECT_EQ(page.uncompressedText, std::to_string(30 * 4 * 12));
    EXPECT_EQ(page.hOffsetText, "17");
    EXPECT_TRUE(page.clearScreen);
    ASSERT_NE(page.picture(), nullptr);
    EXPECT_EQ(page.picture()->width(), 30u);
    EXPECT_EQ(page.exportFilter().extension, ".png");
    page.convert();
    // The page hands on the id it was given with the data, which is how the host knows the entry
    // to convert.
    EXPECT_EQ(host.converted, std::vector<std::uint32_t>{5});
    // Without an object the page keeps what it showed and does nothing.
    page.setData(nullptr, 0);
    EXPECT_EQ(page.widthText, "30");
    page.convert();
    EXPECT_EQ(host.converted.size(), 1u);
}

TEST(PicturePages, ExportsWriteTheBytesAndReportAFailedWrite) {
    kel::testsupport::ScratchDir dir("picturepages");
    FakeHost host;
    KelDataAnimation& animation = addAnimation(host, 2);
    KelDataPicture picture;
    Bytes png;
    KelImage(24, 4, 4).save(KelImageCodec::Png, png);
    picture.setEncoded(png, KelDataPicture::kFormatPng);
    KelViewPropertiesImage image(host);
    image.setData(&picture, 5);
    KelViewPropertiesAnimation anim(host);
    anim.setData(&animation, 1);

    const fs::path picturePath = dir.path() / "out.png";
    // Had the export written over the old file without cutting it, the tail of the 5000 bytes
    // would still follow the picture.
    writeAll(picturePath, Bytes(5000, 0xAA));  // an earlier, longer file is replaced whole
    EXPECT_TRUE(image.exportTo(picturePath.string()));
    EXPECT_EQ(readAll(picturePath), png);
    // The mask can be read only by setting it, so it is set to 0 for a moment and put back at
    // once. With a mask of 022 the exported file must have the rights 0644, as a file written in
    // the ordinary way has.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(picturePath).permissions()), 0666 & ~mask)
        << "not a private file";
    const fs::path animationPath = dir.path() / "out.mor";
    EXPECT_TRUE(anim.exportTo(animationPath.string()));
    EXPECT_EQ(readAll(animationPath), Bytes(animation.storedData.begin(), animation.storedData.end()));
    EXPECT_EQ(anim.fileFilter().filter, "Morph animation files (*.mor)|*.mor|All Files (*.*)|*.*||");
    EXPECT_TRUE(host.errors.empty());

    // A folder that is not there: the reason is shown and no file appears.
    const fs::path missing = dir.path() / "gone" / "out.png";
    EXPECT_FALSE(image.exportTo(missing.string()));
    EXPECT_FALSE(anim.exportTo((dir.path() / "gone" / "out.mor").string()));
    // One message for each failed export; the first is the image page's and must name the path and
    // the system's reason.
    ASSERT_EQ(host.errors.size(), 2u);
    EXPECT_NE(host.errors[0].find(missing.string()), std::string::npos) << host.errors[0];
    EXPECT_NE(host.errors[0].find("No such file or directory"), std::string::npos) << host.errors[0];
    EXPECT_FALSE(fs::exists(dir.path() / "gone"));
    // A read-only folder: the old file stays as it was, no temporary file is left.
    if (::geteuid() != 0) {
        // The folder can be listed and entered but not written. This is tried for ordinary users
        // alone, because root may write regardless of these rights.
        fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(image.exportTo(picturePath.string()));
        // The rights come back before the checks, so that the scratch directory can be cleared
        // even if one of them fails.
        fs::permissions(dir.path(), fs::perms::owner_all);
        EXPECT_EQ(readAll(picturePath), png);
        // Two entries, the exported picture and the exported animation; a third would be a
        // leftover from the failed attempt.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    }
}

TEST(PicturePages, ThumbnailsAreOneStretchedPicturePerFrame) {
    FakeHost host;
    KelDataAnimation& animation = addAnimation(host, 4);
    // A picture of its own in frame 1: left half red, right half blue, 10 x 2.
    KelImage wide(24, 10, 2);
    for (std::uint32_t x = 0; x < 10; ++x)
        for (std::uint32_t y = 0; y < 2; ++y) wide.setPixel(x, y, x < 5 ? 0xFF0000 : 0x0000FF);
    // The picture is exchanged before setData, because the thumbnails are made when the page
    // receives the animation.
    animation.frameImages[1] = wide;
    KelViewPropertiesAnimation page(host);
    page.setData(&animation, 1);
    ASSERT_EQ(page.thumbnails.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(page.thumbnails[i].caption, "frame " + std::to_string(i + 1));
        EXPECT_EQ(page.thumbnails[i].index, static_cast<int>(i));
        EXPECT_EQ(page.thumbnails[i].picture.width(), 80u);
        EXPECT_EQ(page.thumbnails[i].picture.height(), 80u);
    }
    // Stretched whole, without keeping the aspect.
    const KelImage& t = page.thumbnails[1].picture;
    // Ten columns become 80, so a source column covers 8: position 39 still belongs to column 4,
    // the last red one, and 40 to column 5, the first blue one. The two rows cover 40 lines each.
    EXPECT_EQ(t.pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(t.pixel(39, 79), 0xFF0000u);
    EXPECT_EQ(t.pixel(40, 0), 0x0000FFu);
    EXPECT_EQ(t.pixel(79, 79), 0x0000FFu);
}

TEST(PicturePages, ReimportAsksBeforeFramesGoAndRemovesEveryFramePastTheNewOnes) {
    kel::testsupport::ScratchDir dir("picturepages");
    const fs::path ten = dir.path() / "ten.mor";
    writeAll(ten, morph(10));
    // Host, animation and page are new for each answer, so the Yes turn does not start from what
    // the No turn left behind.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        FakeHost host;
        host.answer = yes;
        KelDataAnimation& animation = addAnimation(host, 12);
        // A copy of the bytes, since the stored stream itself is replaced when the import goes
        // through.
        const Bytes before(animation.storedData.begin(), animation.storedData.end());
        KelViewPropertiesAnimation page(host);
        page.setData(&animation, 1);

        EXPECT_EQ(page.reimportFrom(ten.string()), yes);
        ASSERT_EQ(host.questions.size(), 1u);
        EXPECT_EQ(host.questions[0],
                  "Warning: the new animation has only 10 frames, while previously it had 12 frames.  "
                  "Continue anyway?");
        EXPECT_TRUE(host.warnings.empty());
        if (!yes) {
            EXPECT_EQ(Bytes(animation.storedData.begin(), animation.storedData.end()), before);
            EXPECT_EQ(animation.frameImages.size(), 12u);
            // After No the pool still has the animation and its twelve frames.
            EXPECT_EQ(host.entries.size(), 13u);
            EXPECT_TRUE(host.edits.empty());
            EXPECT_EQ(host.overlapChecks, 0);
            continue;
        }
        // Frames 10 (not placed) and 11 (placed) leave the pool.
        EXPECT_EQ(host.removed, (std::vector<std::uint32_t>{20, 21}));
        EXPECT_EQ(readAll(ten), Bytes(animation.storedData.begin(), animation.storedData.end()));
        EXPECT_EQ(animation.frameImages.size(), 10u);
        // The page refreshes its own thumbnails during the import; setData is not called a second
        // time here.
        EXPECT_EQ(page.thumbnails.size(), 10u);
        EXPECT_EQ(host.overlapChecks, 1);
        // The new name goes through the document as one edit of the animation's entry. It is the
        // file name without its folder.
        ASSERT_EQ(host.edits.size(), 1u);
        EXPECT_EQ(host.edits[0].flags, 0x101u);
        EXPECT_EQ(host.edits[0].id, 1u);
        EXPECT_EQ(host.edits[0].name, "ten.mor");
    }
}

TEST(PicturePages, ReimportFailuresLeaveTheAnimationAsItWas) {
    kel::testsupport::ScratchDir dir("picturepages");
    const fs::path cut = dir.path() / "cut.mor";
    Bytes bytes = morph(3);
    // Cut to 20 bytes the stream breaks off early, so the file can be read but not decoded. That
    // is a different failure from the missing file.
    bytes.resize(20);
    writeAll(cut, bytes);
    const fs::path fourteen = dir.path() / "fourteen.mor";
    writeAll(fourteen, morph(14));
    struct Case {
        const char* what;
        fs::path path;
        std::string warning;  // empty: no warning
        bool changed;
    };
    // A folder is reported in the same words as a missing file. The question mark stands for a
    // warning that must appear but whose wording is left open. The last case has 14 frames against
    // 3, so no frame is lost and there is nothing to ask.
    const std::vector<Case> cases = {
        {"missing", dir.path() / "missing.mor",
         "unable to read file \"" + (dir.path() / "missing.mor").string() + "\"", false},
        {"a folder", dir.path(), "unable to read file \"" + dir.path().string() + "\"", false},
        {"not a morph stream", cut, "?", false},
        {"more frames asks nothing", fourteen, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        KelDataAnimation& animation = addAnimation(host, 3);
        const Bytes before(animation.storedData.begin(), animation.storedData.end());
        KelViewPropertiesAnimation page(host);
        page.setData(&animation, 1);
        EXPECT_EQ(page.reimportFrom(c.path.string()), c.changed);
        EXPECT_TRUE(host.questions.empty());
        if (c.warning.empty()) {
            EXPECT_TRUE(host.warnings.empty());
        } else {
            ASSERT_EQ(host.warnings.size(), 1u);
            if (c.warning != "?") {
                EXPECT_EQ(host.warnings[0], c.warning);
            }
        }
        EXPECT_EQ(animation.frameImages.size(), c.changed ? 14u : 3u);
        // For the failures the stored bytes must equal the copy taken before, and for the longer
        // animation they must differ; one comparison covers both.
        EXPECT_EQ(Bytes(animation.storedData.begin(), animation.storedData.end()) == before, !c.changed);
        EXPECT_EQ(host.edits.size(), c.changed ? 1u : 0u);
        // Holds for the successful case too, since the numbers 0 to 2 all still exist among the 14
        // new frames.
        EXPECT_TRUE(host.removed.empty());
    }
}

TEST(PicturePages, ADraggedFrameCarriesItsAnimationAndNumber) {
    FakeHost host;
    KelDataAnimation& animation = addAnimation(host, 3);
    KelViewPropertiesAnimation page(host);
    EXPECT_EQ(page.frameDragRecord("Frame 1", 1), nullptr) << "no animation shown";
    page.setData(&animation, 1);
    const auto record = page.frameDragRecord("Frame 2", 2);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->flags, 0x083u);
    EXPECT_EQ(record->name, "Frame 2");
    EXPECT_EQ(record->type, 8);
    // Two numbers of four bytes with the lowest byte first: the animation's id 1, then the frame
    // number 2. The caption is carried as the name and has no part in the number.
    EXPECT_EQ(record->data, (Bytes{1, 0, 0, 0, 2, 0, 0, 0}));
    const auto next = page.frameDragRecord("Frame 0", 0);
    EXPECT_EQ(next->data, (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    // Once the animation has left the pool no drag starts.
    host.entries.erase(1);
    EXPECT_EQ(page.frameDragRecord("Frame 0", 0), nullptr);
}

TEST(PicturePages, TheFramePageShowsItsPictureOnlyWhenTheAnimationHasIt) {
    FakeHost host;
    KelDataAnimation& animation = addAnimation(host, 3);
    // Id 12 belongs to frame 2, the last of three, which the page shows as 3.
    auto& frame = dynamic_cast<KelDataAnimationFrame&>(*host.entries.at(12)->data);
    KelViewPropertiesAnimationFrame page(host);
    page.setData(&frame, 12);
    EXPECT_EQ(page.frameIdText, "3");
    EXPECT_EQ(page.formatText, "Norvane Morphing (MOR)");
    // The addresses are compared, so the page must point at the animation's own picture and not at
    // a copy of it.
    EXPECT_EQ(page.picture(), &animation.frameImages[2]);
    // The animation has pictures 0 to 2. With number 7 the page still shows its label, 7 + 1 = 8,
    // but must give no picture instead of reaching past the end.
    frame.number = 7;  // a frame entry whose picture is gone
    page.setData(&frame, 12);
    EXPECT_EQ(page.frameIdText, "8");
    EXPECT_EQ(page.picture(), nullptr);
}

}  // namespace
}  // namespace kel::forge::views::picture_pages_test
