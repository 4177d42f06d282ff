#pragma once
// The image of an editor: size, the colour count of new images, colour depth, flexibility and the
// palette record, with the palettes of new images and BMP files both ways; its layers (views, line
// 0 the top layer), the composites built from them, the canvas change behind Resize and Crop, the
// editor's own clipboard history and the undo and redo commands. Nothing here throws: failures
// are false results or no bitmap, with the reason in lastError().

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelraster/Bitmap32.h"
#include "kelraster/DeviceContext.h"
#include "kelraster/NearestColour.h"
#include "pixedit/PixeditView.h"
#include "pixeditmodel/FrameSettings.h"
#include "pixeditmodel/ToolHotKeys.h"

namespace kel::pixedit {

class ToolBoxModel;

struct PaletteEntry {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t flags = 0;
    bool operator==(const PaletteEntry&) const = default;
};

// The logical palette: entry count 0 is a true-colour image.
struct LogicalPalette {
    std::uint16_t version = 0x300;
    std::uint16_t entryCount = 0;
    std::array<PaletteEntry, 256> entries{};
};

// The largest BMP file that is read: 16 megapixels at 32 bits behind the largest header and a
// 256-entry colour table.
inline constexpr std::uint64_t kMaxBmpFileBytes = (std::uint64_t{1} << 24) * 4 + 14 + 124 + 4 * 256;

class PixeditImage {
public:
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t newImageColours = 256;  // 2, 16 or 256 (4 is also taken)
    std::int32_t colourDepth = 0;        // 1, 2, 4 or 8 after a new-image palette; 16 marks 5-6-5 work
    std::int32_t flexibility = 0;        // non-zero: a save may change palette entries
    LogicalPalette palette;

    // Builds the palette of a new image for newImageColours (all entries 0xFF bytes first), sets
    // the entry count and colour depth, then realizes it.
    bool MakeNewImagePalette();
    // Brings the realized palette (and its nearest-colour cache) in line with the logical one; an
    // entry count outside 1..256 becomes 0.
    bool RealizeImagePalette();
    // The realized palette's entries as colours, and its nearest-colour lookup.
    const std::vector<kel::raster::ColorRef>& realizedColours() const { return m_realized.palette(); }
    int nearestIndex(kel::raster::ColorRef colour) { return m_realized.indexOf(colour); }

    // Reads a BMP file: the image's size and palette come from it (palette images of 1 to 8 bits
    // keep their colour table's first 256 entries, deeper files are true colour). No bitmap on
    // failure, with the reason in lastError(): the image codec's text, or why the file could not
    // be read ("No such file or directory", "it is not a regular file", "it is larger than N
    // bytes").
    std::optional<kel::raster::Bitmap32> LoadBmpFile(const std::filesystem::path& path);
    // What the user is shown after a failed LoadBmpFile of path: "Cannot load PATH: REASON".
    std::string loadFailureText(const std::filesystem::path& path) const;
    // The same for a packed DIB (header, table and bits) in memory.
    std::optional<kel::raster::Bitmap32> BitmapFromDib(std::span<const std::uint8_t> dib);

    // Writes the composite as a BMP of the depth that the palette fixes, replacing the file only
    // once the new one is complete. False on any failure; the old file is then untouched.
    bool SaveBmpFile(const std::filesystem::path& path, const kel::raster::Bitmap32& composite);
    // The composite as the bytes of such a BMP file; none on failure.
    std::optional<std::vector<std::uint8_t>> EncodeBmp(const kel::raster::Bitmap32& composite);

    // The composite at `bits` (1, 4, 8 or 24) as a picture of palette indices or colours. For 8 bits
    // or fewer, with flexibility set, the palette first takes the image's most used colours; every
    // pixel then becomes its nearest palette entry. The colour table has 2^bits entries (those past
    // the palette's count zero). 0x00RRGGBB values, as the image codec holds them.
    struct Quantized {
        std::uint32_t bits = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint32_t> pixels;   // top row first
        std::vector<std::uint32_t> colours;  // the colour table
    };
    std::optional<Quantized> QuantizeImage(const kel::raster::Bitmap32& composite, std::uint32_t bits);

    // 1, 4, 8 or 24 by the palette's entry count.
    std::uint32_t targetBits() const;

    const std::string& lastError() const { return m_lastError; }

    // ---- Layers and composites

    // The clipboard history's limit.
    static constexpr std::size_t kClipboardLimit = 15;
    // Command ids of the undo and redo steps: id + k runs k + 1 steps.
    static constexpr std::int32_t kUndoCommand = 33210;
    static constexpr std::int32_t kRedoCommand = 33220;

    PixeditImage();
    ~PixeditImage();
    PixeditImage(const PixeditImage&) = delete;
    PixeditImage& operator=(const PixeditImage&) = delete;
    // The layers move along and belong to the new image.
    PixeditImage(PixeditImage&& other) noexcept;
    PixeditImage& operator=(PixeditImage&& other) noexcept;

    // Tool 0 to the tool box, the composites released, the clipboard history emptied; the layers
    // are kept.
    void ResetImage();
    // Installs a new image (every layer but the active one destroyed, its bitmap the background)
    // or a loaded one (its bitmap the one given, or the background without one), with fresh
    // composites; the image is then unmodified.
    void InstallNewImage();
    void InstallLoadedImage(std::optional<kel::raster::Bitmap32> bitmap);
    // A bitmap of the image size, filled with the colour when it is at most 0xFFFFFF.
    kel::raster::Bitmap32 CreateImageBitmap(kel::raster::ColorRef colour) const;
    void ReleaseComposites();
    // The visible layers into the full composite, the bottom one opaque, the others without their
    // background colour; with an area, only the composite's pixels inside it. Nothing without a
    // full composite.
    void ComposeAll(const kel::raster::Rect* area = nullptr);
    // The layers shown on the canvas below and above the active one into their composites.
    void ComposeAroundLayer(const CPixeditView* active);
    void RefreshLayer(const CPixeditView* layer);
    // The layer list and previews repainted after a change of the pixels in the area (null: anywhere).
    void RefreshImagePreview(const kel::raster::Rect* area = nullptr);
    void RefreshAllViews(const kel::raster::Rect* area = nullptr);
    // A new layer holding a copy of the source's pixels, not yet in the layer list.
    std::unique_ptr<CPixeditView> AddLayerFrom(const CPixeditView& source);
    // Switches the active layer to the target (none: a new layer above the selected line); none
    // when there is no current view or its tool will not be left.
    CPixeditView* ActivateLayer(CPixeditView* target, CPixeditView* current = nullptr);
    // Every layer cut or extended to the rectangle (old image coordinates), the size rounded up to
    // the interval but not past the maximum, clipped to the region when one is given; the area
    // not copied takes each layer's background colour.
    void SetCanvasRect(const kel::raster::Rect& rect, const kel::raster::Region* region);
    // Appends a clipping (moved to start at (0, 0)); the oldest one past the limit is handed to
    // out, or destroyed.
    void PushClipboardHistory(std::unique_ptr<CClipping> clip, std::unique_ptr<CClipping>* out = nullptr);
    // Removes the clipping at the index, handing it to out (or destroying it); nothing past the end.
    void TakeClipboardHistory(std::size_t index, std::unique_ptr<CClipping>* out = nullptr);
    void PaintCompositeScaled(kel::raster::DeviceContext& dc, std::int32_t x, std::int32_t y,
                              std::int32_t width, std::int32_t height) const;
    void OnPaletteChanged(bool lists = false);
    // Unsaved changes: the flag, or a layer's floating drawing in a non-zero state.
    bool IsImageModified() const;

    // Records that the image now equals its file: the flag cleared, every layer's image history
    // marked at its position.
    void MarkImageSaved();
    // Composes the layers and writes them as a BMP (SaveBmpFile); on success the image is saved.
    bool SaveImage(const std::filesystem::path& path);
    // The undo (kUndoCommand + k) and redo (kRedoCommand + k) commands on the active layer: k + 1
    // steps, then the views refreshed. False for another id or without an active layer.
    bool OnUndoRedo(std::int32_t commandId);
    // After an undo or redo step of the layer: the image counts as modified unless every layer's
    // image history stands where it was loaded or saved and the layer shows no floating drawing.
    void UpdateModifiedAfterStep(const CPixeditView& layer);

    // The layer list: line 0 the top layer, the last line the bottom one.
    std::vector<std::unique_ptr<CPixeditView>> m_layers;
    std::int32_t m_nSelectedLine = -1;  // -1: no line selected
    CPixeditView* m_pActiveView = nullptr;
    std::unique_ptr<kel::raster::Bitmap32> m_pFullComposite;
    std::unique_ptr<kel::raster::Bitmap32> m_pBelowComposite;
    std::unique_ptr<kel::raster::Bitmap32> m_pAboveComposite;
    bool m_bHasBelow = false;
    bool m_bHasAbove = false;
    kel::raster::ColorRef m_crAboveKey = 0;
    bool m_bModified = false;
    std::deque<std::unique_ptr<CClipping>> m_clipboardHistory;
    // The editor's parameters: the largest image (0: no limit) and the size interval.
    std::int32_t maxWidth = 0;
    std::int32_t maxHeight = 0;
    std::int32_t interval = 1;
    // The per-user settings the views paint and key with: view toggles, grids and colours, the
    // tile size and the tools' hot keys (command id -> key).
    FrameSettings m_settings;
    std::int32_t m_tileWidth = 8;
    std::int32_t m_tileHeight = 8;
    HotKeyMap m_hotKeys = BuildHotKeyMap(kDefaultToolHotKeys);
    // Where repaints go; none: nowhere.
    PixeditRepaint* m_pRepaint = nullptr;
    // The tool box that changes tools (not owned); none: the views change their own tools.
    ToolBoxModel* m_pToolBox = nullptr;
    // The tool of the active layer to the tool box (0: no button checked).
    void ToolToToolBox(std::int32_t toolId);

    // The line of a layer; -1 when it is not in the list.
    std::int32_t LineOf(const CPixeditView* view) const;
    // Puts the view's line above the selected line, or at the end without one; it is selected.
    CPixeditView* InsertLayerLine(std::unique_ptr<CPixeditView> view);

private:
    void installImage(std::optional<kel::raster::Bitmap32> bitmap, bool loaded);
    void statusText();
    std::optional<kel::raster::Bitmap32> install(bool bmpFile, std::span<const std::uint8_t> bytes);
    void reconcilePalette(const kel::raster::Bitmap32& composite);
    bool checkQuantizable(const kel::raster::Bitmap32& composite, std::uint32_t bits);
    bool quantizeInto(const kel::raster::Bitmap32& composite, std::uint32_t bits,
                      std::span<std::uint32_t> pixels, std::vector<std::uint32_t>& colours);

    kel::raster::NearestColour m_realized;
    std::string m_lastError;
};

}  // namespace kel::pixedit
