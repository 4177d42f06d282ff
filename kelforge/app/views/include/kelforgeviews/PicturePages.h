#pragma once
// The picture, animation and animation-frame pages without widgets: the alignment lists and the
// fixed offsets on the handset screen, the picture's sizes, its export and Convert, the
// animation's thumbnails, export and re-import, and the record a frame dragged from its list
// carries. Alignment, offset and clear-screen changes are written into the shown data object and
// mark the workspace modified; renames, re-imports and Convert go through the host to the
// document.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagecodec/KelImage.h"
#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelResourceInfo.h"
#include "kelforgeviews/SimplePages.h"

namespace kel::forge::views {

// What the picture pages ask of the document and the person.
class PicturePageHost : public PageHost {
public:
    // The workspace's image offset units are "Pixel" (else "Percent").
    virtual bool pixelUnits() = 0;
    // The file properties' four-digit version text, "0530".
    virtual std::string versionText() = 0;
    virtual const KelResourcePool& pool() = 0;
    // The document's operations; their errors pass to the page.
    virtual bool convertImage(std::uint32_t id) = 0;
    virtual void removeFromPool(const std::vector<std::uint32_t>& ids) = 0;
    virtual void fixAnimationDecodeOverlap() = 0;
    // An edit of entry id through the document's edit operation (which marks the workspace
    // modified).
    virtual void commitEdit(KelPlacementRecord edit) = 0;
    // A Yes/No question; true for Yes.
    virtual bool ask(const std::string& text) = 0;
    virtual void warn(const std::string& text) = 0;
    virtual void error(const std::string& text) = 0;
};

// The file dialog of an export or re-import: its filter ("Name (*.x)|*.x|...||") and default
// extension; both empty for a format without one.
struct FileFilter {
    std::string filter;
    std::string extension;
};

enum class Axis { Horizontal, Vertical };

// The alignment lists, offset groups and format text of the three pages.
class AlignedPage {
public:
    static const char* const kHAlignNames[4];
    static const char* const kVAlignNames[4];
    static constexpr std::int32_t kFixed = 4;

    explicit AlignedPage(PicturePageHost& host, int firstSelected);
    virtual ~AlignedPage() = default;

    std::uint32_t id() const { return m_id; }
    // The largest offset: 255 with "Pixel" units, else 100.
    std::uint32_t offsetLimit() const;
    // The version from the document's version text.
    void version(int& major, int& minor) const;

    // A list entry chosen (-1: none): its code is written, the axis's offset group follows it.
    void chooseAlign(Axis axis, int index);
    // The offset edit of an axis left with its text.
    void leaveOffset(Axis axis);

    PageList& list(Axis axis) { return axis == Axis::Horizontal ? hAlign : vAlign; }
    std::string& offsetText(Axis axis) { return axis == Axis::Horizontal ? hOffsetText : vOffsetText; }
    bool& offsetVisible(Axis axis) { return axis == Axis::Horizontal ? hOffsetVisible : vOffsetVisible; }

    PageList hAlign, vAlign;
    std::string hOffsetText, vOffsetText;
    bool hOffsetVisible = false;
    bool vOffsetVisible = false;
    // The alignment labels and lists (and with them the offset groups) are shown.
    bool alignVisible = true;
    std::string formatText;

protected:
    virtual bool hasObject() const = 0;
    // Writes the code or offset; true when a value changed.
    virtual bool writeAlign(Axis axis, std::int32_t code) = 0;
    virtual bool writeOffset(Axis axis, std::uint32_t value) = 0;
    // The offset in force, written back into the edit; none: the edit keeps what was typed.
    virtual std::optional<std::uint32_t> offsetInForce(Axis axis) const = 0;
    // Lists and offset groups from a pair of codes and offsets.
    void showAlignment(std::int32_t h, std::int32_t v, std::int32_t hOffset, std::int32_t vOffset);
    // The animation and frame pages show their alignment only from format 5.20 on.
    void applyVersionRule();

    PicturePageHost& m_host;
    std::uint32_t m_id = 0;
};

class KelViewPropertiesImage : public AlignedPage {
public:
    explicit KelViewPropertiesImage(PicturePageHost& host);
    void setData(KelDataPicture* data, std::uint32_t id);
    KelDataPicture* data() const { return m_data; }

    void clearScreenClicked(bool checked);
    // Convert: the document switches the picture's encoding; failures are shown.
    void convert();
    FileFilter exportFilter() const;
    // Writes the encoded picture to path, replacing an earlier file; a failure is shown and
    // leaves no file behind. False then, or without a picture.
    bool exportTo(const std::string& path);
    // The picture shown; null without one.
    const imagecodec::KelImage* picture() const { return m_picture ? &*m_picture : nullptr; }

    std::string heightText, widthText, compressedText, uncompressedText;
    bool clearScreen = false;
    bool convertVisible = true;

protected:
    bool hasObject() const override { return m_data != nullptr; }
    bool writeAlign(Axis axis, std::int32_t code) override;
    bool writeOffset(Axis axis, std::uint32_t value) override;
    std::optional<std::uint32_t> offsetInForce(Axis axis) const override;

private:
    KelDataPicture* m_data = nullptr;
    std::optional<imagecodec::KelImage> m_picture;
};

// One thumbnail of the frames list: caption "frame n" and the frame's index.
struct FrameThumbnail {
    std::string caption;
    int index = 0;
    imagecodec::KelImage picture{24, 0, 0};
};

class KelViewPropertiesAnimation : public AlignedPage {
public:
    static constexpr int kThumbnailSize = 80;

    explicit KelViewPropertiesAnimation(PicturePageHost& host);
    void setData(KelDataAnimation* data, std::uint32_t id);
    KelDataAnimation* data() const { return m_data; }

    FileFilter fileFilter() const;
    // Writes the animation's file to path; a failure is shown and leaves no file behind.
    bool exportTo(const std::string& path);
    // Replaces the animation by the file at path, asking first when it has fewer frames; false
    // when nothing changed (cancelled or failed, the failure shown).
    bool reimportFrom(const std::string& path);
    // The record a frame dragged from the list carries: the frame index of this page's
    // animation. Null when the page's entry has left the pool. The page keeps the record until
    // the next drag.
    std::shared_ptr<const KelPlacementRecord> frameDragRecord(const std::string& name, int index);

    std::vector<FrameThumbnail> thumbnails;

protected:
    bool hasObject() const override { return m_data != nullptr; }
    bool writeAlign(Axis axis, std::int32_t code) override;
    bool writeOffset(Axis axis, std::uint32_t value) override;
    std::optional<std::uint32_t> offsetInForce(Axis) const override { return std::nullopt; }

private:
    void rebuildThumbnails();

    KelDataAnimation* m_data = nullptr;
    std::shared_ptr<KelPlacementRecord> m_dragRecord;
};

class KelViewPropertiesAnimationFrame : public AlignedPage {
public:
    explicit KelViewPropertiesAnimationFrame(PicturePageHost& host);
    void setData(KelDataAnimationFrame* data, std::uint32_t id);
    KelDataAnimationFrame* data() const { return m_data; }
    // The frame's picture; null when its animation has no picture of that number.
    const imagecodec::KelImage* picture() const;

    std::string frameIdText;

protected:
    bool hasObject() const override { return m_data != nullptr; }
    bool writeAlign(Axis axis, std::int32_t code) override;
    bool writeOffset(Axis axis, std::uint32_t value) override;
    std::optional<std::uint32_t> offsetInForce(Axis axis) const override;

private:
    KelDataAnimationFrame* m_data = nullptr;
};

// The frame count of a morph stream (its frames drawn small); the decoder's failures pass on.
std::size_t countMorphFrames(const std::vector<std::uint8_t>& bytes);

}  // namespace kel::forge::views
