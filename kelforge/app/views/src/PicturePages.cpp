/*
 * Holds the state and the edits of the picture property pages without touching a widget. setData()
 * copies an object's fields into texts and flags for display; the shared alignment code takes the
 * user's choices, checks and clamps them, and passes them to the page's writeAlign() and
 * writeOffset(), which say whether anything changed. The host is told of a modification only on
 * such a change. Export writes the stored bytes as they are, while re-import replaces an
 * animation's data and brings its frame entries, thumbnails and name into line. Failed reads,
 * writes and conversions end as messages from the host.
 */
#include "kelforgeviews/PicturePages.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "base/FileReplacement.h"
#include "kelforge/KelLayout.h"
#include "kelforgedecoders/KelMorphDecoder.h"
#include "kelforgeviews/TimeText.h"

namespace kel::forge::views {

namespace {

constexpr const char* kMorphFormat = "Norvane Morphing (MOR)";
constexpr std::int32_t kFrameType = static_cast<std::int32_t>(KelLayoutType::AnimationFrame);

// An offset as typed: an unsigned decimal number after optional white space, up to the first
// non-digit. A minus sign wraps it around 2^32, as an unsigned reading does; large numbers
// saturate. None when no digit is there.
std::optional<std::uint32_t> readOffset(const std::string& text) {
    const std::optional<TypedNumber> number = readTypedNumber(text);
    if (!number) return std::nullopt;
    // The value is capped before the sign is applied. "5000000000" gives 4294967295, and "-1"
    // becomes 0 - 1, which is 4294967295 as well.
    auto result = static_cast<std::uint32_t>(std::min<std::uint64_t>(number->value, 0xFFFFFFFFu));
    if (number->negative) result = 0u - result;
    return result;
}

// Tells whether a version has alignment settings to show: 5.19 doesn't, 5.20 and 6.0 do. The minor
// number is compared as a whole number, so 5.3 is older than 5.20.
bool showsAlignmentAt(int major, int minor) {
    return major > 5 || (major == 5 && minor >= 20);
}

// The error text of a failed write, with the system's reason.
std::string writeFailure(const std::string& path, const std::exception& e) {
    return "unable to write file \"" + path + "\": " + e.what();
}

// Replaces the file at `path` with `bytes` and returns whether that worked. A failure has already
// been shown to the user when false comes back, so callers need no message of their own.
bool writeFile(PicturePageHost& host, const std::string& path, std::span<const std::uint8_t> bytes) {
    kel::base::FileReplaceOptions options;
    options.removeOnSignal = true;
    // An exported file is an ordinary document, not a private one.
    options.documentMode = true;
    try {
        kel::base::replaceFile(path, bytes, options);
        return true;
    } catch (const std::exception& e) {
        host.error(writeFailure(path, e));
        return false;
    }
}

// The picture stretched whole onto size x size pixels of 24-bit colour, as the list shows it.
imagecodec::KelImage stretched(const imagecodec::KelImage& source, std::uint32_t size) {
    imagecodec::KelImage out(24, size, size);
    const std::uint32_t w = source.width();
    const std::uint32_t h = source.height();
    if (w == 0 || h == 0) return out;
    const auto palette = source.palette();
    const auto pixels = out.mutablePixels();
    for (std::uint32_t y = 0; y < size; ++y) {
        // Takes the nearest source row at or above the exact position: 10 rows onto 4 picks rows
        // 0, 2, 5 and 7. As y is below `size`, the result is always below h. The product is formed
        // in 64 bits so that a tall picture can't overflow it.
        const std::uint32_t sy = static_cast<std::uint32_t>(std::uint64_t{y} * h / size);
        for (std::uint32_t x = 0; x < size; ++x) {
            const std::uint32_t sx = static_cast<std::uint32_t>(std::uint64_t{x} * w / size);
            std::uint32_t value = source.pixel(sx, sy);
            // The palette is resolved here because the result is plain 24-bit colour; an index
            // beyond the palette becomes black.
            if (!palette.empty()) value = value < palette.size() ? palette[value] : 0;
            pixels[y * size + x] = value & 0xFFFFFF;
        }
    }
    return out;
}

}  // namespace

// Counts frames by decoding them all into a tiny rectangle, which spares the memory of full-size
// pictures. The answer is the number of images the decoder delivered, and what it throws goes on
// to the caller.
std::size_t countMorphFrames(const std::vector<std::uint8_t>& bytes) {
    std::vector<imagecodec::KelImage> images;
    KelMorphDecoder decoder;
    decoder.renderAllFrames(bytes, KelDecoderRect{0, 0, 1, 1}, images);
    return images.size();
}

// --- Alignment ---------------------------------------------------------------------------------

const char* const AlignedPage::kHAlignNames[4] = {"Left", "Center", "Right", "Fixed"};
// The order is part of the data's meaning: entry n stands for the stored code n + 1, so "Bottom"
// at index 2 is code 3. Reordering either list would change what a choice writes.
const char* const AlignedPage::kVAlignNames[4] = {"Top", "Center", "Bottom", "Fixed"};

// `firstSelected` is the entry both lists show until an object is set: 1 is "Center", 0 is "Left"
// or "Top".
AlignedPage::AlignedPage(PicturePageHost& host, int firstSelected)
    : hAlign{kHAlignNames, 4, firstSelected}, vAlign{kVAlignNames, 4, firstSelected}, m_host(host) {}

// The largest offset an edit may store, 255 in pixel units and 100 otherwise. The host is asked
// each time, so a change of units counts from the next edit on.
std::uint32_t AlignedPage::offsetLimit() const {
    return m_host.pixelUnits() ? 255 : 100;
}

void AlignedPage::version(int& major, int& minor) const {
    KelLayout::versionNumbers(m_host.versionText(), major, minor);
}

// Takes a choice from a list. Index -1 clears the selection and writes nothing; other indexes
// outside the list are ignored. A real choice is written as code index + 1, and choosing the value
// already in force doesn't mark the document.
void AlignedPage::chooseAlign(Axis axis, int index) {
    PageList& l = list(axis);
    if (index < -1 || index >= l.count) return;
    l.selected = index;
    if (hasObject() && index >= 0 && writeAlign(axis, index + 1)) m_host.markModified();
    // Set even when no object is shown, so that the offset field follows the list in every case.
    offsetVisible(axis) = alignVisible && index == kFixed - 1;
}

// Takes the offset text when its field is left. Text without a number writes nothing, and a number
// is cut to the limit: with a limit of 100, "300" and "-1" (which wraps to 4294967295) both store
// 100.
void AlignedPage::leaveOffset(Axis axis) {
    if (!hasObject()) return;
    const std::optional<std::uint32_t> typed = readOffset(offsetText(axis));
    if (typed && writeOffset(axis, std::min(*typed, offsetLimit()))) m_host.markModified();
    // Puts the stored value in place of what was typed, which undoes unusable text and shows a cut
    // number. A page that has no single value in force keeps the typed text.
    if (const auto inForce = offsetInForce(axis)) offsetText(axis) = std::to_string(*inForce);
}

// Fills the alignment fields from stored codes. Codes 1 to 4 select entries 0 to 3 and others
// select none; a caller can pass 0 to show a mixed setting. Visibility uses `alignVisible` as it
// stands, so a page that depends on the version calls applyVersionRule() afterwards.
void AlignedPage::showAlignment(std::int32_t h, std::int32_t v, std::int32_t hOffset, std::int32_t vOffset) {
    hAlign.selected = h >= 1 && h <= 4 ? h - 1 : -1;
    vAlign.selected = v >= 1 && v <= 4 ? v - 1 : -1;
    hOffsetText = std::to_string(static_cast<std::uint32_t>(hOffset));
    vOffsetText = std::to_string(static_cast<std::uint32_t>(vOffset));
    hOffsetVisible = alignVisible && h == kFixed;
    vOffsetVisible = alignVisible && v == kFixed;
}

// Works out visibility again from the document's version and the selections already made, so it
// has to run after showAlignment().
void AlignedPage::applyVersionRule() {
    int major = 0, minor = 0;
    version(major, minor);
    alignVisible = showsAlignmentAt(major, minor);
    hOffsetVisible = alignVisible && hAlign.selected == kFixed - 1;
    vOffsetVisible = alignVisible && vAlign.selected == kFixed - 1;
}

// --- Image page --------------------------------------------------------------------------------

KelViewPropertiesImage::KelViewPropertiesImage(PicturePageHost& host) : AlignedPage(host, 1) {}

// Shows `data`, or no picture when it is null. The pointer is kept and later edits write through
// it, so the page must be given another object or null before this one goes away.
void KelViewPropertiesImage::setData(KelDataPicture* data, std::uint32_t id) {
    m_data = data;
    m_id = id;
    if (!data) {
        // Lets go of the old bitmap, so the page doesn't show or hold a picture it no longer
        // belongs to.
        m_picture.reset();
        return;
    }
    switch (data->format()) {
        case KelDataPicture::kFormatBmp:
            formatText = "Windows Bitmap (BMP)";
            break;
        case KelDataPicture::kFormatPng:
            formatText = "Portable Network Graphics (PNG)";
            break;
        case KelDataPicture::kFormatJpeg:
            formatText = "JPEG File Interchange Format (JFIF)";
            break;
        default:
            break;
    }
    showAlignment(data->hAlign, data->vAlign, data->hOffset, data->vOffset);
    m_picture = data->bitmap();
    // Both sizes are widened to 64 bits for the product below: 40000 x 40000 pixels of 4 bytes
    // make 6400000000, more than 32 bits hold.
    const std::uint64_t width = m_picture->width();
    const std::uint64_t height = m_picture->height();
    heightText = std::to_string(height);
    widthText = std::to_string(width);
    // The size in bytes of the encoded file, the same bytes that exportTo() writes.
    compressedText = std::to_string(data->encoded().size());
    // The display bitmap holds 32-bit pixels.
    uncompressedText = std::to_string(width * 4 * height);
    clearScreen = data->clearAtEnd;
    int major = 0, minor = 0;
    version(major, minor);
    // Conversion is offered from 4.1 within version 4, from 5.20 within version 5, and in all
    // later major versions. Versions 5.0 to 5.19 are left out, so this can't be reduced to a
    // single lower bound.
    convertVisible = (major == 4 && minor >= 1) || (major == 5 && minor >= 20) || major > 5;
}

// Returns whether the field changed, which decides whether the document is marked. The object must
// be set; chooseAlign() checks that before it calls.
bool KelViewPropertiesImage::writeAlign(Axis axis, std::int32_t code) {
    std::int32_t& field = axis == Axis::Horizontal ? m_data->hAlign : m_data->vAlign;
    if (field == code) return false;
    field = code;
    return true;
}

bool KelViewPropertiesImage::writeOffset(Axis axis, std::uint32_t value) {
    std::int32_t& field = axis == Axis::Horizontal ? m_data->hOffset : m_data->vOffset;
    // The field is signed but is compared as the unsigned number the page shows, so both sides use
    // the same reading.
    if (static_cast<std::uint32_t>(field) == value) return false;
    field = static_cast<std::int32_t>(value);
    return true;
}

std::optional<std::uint32_t> KelViewPropertiesImage::offsetInForce(Axis axis) const {
    return static_cast<std::uint32_t>(axis == Axis::Horizontal ? m_data->hOffset : m_data->vOffset);
}

// The page's flag follows the click even with no object. The document is marked only when the
// object's flag really differs.
void KelViewPropertiesImage::clearScreenClicked(bool checked) {
    clearScreen = checked;
    if (!m_data || m_data->clearAtEnd == checked) return;
    m_data->clearAtEnd = checked;
    m_host.markModified();
}

// Asks the host to convert by id, since the conversion belongs to the document's pool entry. An
// exception becomes a warning and doesn't reach the button's handler.
void KelViewPropertiesImage::convert() {
    if (!m_data) return;
    try {
        m_host.convertImage(m_id);
    } catch (const std::exception& e) {
        m_host.warn(e.what());
    }
}

// The filter text is made of name and pattern pairs separated by bars and closed by two. The
// extension keeps its dot, which the file prompt relies on when it cuts off the first character.
FileFilter KelViewPropertiesImage::exportFilter() const {
    switch (m_data ? m_data->format() : 0) {
        case KelDataPicture::kFormatBmp:
            return {"Windows bitmap files (*.bmp)|*.bmp|All Files (*.*)|*.*||", ".bmp"};
        case KelDataPicture::kFormatPng:
            return {"PNG image files (*.png)|*.png|All Files (*.*)|*.*||", ".png"};
        case KelDataPicture::kFormatJpeg:
            return {"JPEG (JFIF) image files (*.jpg;*.jpeg)|*.jpg;*.jpeg|All Files (*.*)|*.*||", ".jpg"};
        default:
            return {};
    }
}

bool KelViewPropertiesImage::exportTo(const std::string& path) {
    if (!m_data) return false;
    // The encoded bytes go out untouched, so an export loses no quality and keeps the picture's
    // own format.
    return writeFile(m_host, path, m_data->encoded().span());
}

// --- Animation page ----------------------------------------------------------------------------

KelViewPropertiesAnimation::KelViewPropertiesAnimation(PicturePageHost& host) : AlignedPage(host, 0) {}

void KelViewPropertiesAnimation::setData(KelDataAnimation* data, std::uint32_t id) {
    m_data = data;
    m_id = id;
    if (!data) return;
    formatText = data->kind == KelDataAnimation::kKindMorph ? kMorphFormat : "";
    rebuildThumbnails();
    const auto& frames = data->frames();
    if (frames.empty()) {
        // Without frames there is nothing to read, and first-frame access would be invalid; code 2
        // shows "Center" on both axes.
        showAlignment(2, 2, 0, 0);
    } else {
        const KelDataAnimationFrame& first = **frames.begin();
        // Tells whether all frames hold the same value in one field by comparing each with the
        // first. It needs at least one frame, which the branch ensures.
        const auto shared = [&frames](auto field) {
            return std::all_of(frames.begin(), frames.end(), [&](const KelDataAnimationFrame* f) {
                return field(*f) == field(**frames.begin());
            });
        };
        const bool h = shared([](const KelDataAnimationFrame& f) { return f.hAlign; });
        const bool v = shared([](const KelDataAnimationFrame& f) { return f.vAlign; });
        const bool ho = shared([](const KelDataAnimationFrame& f) { return f.hOffset; });
        const bool vo = shared([](const KelDataAnimationFrame& f) { return f.vOffset; });
        // A field the frames disagree on is passed as 0 and selects no entry: codes 1, 1, 3 leave
        // the list blank, while 3, 3, 3 select index 2.
        showAlignment(h ? first.hAlign : 0, v ? first.vAlign : 0, first.hOffset, first.vOffset);
        // Mixed offsets show as an empty text. This must come after showAlignment(), which has
        // just written the first frame's offset there.
        if (!ho) hOffsetText.clear();
        if (!vo) vOffsetText.clear();
    }
    applyVersionRule();
}

// Rebuilds the list from the decoded frame images. Captions count from 1 and indexes from 0, so
// three images give "frame 1" to "frame 3" with indexes 0 to 2.
void KelViewPropertiesAnimation::rebuildThumbnails() {
    thumbnails.clear();
    if (!m_data) return;
    for (std::size_t i = 0; i < m_data->frameImages.size(); ++i)
        thumbnails.push_back({"frame " + std::to_string(i + 1), static_cast<int>(i),
                              stretched(m_data->frameImages[i], kThumbnailSize)});
}

// Writes the code to each frame and reports whether at least one differed. With no frames the
// answer is false and the document stays unmarked.
bool KelViewPropertiesAnimation::writeAlign(Axis axis, std::int32_t code) {
    bool changed = false;
    for (KelDataAnimationFrame* frame : m_data->frames()) {
        std::int32_t& field = axis == Axis::Horizontal ? frame->hAlign : frame->vAlign;
        // Compared before the field is overwritten; the other way round, no change would ever be
        // seen.
        changed = changed || field != code;
        field = code;
    }
    return changed;
}

bool KelViewPropertiesAnimation::writeOffset(Axis axis, std::uint32_t value) {
    bool changed = false;
    for (KelDataAnimationFrame* frame : m_data->frames()) {
        std::int32_t& field = axis == Axis::Horizontal ? frame->hOffset : frame->vOffset;
        // Also compared before the assignment, and as unsigned, like the value the user typed.
        changed = changed || static_cast<std::uint32_t>(field) != value;
        field = static_cast<std::int32_t>(value);
    }
    return changed;
}

FileFilter KelViewPropertiesAnimation::fileFilter() const {
    if (m_data && m_data->kind == KelDataAnimation::kKindMorph)
        return {"Morph animation files (*.mor)|*.mor|All Files (*.*)|*.*||", ".mor"};
    return {};
}

bool KelViewPropertiesAnimation::exportTo(const std::string& path) {
    if (!m_data) return false;
    return writeFile(m_host, path, m_data->storedData.span());
}

// Replaces the animation's data with a file's. The new frames are counted first, the user is asked
// if there are fewer, entries for lost frames leave the pool, and then the data is swapped and the
// thumbnails rebuilt. Returns false on a refusal, or after a warning when something throws.
bool KelViewPropertiesAnimation::reimportFrom(const std::string& path) {
    if (!m_data) return false;
    try {
        const std::runtime_error unreadable("unable to read file \"" + path + "\"");
        std::ifstream in(path, std::ios::binary);
        // Opening a directory as a stream can succeed on some systems, so it is ruled out by name.
        if (!in || std::filesystem::is_directory(path)) throw unreadable;
        std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        if (in.bad()) throw unreadable;

        const bool morph = m_data->kind == KelDataAnimation::kKindMorph;
        // Counting decodes the new data before anything has been changed, so a file that makes the
        // decoder throw leaves the animation as it was.
        const std::size_t g = morph ? countMorphFrames(bytes) : 0;
        const std::size_t h = m_data->frameImages.size();
        // Asks only when frames would be lost. With 12 old frames and 8 new ones, a yes removes
        // the entries numbered 8 to 11.
        if (h > 0 && g < h) {
            if (!m_host.ask("Warning: the new animation has only " + std::to_string(g) +
                            " frames, while previously it had " + std::to_string(h) +
                            " frames.  Continue anyway?"))
                return false;
            // Every frame entry of this animation past the new frames leaves the pool, placed or
            // not: none may name a frame picture that is gone.
            std::vector<std::uint32_t> gone;
            // Ids are gathered first and removed after the loop, because removing entries from the
            // pool while walking it could invalidate the iteration.
            for (const auto& [id, entry] : m_host.pool()) {
                if (entry->type != kFrameType) continue;
                const auto* frame = dynamic_cast<const KelDataAnimationFrame*>(entry->data.get());
                // Negative numbers must be skipped before the cast below, which would turn -1 into
                // a huge index and count it among the lost frames.
                if (!frame || frame->parent() != m_data || frame->number < 0) continue;
                if (static_cast<std::size_t>(frame->number) >= g) gone.push_back(id);
            }
            if (!gone.empty()) m_host.removeFromPool(gone);
        }
        // The document may have shown another entry meanwhile; the page keeps its animation.
        KelDataAnimation* animation = m_data;
        const std::uint32_t id = m_id;
        if (morph) {
            // Kept so that a failed decode can put the old bytes back; the rethrow then reaches
            // the outer handler, which warns the user.
            KelRawData before = animation->storedData;
            animation->storedData = std::move(bytes);
            try {
                animation->constructAnimationBitmaps(true);
            } catch (...) {
                animation->storedData = std::move(before);
                throw;
            }
        } else {
            animation->storedData = std::move(bytes);
            // Emptied so that no working data from the old file remains beside the new stored
            // bytes.
            animation->workingData = std::vector<std::uint8_t>();
        }
        m_data = animation;
        m_id = id;
        // Has to follow the decoding, since thumbnails are made from the frame images.
        rebuildThumbnails();
        m_host.fixAnimationDecodeOverlap();

        KelPlacementRecord edit;
        // The flags name the fields of the record that are filled in: the id finds the entry and
        // the name is the change. The entry is named after the file without its folder, so
        // "/art/run.mor" gives "run.mor".
        edit.flags = KelPlacementRecord::kIdSet | KelPlacementRecord::kNameSet;
        edit.id = id;
        edit.name = std::filesystem::path(path).filename().string();
        m_host.commitEdit(std::move(edit));
        return true;
    } catch (const std::exception& e) {
        m_host.warn(e.what());
        return false;
    }
}

std::shared_ptr<const KelPlacementRecord> KelViewPropertiesAnimation::frameDragRecord(const std::string& name,
                                                                                      int index) {
    const KelResourcePool& pool = m_host.pool();
    // The record refers to the animation by id, so an animation no longer in the pool can't be
    // dragged from.
    if (!m_data || index < 0 || pool.find(m_id) == pool.end()) return nullptr;
    auto record = std::make_shared<KelPlacementRecord>();
    record->flags =
        KelPlacementRecord::kNameSet | KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
    record->name = name;
    record->type = kFrameType;
    // The payload is 8 bytes, the animation's id and then the frame index, each with its lowest
    // byte first. Id 0x0102 and index 3 give 02 01 00 00 03 00 00 00. Shifting fixes this order
    // whatever the machine's own is.
    for (const std::uint32_t word : {m_id, static_cast<std::uint32_t>(index)})
        for (int i = 0; i < 4; ++i) record->data.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    m_dragRecord = record;
    return record;
}

// --- Frame page --------------------------------------------------------------------------------

KelViewPropertiesAnimationFrame::KelViewPropertiesAnimationFrame(PicturePageHost& host)
    : AlignedPage(host, 0) {}

void KelViewPropertiesAnimationFrame::setData(KelDataAnimationFrame* data, std::uint32_t id) {
    m_data = data;
    m_id = id;
    if (!data) return;
    showAlignment(data->hAlign, data->vAlign, data->hOffset, data->vOffset);
    const KelDataAnimation* parent = data->parent();
    formatText = parent && parent->kind == KelDataAnimation::kKindMorph ? kMorphFormat : "";
    // Shown counting from 1. The sum is made in 64 bits, so the largest 32-bit number can't
    // overflow.
    frameIdText = std::to_string(static_cast<std::int64_t>(data->number) + 1);
    applyVersionRule();
}

// Finds the frame's image in its parent by number. Null means no object, no parent, a negative
// number or one past the images. The pointer leads into the parent's vector and is good only until
// that vector changes, so it is to be used at once and not stored.
const imagecodec::KelImage* KelViewPropertiesAnimationFrame::picture() const {
    if (!m_data || !m_data->parent() || m_data->number < 0) return nullptr;
    const auto& images = m_data->parent()->frameImages;
    const auto n = static_cast<std::size_t>(m_data->number);
    return n < images.size() ? &images[n] : nullptr;
}

// Changes this one frame, unlike the animation page, which writes the same code to all of its
// frames.
bool KelViewPropertiesAnimationFrame::writeAlign(Axis axis, std::int32_t code) {
    std::int32_t& field = axis == Axis::Horizontal ? m_data->hAlign : m_data->vAlign;
    if (field == code) return false;
    field = code;
    return true;
}

bool KelViewPropertiesAnimationFrame::writeOffset(Axis axis, std::uint32_t value) {
    std::int32_t& field = axis == Axis::Horizontal ? m_data->hOffset : m_data->vOffset;
    if (static_cast<std::uint32_t>(field) == value) return false;
    field = static_cast<std::int32_t>(value);
    return true;
}

// Reads the stored field, so leaveOffset() shows this frame's real offset after an edit. An object
// must be set.
std::optional<std::uint32_t> KelViewPropertiesAnimationFrame::offsetInForce(Axis axis) const {
    return static_cast<std::uint32_t>(axis == Axis::Horizontal ? m_data->hOffset : m_data->vOffset);
}

}  // namespace kel::forge::views
