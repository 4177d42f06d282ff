/*
 * Runs the editor's commands without knowing the window: it opens, saves, resizes and crops the
 * image, and answers which commands are enabled or checked. A command enters through OnCommand,
 * which asks IsEnabled first and then works on m_image or hands the id to the active view.
 * Questions and messages go out through FrameUi, word of a save through SavedNotifier, and
 * repaints through m_pWindow while one is set. Tool hot keys live in one table for the process,
 * read by the constructor and written back by the destructor under a lock.
 */
#include "pixeditapp/PixeditFrame.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/TempFile.h"
#include "pixedit/EditCommands.h"
#include "pixedit/UndoHistory.h"
#include "pixeditmodel/FrameSettings.h"

namespace kel::pixedit {

namespace {

// The process's tool hot keys: every frame loads the stored keys into it and stores them back.
std::mutex g_hotKeyLock;
ToolHotKeyTable g_hotKeys = kDefaultToolHotKeys;

// Parts are divided by newlines, and an unused middle part keeps its newline so that the last one
// stays third. The map is also the list of known ids: IsEnabled ends by looking here, and
// IsFrameCommand takes an empty prompt to mean an unknown id.
const std::map<std::int32_t, const char*> kPrompts{
    {cmd::New, "Create a new image\nNew [Ctrl + N]\nNew"},
    {cmd::Open, "Open an exiting image\nOpen [Ctrl + O]\nOpen"},
    {cmd::Close, "Close the image\n\nClose"},
    {cmd::Save, "Save the image\n\nSave"},
    {cmd::SaveAs, "Save the image with a new name\nSaveAs\nSaveAs"},
    {cmd::Quit, "Quit the Editor\n\nExit"},
    {cmd::Undo, "Undo the last action\nUndo [Ctrl+Z]\nUndo"},
    {cmd::Redo, "Redo the previously undone action\nRedo [Ctrl+Y]\nRedo"},
    {cmd::Cut, "Cut the selection to the Clipboard\n\nCut"},
    {cmd::Copy, "Copy the selection to the Clipboard\n\nCopy"},
    {cmd::Paste, "Insert the Clipboard centents\n\nPaste"},
    {cmd::Delete, "Delete the selection\n\nDelete"},
    {cmd::Clear, "Clear the entire image\n\nClear"},
    {cmd::SelectAll, "Select the entire image\n\nSelectAll"},
    {cmd::PreviewImage, "Activate the Preview Image Window\nPreview Image\nImage"},
    {cmd::PreviewLayer, "Activate the Preview Layer Window\nPreview Layer\nLayer"},
    {cmd::Grid, "Activate the Grid\n\nGrid"},
    {cmd::Ruler, "Activate the Ruler\n\nRuler"},
    {cmd::Invert, "Invert the colors of the entire image or selection\n\nInvertColor"},
    {cmd::Mirror, "Mirror the entire image or selection horizontally\n\nMirror"},
    {cmd::Flip, "Flip the entire image or selection vertizoncally\n\nFlip"},
    {cmd::Rotate90, "Rotate the entire image or selection 90 degrees\n\nRotate"},
    {cmd::Rotate180, "Rotate the entire image or selection 180 degrees\n\nRotate"},
    {cmd::Rotate270, "Rotate the entire image or selection 270 degrees\n\nRotate"},
    {cmd::Resize, "Resize the image\nResize\nResize"},
    {cmd::Crop, "Crop to selection\nCrop\nCrop"},
    {cmd::Setting, "Edit Editors setting\n\nSetting"},
};

// Steps that can be taken back: the entries before each history's position, plus one for a drawing
// that is still shown. Positions 2 and 3 with a shown drawing give 6.
std::int32_t undoableCount(const CPixeditView& view) {
    return view.m_drawingHistory.m_nPosition + (view.DrawingShown() ? 1 : 0) +
           view.m_imageHistory.m_nPosition;
}

std::int32_t redoableCount(const CPixeditView& view) {
    // A current drawing that was undone is in neither history, so it is counted by its own state.
    const bool hidden =
        view.m_pCurrentDrawing && view.m_drawingState.visible == 0 && view.m_drawingState.showable;
    // Entries past each position can be redone: an image history of 5 at 3, a hidden drawing and a
    // drawing history of 4 at 4 give 2 + 1 + 0 = 3.
    return view.m_imageHistory.size() - view.m_imageHistory.m_nPosition + (hidden ? 1 : 0) +
           view.m_drawingHistory.size() - view.m_drawingHistory.m_nPosition;
}

// A count of 2 with "Undo" gives "Undo &1 Step" and "Undo &2 Step". The row's index is what the
// window adds to the command id, so rows must stay in this order without gaps. A zero count gives
// an empty list.
std::vector<std::string> dropDown(std::int32_t count, const char* word) {
    std::vector<std::string> items;
    for (std::int32_t i = 0; i < count && items.size() < kDropDownLimit; ++i)
        items.push_back(std::string(word) + " &" + std::to_string(i + 1) + " Step");
    return items;
}

}  // namespace

// Id 0 is a separator. An entry with a submenu gets no action of its own, so the -1 of Rotate is
// not sent as a command. The text after a tab is for display: the keys themselves are matched by
// the view's accelerators.
const std::vector<Menu>& FrameMenus() {
    static const std::vector<Menu> menus{
        {"&File",
         {{cmd::New, "&New...\tCtrl+N"},
          {cmd::Open, "&Open...\tCtrl+O"},
          {cmd::Close, "&Close"},
          {0, ""},
          {cmd::Save, "&Save\tCtrl+S"},
          {cmd::SaveAs, "Save&As..."}}},
        {"&Edit",
         {{cmd::Undo, "&Undo\tCtrl+Z"},
          {cmd::Redo, "&Redo\tCtrl+Y"},
          {0, ""},
          {cmd::Cut, "Cu&t\tCtrl+X"},
          {cmd::Copy, "&Copy\tCtrl+C"},
          {cmd::Paste, "&Paste\tCtrl+V"},
          {cmd::Delete, "&Delete\tDel"},
          {cmd::Clear, "Cl&ear"},
          {0, ""},
          {cmd::SelectAll, "Select A&ll\tCtrl+A"}}},
        {"&View",
         {{cmd::PreviewImage, "Preview &Image"},
          {cmd::PreviewLayer, "Preview &Layer"},
          {0, ""},
          {cmd::Grid, "&Grid\tCtrl+G"},
          {cmd::Ruler, "&Ruler\tCtrl+R"}}},
        {"&Image",
         {{cmd::Invert, "&Invert Colors"},
          {0, ""},
          {cmd::Mirror, "&Mirror\tX"},
          {cmd::Flip, "&Flip\tY"},
          {-1, "&Rotate", {{cmd::Rotate90, "&90"}, {cmd::Rotate180, "&180"}, {cmd::Rotate270, "&270"}}},
          {0, ""},
          {cmd::Resize, "Re&size..."},
          {cmd::Crop, "&Crop"}}},
        {"&Tools", {{cmd::Setting, "&Option..."}}},
    };
    return menus;
}

// The zeros part the groups. UpdateCommandStates walks this list with the zeros in it and
// therefore tests each button lookup for null.
const std::vector<std::int32_t>& ToolBarButtons() {
    static const std::vector<std::int32_t> buttons{
        cmd::Save,   cmd::SaveAs, 0, cmd::Undo,         cmd::Redo,        0,
        cmd::Resize, cmd::Crop,   0, cmd::PreviewImage, cmd::PreviewLayer};
    return buttons;
}

// Built on the first call and kept until the program ends, which lets the tool bar hold a pointer
// to it. The texts keep their newline-divided parts, unlike those from StatusPrompt.
const std::map<std::int32_t, std::string>& CommandTexts() {
    static const std::map<std::int32_t, std::string> texts(kPrompts.begin(), kPrompts.end());
    return texts;
}

// An empty result means that the id has no entry, so no entry may have an empty text.
std::string PromptString(std::int32_t id) {
    auto found = kPrompts.find(id);
    return found == kPrompts.end() ? std::string() : found->second;
}

std::string StatusPrompt(std::int32_t id) {
    std::string text = PromptString(id);
    // Without a newline find gives npos and the whole text is kept, so an unknown id simply yields
    // an empty string. cmd::SelectAll yields "Select the entire image".
    return text.substr(0, text.find('\n'));
}

CPixeditFrame::CPixeditFrame(FrameUi& ui, SavedNotifier& notifier) : m_ui(ui), m_notifier(notifier) {
    m_image.m_pRepaint = this;
    // Loading writes into the shared table and the key map is then built from it, so one lock
    // covers both steps. From here on the frame uses its own map and touches the table again in
    // StoreSettings.
    std::lock_guard lock(g_hotKeyLock);
    AddFrameSettingKeys(m_store, g_hotKeys);
    SerializeSettings(m_store, m_image.m_settings, g_hotKeys, SettingsDirection::Load);
    m_image.m_hotKeys = BuildHotKeyMap(g_hotKeys);
}

CPixeditFrame::~CPixeditFrame() {
    StoreSettings();
    // m_image is a member and is destroyed after this body, so its pointer back to the frame is
    // cleared while the frame is still whole.
    m_image.m_pRepaint = nullptr;
}

// Copies this frame's keys into the shared table before writing it out. Rows with command 0 and
// commands missing from the map keep the key they had. With two frames open, the one that stores
// last decides the keys of the commands in its map.
void CPixeditFrame::StoreSettings() {
    std::lock_guard lock(g_hotKeyLock);
    for (auto& entry : g_hotKeys) {
        auto found = m_image.m_hotKeys.find(entry.cmd);
        if (entry.cmd != 0 && found != m_image.m_hotKeys.end()) entry.key = found->second;
    }
    SerializeSettings(m_store, m_image.m_settings, g_hotKeys, SettingsDirection::Store);
}

// Starts an editing session: an empty path makes a new image from newImage, any other path is
// loaded. The limits and parameters are put into the image before either, and a negative maximum
// becomes 0.
void CPixeditFrame::LoadEditor(const std::string& path, const EditorParams& params,
                               const NewImageChoice& newImage) {
    m_path = path;
    m_params = params;
    m_image.maxWidth = std::max(params.maxWidth, 0);
    m_image.maxHeight = std::max(params.maxHeight, 0);
    m_image.interval = params.interval;
    m_image.colourDepth = params.colourDepth;
    m_image.flexibility = params.flexibility;
    m_image.ResetImage();
    if (!path.empty()) {
        auto bitmap = m_image.LoadBmpFile(path);
        if (!bitmap) {
            // The blank image put in its place must never overwrite the host's file.
            m_ui.ShowMessage(m_image.loadFailureText(path));
            // With the path empty, IsEnabled turns Save off and Save itself returns false; SaveAs
            // then asks for a name. The null bitmap still goes to InstallLoadedImage below, which
            // puts the blank image in.
            m_path.clear();
        }
        m_image.InstallLoadedImage(std::move(bitmap));
    } else {
        m_image.width = newImage.width;
        m_image.height = newImage.height;
        m_image.newImageColours = newImage.colours;
        // This call and the next take no arguments: they work from the size and colours stored
        // just above, so those assignments must come first.
        m_image.MakeNewImagePalette();
        m_image.InstallNewImage();
    }
    // The views' initial update: their keys and their tick.
    if (CPixeditView* view = activeView()) view->OnInitialUpdate();
    if (m_pWindow) m_pWindow->InvalidateView(*activeView(), nullptr);
}

// True when a notify target was given and the notifier can be used. It then changes several
// commands: New and Open are disabled, Save reports to the host, and SaveAs delivers a copy
// instead of asking for a name.
bool CPixeditFrame::HasNotifyWindow() const {
    return m_params.notify != 0 && m_notifier.Available();
}

// The flag is up from the moment the save question is asked until the save it led to has finished.
bool CPixeditFrame::IsBusy() const {
    std::lock_guard lock(m_lock);
    return m_bBusy;
}

// Single ids are settled first, then the id ranges, then the prompt table. OnCommand and the
// window's state update both ask here, so a rule changed here alters what runs as well as what is
// greyed.
bool CPixeditFrame::IsEnabled(std::int32_t id) const {
    const CPixeditView* view = activeView();
    switch (id) {
        case cmd::New:
        case cmd::Open:
            return !HasNotifyWindow();
        case cmd::Save:
            return !m_path.empty();
        case cmd::Resize:
            // An interval of 0 turns off both commands that change the canvas size; Crop also
            // needs a selection.
            return m_params.interval != 0;
        case cmd::Crop:
            return m_params.interval != 0 && view && view->m_pSelection;
        default:
            break;
    }
    // Ten ids belong to each command, one for each step count, and they share one answer:
    // cmd::Undo + 4 is enabled whenever cmd::Undo is, however many steps there are.
    if (id >= cmd::Undo && id < cmd::Undo + 10) return view && CanUndo(*view);
    if (id >= cmd::Redo && id < cmd::Redo + 10) return view && CanRedo(*view);
    // The Edit and Image menus follow the active view's rules.
    if (id >= cmd::Cut && id <= cmd::SelectAll) return view && EditCommandEnabled(*view, id);
    if (id >= cmd::Invert && id <= cmd::Rotate270) return view && view->ImageCommandEnabled(id);
    // What is left, such as Save As, Grid or the previews, is enabled if it has a prompt.
    return kPrompts.count(id) != 0;
}

// The preview commands give false here, as their state belongs to the dock widgets; the window
// sets those check marks itself.
bool CPixeditFrame::IsChecked(std::int32_t id) const {
    if (id == cmd::Grid) return m_image.m_settings.grid != 0;
    if (id == cmd::Ruler) return m_image.m_settings.ruler != 0;
    return false;
}

// Refuses a disabled command, so a key press cannot run what the menu shows in grey. True means
// that the command was taken up, not that it succeeded: a cancelled dialog or a failed save gives
// true as well.
bool CPixeditFrame::OnCommand(std::int32_t id) {
    if (!IsEnabled(id)) return false;
    CPixeditView* view = activeView();
    if ((id >= cmd::Undo && id < cmd::Undo + 10) || (id >= cmd::Redo && id < cmd::Redo + 10)) {
        // The id carries the step count (cmd::Undo + 2 comes from the third drop-down row), so it
        // is passed on unchanged.
        m_image.OnUndoRedo(id);
        if (view) view->ReleaseCapture();
        return true;
    }
    switch (id) {
        case cmd::New:
            onNew();
            return true;
        case cmd::Open:
            onOpen();
            return true;
        case cmd::Save:
            Save();
            return true;
        case cmd::SaveAs:
            SaveAs();
            return true;
        case cmd::Grid:
            m_image.m_settings.grid = !m_image.m_settings.grid;
            if (view) view->Invalidate(nullptr);
            return true;
        case cmd::Ruler:
            m_image.m_settings.ruler = !m_image.m_settings.ruler;
            if (view) {
                // Showing or hiding the ruler changes the room left for the canvas, so the window
                // must send the view its size again. The grid above needs a repaint alone.
                view->m_bFrameChanged = true;
                view->Invalidate(nullptr);
            }
            return true;
        case cmd::Resize:
            onResize();
            return true;
        case cmd::Crop:
            onCrop();
            return true;
        case cmd::Setting:
            onSetting();
            return true;
        case cmd::PreviewImage:
        case cmd::PreviewLayer:
            // The window shows or hides the preview itself.
            return true;
        default:
            break;
    }
    // The view's own commands (edit, image and tools).
    return view && view->OnCommand(id);
}

// The failure is shown here, so callers just pass the false on without a second message.
bool CPixeditFrame::saveTo(const std::filesystem::path& path) {
    if (m_image.SaveImage(path)) return true;
    m_ui.ShowMessage("Cannot save " + path.string() + ": " + m_image.lastError());
    return false;
}

bool CPixeditFrame::Save() {
    if (m_path.empty()) return false;
    if (!saveTo(m_path)) return false;
    // The host is told after the file is written. The null path says that no separate file comes
    // with the notice.
    if (HasNotifyWindow()) m_notifier.NotifySaved(m_params.notify, m_params.cookie, nullptr);
    return true;
}

// Works in two ways. With a host and a path, a temporary copy goes to the host and m_path stays as
// it is. Otherwise the user picks a name, which becomes the path that later saves write to.
bool CPixeditFrame::SaveAs() {
    if (HasNotifyWindow() && !m_path.empty()) {
        std::unique_ptr<base::TempFile> file;
        try {
            file = base::TempFile::create("~~", ".bmp");
            // Closed at once, since SaveImage opens the file again by its path.
            file->close();
        } catch (const std::exception& error) {
            m_ui.ShowMessage(std::string("Cannot save: ") + error.what());
            return false;
        }
        if (!saveTo(file->path())) return false;
        // Handed to the host only once delivered; otherwise the file goes with the object.
        if (m_notifier.NotifySaved(m_params.notify, m_params.cookie, &file->path())) file->release();
        return true;
    }
    auto chosen = m_ui.SaveFileDialog();
    if (!chosen) return false;
    if (!saveTo(*chosen)) return false;
    // Changed after the write has succeeded, so a failed save leaves Save on the old file.
    m_path = chosen->string();
    return true;
}

// True means that the caller may go on: the user said No, or said Yes and the save worked. Cancel,
// a failed save and a cancelled file dialog give false.
bool CPixeditFrame::AskSaveChanges() {
    {
        // The lock covers the flag alone. The dialog below handles events while it waits, and a
        // close request among them calls IsBusy, which takes the same lock.
        std::lock_guard lock(m_lock);
        m_bBusy = true;
    }
    const Answer answer = m_ui.AskSaveChanges(kSaveChangesText);
    bool done = answer != Answer::Cancel;
    if (answer == Answer::Yes) done = m_path.empty() ? SaveAs() : Save();
    std::lock_guard lock(m_lock);
    m_bBusy = false;
    return done;
}

bool CPixeditFrame::QueryClose(bool ask) {
    // A close request that comes while the question is open is turned down, so the user is not
    // asked twice.
    if (IsBusy()) return false;
    if (ask && m_image.IsImageModified()) return AskSaveChanges();
    return true;
}

void CPixeditFrame::onNew() {
    if (m_image.IsImageModified() && !AskSaveChanges()) return;
    auto choice = m_ui.NewImageDialog(m_image.maxWidth, m_image.maxHeight, m_image.interval, m_image.width,
                                      m_image.height);
    // Cancel leaves the image as it was.
    if (!choice) return;
    // The old image is dropped after both dialogs have been answered, so backing out of either
    // costs nothing.
    m_image.ResetImage();
    m_image.width = choice->width;
    m_image.height = choice->height;
    m_image.newImageColours = choice->colours;
    m_image.MakeNewImagePalette();
    m_image.InstallNewImage();
}

void CPixeditFrame::onOpen() {
    if (m_image.IsImageModified() && !AskSaveChanges()) return;
    auto chosen = m_ui.OpenFileDialog();
    if (!chosen) return;
    // Loaded before the reset, so an unreadable file leaves the current image and path untouched.
    // LoadEditor resets first, having no image worth keeping.
    auto bitmap = m_image.LoadBmpFile(*chosen);
    if (!bitmap) {
        m_ui.ShowMessage(m_image.loadFailureText(*chosen));
        return;
    }
    m_image.ResetImage();
    m_image.InstallLoadedImage(std::move(bitmap));
    // Save writes the opened file, not the one shown before.
    m_path = chosen->string();
}

void CPixeditFrame::onResize() {
    CPixeditView* view = activeView();
    // During a drag the tool still works with the old canvas, so the command is dropped.
    if (view && view->m_bCapture) return;
    auto choice = m_ui.ResizeDialog(m_image.width, m_image.height, m_image.maxWidth, m_image.maxHeight,
                                    m_image.interval);
    if (!choice) return;
    // The unfinished drawing is settled while the canvas still has its old size, and the selection
    // is dropped because its place refers to that size.
    if (view && view->m_pCurrentDrawing) view->SettleCurrentDrawing(false);
    if (view) view->m_pSelection.reset();
    const std::int32_t dx = m_image.width - choice->width;
    const std::int32_t dy = m_image.height - choice->height;
    // The anchor tells which part of the old image stays in place: 0 the left edge, 1 the centre,
    // 2 the right edge. Going from 100 to 60 wide, dx is 40 and left becomes 0, 20 or 40. Going
    // from 100 to 160, dx is -60 and left becomes 0, -30 or -60, which puts the new room on the
    // left. The chosen offset is added last.
    const std::int32_t left = (choice->anchorColumn == 1   ? dx / 2
                               : choice->anchorColumn == 2 ? dx
                                                           : 0) +
                              choice->offsetX;
    const std::int32_t top = (choice->anchorRow == 1   ? dy / 2
                              : choice->anchorRow == 2 ? dy
                                                       : 0) +
                             choice->offsetY;
    // The rectangle is in the old image's coordinates and may reach outside it; right and bottom
    // are one past the last pixel.
    m_image.SetCanvasRect({left, top, left + choice->width, top + choice->height}, nullptr);
}

void CPixeditFrame::onCrop() {
    CPixeditView* view = activeView();
    // IsEnabled has checked for a selection, but not for its region nor for a drag under way.
    if (!view || view->m_bCapture || !view->m_pSelection || !view->m_pSelection->m_region) return;
    if (view && view->m_pCurrentDrawing) view->SettleCurrentDrawing(false);
    raster::Rect box;
    view->m_pSelection->m_region->box(box);
    // A copy, so the region stays valid whatever SetCanvasRect does to the view's selection. The
    // selection is dropped once the new canvas is in place.
    const raster::Region region = *view->m_pSelection->m_region;
    m_image.SetCanvasRect(box, &region);
    view->m_pSelection.reset();
}

void CPixeditFrame::onSetting() {
    // The dialog edits copies, so Cancel leaves the settings, tile size and keys as they were.
    FrameSettings settings = m_image.m_settings;
    std::int32_t tileWidth = m_image.m_tileWidth, tileHeight = m_image.m_tileHeight;
    HotKeyMap hotKeys = m_image.m_hotKeys;
    if (!m_ui.SettingDialog(settings, tileWidth, tileHeight, hotKeys)) return;
    m_image.m_settings = settings;
    m_image.m_tileWidth = tileWidth;
    m_image.m_tileHeight = tileHeight;
    m_image.m_hotKeys = hotKeys;
    if (CPixeditView* view = activeView()) {
        // The new keys are already in m_hotKeys. A view without an accelerator table yet is left
        // alone.
        if (!view->m_accel.empty()) view->BuildAccelerators();
        view->m_bFrameChanged = true;
        view->Invalidate(nullptr);
    }
}

std::vector<std::string> CPixeditFrame::UndoDropDown() const {
    const CPixeditView* view = activeView();
    // Without a view the list is empty, as it is with nothing to undo.
    return dropDown(view ? undoableCount(*view) : 0, "Undo");
}

std::vector<std::string> CPixeditFrame::RedoDropDown() const {
    const CPixeditView* view = activeView();
    return dropDown(view ? redoableCount(*view) : 0, "Redo");
}

void CPixeditFrame::StatusText(const std::string& text) {
    // Kept even without a window, so the last text can still be read from the frame.
    m_sizeStatus = text;
    if (m_pWindow) m_pWindow->StatusText(text);
}

void CPixeditFrame::InvalidateView(const CPixeditView& view, const raster::Rect* rect) {
    if (m_pWindow) m_pWindow->InvalidateView(view, rect);
}

}  // namespace kel::pixedit
