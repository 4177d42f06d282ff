/*
 * Edits the workspace settings through plain fields: the constructor copies the settings in, the
 * handlers change the fields, and apply() writes them back. ok() and setAsDefault() both call
 * validate() first, so a value out of range leaves the settings untouched; setAsDefault() then
 * also stores them in the profile. An engine library name counts as verified once the check passed
 * to the constructor returns a version for it, and an unverified name does not reach the settings.
 */
#include "kelforgedialogs/KelSettingsDlg.h"

#include <charconv>
#include <filesystem>

#include "kelforgedecoders/KelEngineLibraries.h"
#include "kelforgedecoders/KelMutex.h"
#include "synthentry/SynthEngineObject.h"

namespace kel::forge::dialogs {

namespace {

constexpr const char* kNotSynthesizerText = "ERROR: name does not match valid synthesizer DLL";
constexpr int kLowestFps = 1;
constexpr int kHighestFps = 1000;  // the timeline's grid step, 1000 / fps, stays at least 1 ms
constexpr int kLowestBlock = 5;
constexpr int kHighestBlock = 4095;

// The size of a preset: the text after its last blank, width before its last "x".
bool presetSize(const std::string& preset, int& width, int& height) {
    const std::size_t blank = preset.rfind(' ');
    const std::string size = blank == std::string::npos ? preset : preset.substr(blank + 1);
    const std::size_t x = size.rfind('x');
    // "Custom Size" ends here, as "Size" holds no "x".
    if (x == std::string::npos) return false;
    const auto w = std::from_chars(size.data(), size.data() + x, width);
    const auto h = std::from_chars(size.data() + x + 1, size.data() + size.size(), height);
    // Width may already be written when this returns false, so callers parse into locals and use
    // them only on success.
    return w.ec == std::errc() && h.ec == std::errc();
}

// Inverse of the switch in the constructor; the two must change together. PNG takes two codes, 4
// for eight bit and 3 otherwise.
int bitmapEncodingOf(int choice, bool eightBit) {
    switch (choice) {
        case KelSettingsDlg::kLeaveBitmap:
            return 1;
        case KelSettingsDlg::kConvertJpeg:
            return 2;
        default:
            return eightBit ? 4 : 3;
    }
}

}  // namespace

const std::vector<std::string>& KelSettingsDlg::presets() {
    static const std::vector<std::string> list = {"320x240", "240x320", "176x220", "128x160", "120x136",
                                                  "128x112", "128x80",  "120x98",  "120x80",  "Custom Size"};
    return list;
}

// Loads the library, creates an engine just to ask for its version, and frees it again. No result
// means that the library, its entry point or the engine could not be had.
std::optional<std::string> KelSettingsDlg::engineVersion(const std::string& name) {
    const std::unique_ptr<base::DynamicLibrary> library = openEngineLibrary(name);
    if (!library) return std::nullopt;
    const auto getSynth = library->entry<synth::entry::SynthEngineObject*()>(kGetSynthEntryName);
    if (!getSynth) return std::nullopt;
    const auto freeSynth = library->entry<void(synth::entry::SynthEngineObject*)>(kFreeSynthEntryName);
    // Held while the engine is created, asked and freed. Being declared after the library, the
    // lock is released before the library handle is destroyed.
    KelMutexLock lock(kelEngineLock());
    synth::entry::SynthEngineObject* engine = getSynth();
    if (!engine) return std::nullopt;
    const char* version = engine->getVersion();
    // Copied before the engine is freed, because the text may belong to it. A null version becomes
    // an empty string, which still counts as found.
    std::string text = version ? version : "";
    if (freeSynth) freeSynth(engine);
    return text;
}

// Maps a chosen file to a known engine name, or to an empty string. A Linux name is translated
// first: "libabc.so" has 9 characters, the middle 3 are kept, and "abc.dll" is looked up.
std::string KelSettingsDlg::libraryNameOfFile(const std::string& path) {
    const std::string file = std::filesystem::path(path).filename().string();
    if (isKnownEngineLibrary(file)) return file;
    constexpr std::string_view prefix = "lib", suffix = ".so";
    // The strict comparison asks for at least one character between prefix and suffix, so "lib.so"
    // is turned down.
    if (file.size() > prefix.size() + suffix.size() && file.starts_with(prefix) && file.ends_with(suffix)) {
        const std::string name =
            file.substr(prefix.size(), file.size() - prefix.size() - suffix.size()) + ".dll";
        if (isKnownEngineLibrary(name)) return name;
    }
    return {};
}

KelSettingsDlg::KelSettingsDlg(KelWorkspaceSettings& settings, const doc::SettingsProfile& profile,
                               int largestWidth, int largestHeight, LibraryCheck check)
    : width(settings.simulatorWidth),
      height(settings.simulatorHeight),
      charsPerLine(settings.charsPerLine),
      framesPerSecond(settings.framesPerSecond),
      frameGrid(settings.displayGridlines),
      showVersionDialog(settings.showVersionDialog),
      clearImage(settings.clearImage),
      rateIndex(settings.audioRate == 16000   ? 1
                : settings.audioRate == 32000 ? 2
                                              : 0),
      blockSize(settings.audioRate == 32000 ? 512 : 256),
      byteSwap(settings.byteSwapAdpcm),
      libraryFile(settings.engineLibrary),
      m_settings(settings),
      m_profile(profile),
      m_largestWidth(largestWidth),
      m_largestHeight(largestHeight),
      m_check(std::move(check)) {
    switch (settings.bitmapEncoding) {
        case 1:
            bitmapChoice = kLeaveBitmap;
            break;
        case 2:
            bitmapChoice = kConvertJpeg;
            break;
        default:
            bitmapChoice = kConvertPng;
            // Codes other than 1, 2 and 3 are also taken as eight-bit PNG, so apply() would write
            // them back as 4.
            eightBitPng = settings.bitmapEncoding != 3;
            break;
    }
    checkLibrary();
    selectMatchingPreset();
    if (bitmapChoice != kConvertPng) m_setAsDefaultEnabled = true;
    m_rateItems = {"8000", "16000"};
    // 32000 is offered from major version 5 on. Below that, index 2 would point past the two-entry
    // list, so it drops to 0, which is 8000.
    if (settings.majorVersion > 4)
        m_rateItems.push_back("32000");
    else if (rateIndex == 2)
        rateIndex = 0;
}

void KelSettingsDlg::bitmapChoiceClicked(int control) {
    bitmapChoice = control;
    m_setAsDefaultEnabled = true;
}

// Picks the first preset equal to the current width and height, so 176 by 220 gives index 2.
// Without a match the custom entry stays selected.
void KelSettingsDlg::selectMatchingPreset() {
    const auto& list = presets();
    presetIndex = kCustomSize;
    for (int i = 0; i < kCustomSize; ++i) {
        int w = 0, h = 0;
        if (presetSize(list[static_cast<std::size_t>(i)], w, h) && w == width && h == height) {
            presetIndex = i;
            return;
        }
    }
}

void KelSettingsDlg::takePreset(int index) {
    // Choosing the custom entry, or an index outside the list, keeps the current width and height.
    if (index < 0 || index >= kCustomSize) {
        presetIndex = kCustomSize;
        return;
    }
    int w = 0, h = 0;
    if (!presetSize(presets()[static_cast<std::size_t>(index)], w, h)) return;
    presetIndex = index;
    width = w;
    height = h;
}

void KelSettingsDlg::calculateSize() {
    // A zero in either dimension means there is no size to take over, so the fields keep their
    // values.
    if (m_largestWidth == 0 || m_largestHeight == 0) return;
    width = m_largestWidth;
    height = m_largestHeight;
}

// Without a check function the library counts as unverified. On failure versionText keeps its old
// content here; setLibrary() is what replaces it with the error text.
void KelSettingsDlg::checkLibrary() {
    std::optional<std::string> version;
    if (m_check) version = m_check(libraryFile);
    m_libraryVerified = version.has_value();
    if (version) versionText = *version;
}

void KelSettingsDlg::libraryChosen(const std::string& path) {
    const std::string name = libraryNameOfFile(path);
    // An unrecognised file keeps its full path in the field, and the check in setLibrary() then
    // decides on it.
    libraryFile = name.empty() ? path : name;
    libraryTextChanged();
    setLibrary();
}

void KelSettingsDlg::setLibrary() {
    checkLibrary();
    if (m_libraryVerified)
        m_setAsDefaultEnabled = true;
    else
        versionText = kNotSynthesizerText;
}

// Reports the first failure only, the frame rate before the block size. Both limits of each range
// are allowed.
std::optional<KelSettingsDlg::Invalid> KelSettingsDlg::validate() const {
    if (framesPerSecond < kLowestFps || framesPerSecond > kHighestFps)
        return Invalid{kFramesPerSecond, kOutOfRange,
                       integerRangeText(kLowestFps, kHighestFps).toStdString()};
    if (blockSize < kLowestBlock || blockSize > kHighestBlock)
        return Invalid{kBlockSize, kOutOfRange, integerRangeText(kLowestBlock, kHighestBlock).toStdString()};
    return std::nullopt;
}

void KelSettingsDlg::apply() {
    // A full copy, taken before the first write, to compare against at the end.
    const KelWorkspaceSettings before = m_settings;
    m_settings.bitmapEncoding = bitmapEncodingOf(bitmapChoice, eightBitPng);
    m_settings.clearImage = clearImage;
    m_settings.displayGridlines = frameGrid;
    m_settings.showVersionDialog = showVersionDialog;
    m_settings.simulatorHeight = height;
    m_settings.simulatorWidth = width;
    m_settings.charsPerLine = charsPerLine;
    m_settings.framesPerSecond = framesPerSecond;
    // An unverified name leaves the previous library in place while the other fields are still
    // saved.
    if (m_libraryVerified) m_settings.engineLibrary = libraryFile;
    m_settings.setAudioRate(rateIndex == 0 ? 8000 : rateIndex == 1 ? 16000 : rateIndex == 2 ? 32000 : 0);
    m_settings.byteSwapAdpcm = byteSwap;
    // This one setting goes to the profile even on a plain OK; the rest get there through
    // setAsDefault().
    m_profile.storeShowVersionDialog(m_settings);
    // Compared as stored, so whatever the setter calls above made of the values is what counts.
    // m_changed is set but not cleared here, so a second apply() without differences keeps an
    // earlier true.
    const KelWorkspaceSettings& after = m_settings;
    if (before.bitmapEncoding != after.bitmapEncoding || before.clearImage != after.clearImage ||
        before.displayGridlines != after.displayGridlines ||
        before.showVersionDialog != after.showVersionDialog ||
        before.simulatorHeight != after.simulatorHeight || before.simulatorWidth != after.simulatorWidth ||
        before.charsPerLine != after.charsPerLine || before.framesPerSecond != after.framesPerSecond ||
        before.engineLibrary != after.engineLibrary || before.audioRate != after.audioRate ||
        before.audioBlockSize != after.audioBlockSize || before.byteSwapAdpcm != after.byteSwapAdpcm)
        m_changed = true;
}

std::optional<KelSettingsDlg::Invalid> KelSettingsDlg::ok() {
    if (auto invalid = validate()) return invalid;
    apply();
    return std::nullopt;
}

std::optional<KelSettingsDlg::Invalid> KelSettingsDlg::setAsDefault() {
    if (auto invalid = validate()) return invalid;
    apply();
    m_profile.store(m_settings);
    // Stays off until another bitmap choice or a newly verified library turns it on again.
    m_setAsDefaultEnabled = false;
    return std::nullopt;
}

}  // namespace kel::forge::dialogs
