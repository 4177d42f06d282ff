#pragma once
// The Workspace Settings dialog's logic (dialog 170), without widgets: the values of its
// controls, taken from the workspace settings, the presets of the simulator size, the engine
// library check, and the apply step of OK and "Set as Default". The widget dialog reads its
// controls into these values, calls the steps and shows the values again.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelforge/KelWorkspaceSettings.h"
#include "kelforgedialogs/DataExchange.h"
#include "kelforgedoc/SettingsProfile.h"

namespace kel::forge::dialogs {

class KelSettingsDlg {
public:
    static constexpr int kDialogId = 170;
    enum Control {
        kOk = 1,
        kCancel = 2,
        kByteSwap = 1068,
        kEightBitPng = 1070,
        kPresetList = 1101,
        kSetAsDefault = 1130,
        kLeaveBitmap = 1131,
        kConvertJpeg = 1132,
        kConvertPng = 1133,
        kWidth = 1134,
        kHeight = 1135,
        kClearImage = 1141,
        kCharsPerLine = 1142,
        kCalculateSize = 1143,
        kFramesPerSecond = 1144,
        kFrameGrid = 1145,
        kShowVersionDialog = 1027,
        kLibraryFile = 1163,
        kBrowse = 1164,
        kVersionText = 1165,
        kSetLibrary = 1167,
        kRateList = 1169,
        kBlockSize = 1170,
        kRateLabel = 1171,
        kBlockSizeLabel = 1172,
    };
    static constexpr std::uint32_t kBrowseTitle = 61438;
    static constexpr std::uint32_t kNotSynthesizer = 61439;
    static constexpr std::uint32_t kNotInteger = kNotAnInteger;
    static constexpr std::uint32_t kOutOfRange = kIntegerRange;
    static constexpr int kCustomSize = 9;  // the last preset

    // The frame-size presets in list order, "Custom Size" last.
    static const std::vector<std::string>& presets();
    // The engine text of a library name; nullopt when it does not load or has no engine.
    using LibraryCheck = std::function<std::optional<std::string>(const std::string& name)>;
    // Loads a listed engine library from the suite's library folder and asks its engine.
    static std::optional<std::string> engineVersion(const std::string& name);
    // The listed name of a chosen file: a listed name, or the suite's file of one
    // ("liborgel41.so" is "orgel41.dll"); empty for any other file.
    static std::string libraryNameOfFile(const std::string& path);

    // The control values from settings; largestWidth and largestHeight: the largest placed
    // image, 0 when there is none. Runs the initialisation steps.
    KelSettingsDlg(KelWorkspaceSettings& settings, const doc::SettingsProfile& profile, int largestWidth,
                   int largestHeight, LibraryCheck check = engineVersion);

    // Control values.
    int width = 0;
    int height = 0;
    int charsPerLine = 0;
    int framesPerSecond = 0;
    bool frameGrid = false;
    bool showVersionDialog = false;
    bool clearImage = false;
    int rateIndex = 0;
    int blockSize = 256;
    bool byteSwap = false;
    std::string libraryFile;
    std::string versionText;
    int bitmapChoice = kConvertPng;  // the checked radio button
    bool eightBitPng = true;
    int presetIndex = kCustomSize;

    // What the widget shows besides the values.
    const std::vector<std::string>& rateItems() const { return m_rateItems; }
    bool audioEnabled() const { return m_settings.majorVersion >= 4; }
    bool eightBitEnabled() const { return bitmapChoice == kConvertPng; }
    bool setAsDefaultEnabled() const { return m_setAsDefaultEnabled; }
    bool libraryVerified() const { return m_libraryVerified; }
    // True once OK or "Set as Default" applied a value that differs from the settings before.
    bool changed() const { return m_changed; }

    // Handlers.
    void bitmapChoiceClicked(int control);
    void valueEdited() { m_setAsDefaultEnabled = true; }  // 1141, 1070, 1134, 1135, 1142
    void selectMatchingPreset();
    void takePreset(int index);
    void calculateSize();
    // A typed name is checked again by Set before OK may store it.
    void libraryTextChanged() {
        versionText.clear();
        m_libraryVerified = false;
    }
    // Browse's OK: the chosen path; a file that is no listed engine gives 61439.
    void libraryChosen(const std::string& path);
    void setLibrary();

    // A value out of its range, as the framework reports it.
    struct Invalid {
        int control;
        std::uint32_t messageId;
        std::string text;
    };
    std::optional<Invalid> validate() const;
    // OK: nothing applied when a value is invalid (returned).
    std::optional<Invalid> ok();
    // "Set as Default": as OK, then the whole record goes to the profile and the button greys.
    std::optional<Invalid> setAsDefault();

private:
    void checkLibrary();
    void apply();

    KelWorkspaceSettings& m_settings;
    const doc::SettingsProfile& m_profile;
    int m_largestWidth;
    int m_largestHeight;
    LibraryCheck m_check;
    std::vector<std::string> m_rateItems;
    bool m_libraryVerified = false;
    bool m_setAsDefaultEnabled = false;
    bool m_changed = false;
};

}  // namespace kel::forge::dialogs
