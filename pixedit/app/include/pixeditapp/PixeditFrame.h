#pragma once
// The editor frame's logic without widgets: the editor parameters and the path, the image with
// its layers, the per-user settings, the file, undo and redo, view, size and setting commands
// with their enable rules, the save protocol with its prompt and the save notification, the
// prompt strings, menu texts and the Undo and Redo drop-down lists. What needs a window (a
// message box, a file or size dialog, bringing the window to the front) goes through FrameUi.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pixedit/PixeditImage.h"
#include "pixeditmodel/RegistrySerialize.h"
#include "pixeditui/TimedMessageBox.h"

namespace kel::pixedit {

// The seven values the host sets and every show copies into the frame.
struct EditorParams {
    std::int32_t maxWidth = 1024;
    std::int32_t maxHeight = 768;
    std::int32_t interval = 1;
    std::int32_t colourDepth = 0;
    std::int32_t flexibility = 1;
    std::intptr_t notify = 0;
    std::intptr_t cookie = -1;
    bool operator==(const EditorParams&) const = default;
};

// Answers of the save prompt.
enum class Answer { Yes, No, Cancel };

struct NewImageChoice {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t colours = 256;
};

struct ResizeChoice {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t anchorColumn = 0;  // 0 left, 1 centre, 2 right
    std::int32_t anchorRow = 0;     // 0 top, 1 middle, 2 bottom
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
};

class FrameUi {
public:
    virtual ~FrameUi() = default;
    virtual Answer AskSaveChanges(const std::string& text) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    virtual std::optional<std::filesystem::path> SaveFileDialog() = 0;
    virtual std::optional<std::filesystem::path> OpenFileDialog() = 0;
    virtual std::optional<NewImageChoice> NewImageDialog(std::int32_t maxWidth, std::int32_t maxHeight,
                                                         std::int32_t interval, std::int32_t presetWidth,
                                                         std::int32_t presetHeight) = 0;
    virtual std::optional<ResizeChoice> ResizeDialog(std::int32_t width, std::int32_t height,
                                                     std::int32_t maxWidth, std::int32_t maxHeight,
                                                     std::int32_t interval) = 0;
    // The Setting dialog over the settings, the tile size and the tools' hot keys (command id ->
    // key); false on Cancel (nothing changed).
    virtual bool SettingDialog(FrameSettings& settings, std::int32_t& tileWidth, std::int32_t& tileHeight,
                               HotKeyMap& hotKeys) {
        return false;
    }
    virtual void BringToFront() {}
};

// Posts EDN_SAVED to the notify window; the path (a new temporary file) travels with it. False
// when the window is gone or the message could not be delivered.
class SavedNotifier {
public:
    virtual ~SavedNotifier() = default;
    virtual bool Available() const = 0;
    virtual bool NotifySaved(std::intptr_t notify, std::intptr_t cookie,
                             const std::filesystem::path* path) = 0;
};
// The notifier over the process's peer bus (none opened: no notify window counts).
SavedNotifier& PeerBusNotifier();

// Frame command ids.
namespace cmd {
inline constexpr std::int32_t New = 33110;
inline constexpr std::int32_t Open = 33120;
inline constexpr std::int32_t Close = 33130;
inline constexpr std::int32_t Save = 33140;
inline constexpr std::int32_t SaveAs = 33150;
inline constexpr std::int32_t Quit = 33160;
inline constexpr std::int32_t Undo = 33210;
inline constexpr std::int32_t Redo = 33220;
inline constexpr std::int32_t Cut = 33230;
inline constexpr std::int32_t Copy = 33240;
inline constexpr std::int32_t Paste = 33250;
inline constexpr std::int32_t Delete = 33260;
inline constexpr std::int32_t Clear = 33270;
inline constexpr std::int32_t SelectAll = 33280;
inline constexpr std::int32_t PreviewImage = 33310;
inline constexpr std::int32_t PreviewLayer = 33320;
inline constexpr std::int32_t Grid = 33330;
inline constexpr std::int32_t Ruler = 33340;
inline constexpr std::int32_t Invert = 33410;
inline constexpr std::int32_t Mirror = 33420;
inline constexpr std::int32_t Flip = 33430;
inline constexpr std::int32_t Rotate90 = 33441;
inline constexpr std::int32_t Rotate180 = 33442;
inline constexpr std::int32_t Rotate270 = 33443;
inline constexpr std::int32_t Resize = 33480;
inline constexpr std::int32_t Crop = 33490;
inline constexpr std::int32_t Setting = 33510;
}  // namespace cmd

inline constexpr char kSaveChangesText[] = "Do you save changes?";
inline constexpr std::size_t kDropDownLimit = 9;

// A menu: its caption and items (id 0 a separator; a submenu's items after its entry).
struct MenuItem {
    MenuItem(std::int32_t itemId, const char* itemText, std::vector<MenuItem> items = {})
        : id(itemId), text(itemText), submenu(std::move(items)) {}
    std::int32_t id = 0;
    const char* text = "";
    std::vector<MenuItem> submenu;
};
struct Menu {
    const char* caption;
    std::vector<MenuItem> items;
};
const std::vector<Menu>& FrameMenus();
// The tool bar's buttons in order, 0 a separator.
const std::vector<std::int32_t>& ToolBarButtons();
// The commands' prompt strings by id (the tool bar's command text map).
const std::map<std::int32_t, std::string>& CommandTexts();
// The prompt string of a command ("prompt\ntip\nshort name"), empty for an unknown id.
std::string PromptString(std::int32_t id);
// The status-bar prompt: the text before the first "\n".
std::string StatusPrompt(std::int32_t id);

class CPixeditFrame : public PixeditRepaint {
public:
    // The settings are loaded from the user's store (missing values written with their defaults).
    explicit CPixeditFrame(FrameUi& ui, SavedNotifier& notifier = PeerBusNotifier());
    ~CPixeditFrame() override;
    CPixeditFrame(const CPixeditFrame&) = delete;
    CPixeditFrame& operator=(const CPixeditFrame&) = delete;

    // ---- Shows (from the editor's record)

    // Copies the path and parameters in and installs the image: the file at the path, or a new
    // blank image of the size and colours given. A file that fails to load shows its message,
    // and the path is emptied, so that the blank image is never saved over the file.
    void LoadEditor(const std::string& path, const EditorParams& params, const NewImageChoice& newImage);

    // ---- Commands

    bool IsEnabled(std::int32_t id) const;
    bool IsChecked(std::int32_t id) const;
    // Runs a command; false when it is disabled or unknown.
    bool OnCommand(std::int32_t id);
    bool Save();
    bool SaveAs();
    // The save prompt: Yes saves (Save As without a path); a failed save counts as Cancel.
    // True unless cancelled. The busy flag is set while it is open.
    bool AskSaveChanges();
    // The close check: the prompt when modified. True when the window may go.
    bool QueryClose(bool ask);
    bool IsBusy() const;

    // The Undo and Redo drop-downs: the texts of the items (ids kCmdUndo + i or kCmdRedo + i).
    std::vector<std::string> UndoDropDown() const;
    std::vector<std::string> RedoDropDown() const;

    // The status pane 3 text ("Size:%d x %d, Scale:%d%%") and the last three pane texts.
    const std::string& SizeStatus() const { return m_sizeStatus; }

    // Stores the settings (also at destruction).
    void StoreSettings();

    PixeditImage& image() { return m_image; }
    const PixeditImage& image() const { return m_image; }
    CPixeditView* activeView() const { return m_image.m_pActiveView; }
    const std::string& path() const { return m_path; }
    const EditorParams& params() const { return m_params; }
    bool HasNotifyWindow() const;

    // PixeditRepaint: the window listens here.
    void StatusText(const std::string& text) override;
    void InvalidateView(const CPixeditView& view, const raster::Rect* rect) override;
    // The panels' notices go on to the window.
    void LayerListChanged() override {
        if (m_pWindow) m_pWindow->LayerListChanged();
    }
    void ClipboardListChanged() override {
        if (m_pWindow) m_pWindow->ClipboardListChanged();
    }
    void LayerPreviewChanged() override {
        if (m_pWindow) m_pWindow->LayerPreviewChanged();
    }
    void ImagePreviewChanged() override {
        if (m_pWindow) m_pWindow->ImagePreviewChanged();
    }
    void ToolBoxColoursChanged() override {
        if (m_pWindow) m_pWindow->ToolBoxColoursChanged();
    }
    void ToolSelected(std::int32_t toolId) override {
        if (m_pWindow) m_pWindow->ToolSelected(toolId);
    }
    // Where the frame's window wants repaints.
    PixeditRepaint* m_pWindow = nullptr;

private:
    bool saveTo(const std::filesystem::path& path);
    void onNew();
    void onOpen();
    void onResize();
    void onCrop();
    void onSetting();

    FrameUi& m_ui;
    SavedNotifier& m_notifier;
    PixeditImage m_image;
    std::string m_path;
    EditorParams m_params;
    CRegistrySerialize m_store;
    std::string m_sizeStatus;
    mutable std::mutex m_lock;
    bool m_bBusy = false;
};

}  // namespace kel::pixedit
