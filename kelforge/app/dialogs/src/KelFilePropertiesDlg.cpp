/*
 * Holds the File Properties fields as plain values and keeps the audio and polyphony choices in
 * line with the format version shown. load() fills the fields from a stored record, then open()
 * lists the versions and runs adjust(), which may overwrite what load() set, so that order
 * matters. A version pick converts the document at once, while the other fields reach the caller
 * only through update(). update() gives back a complete record, or nothing after reporting a name
 * that no table holds.
 */
#include "kelforgedialogs/KelFilePropertiesDlg.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <stdexcept>

#include "kelforge/FormatVersions.h"

namespace kel::forge::dialogs {

namespace {

constexpr const char* kIndexNotFoundText = "KelFilePropertiesDlg::getIndex () index not found in the array";
constexpr const char* kOlderVersionText =
    "By changing to a previous Kel Version, some resources may be changed, moved, or deleted, to conform to "
    "the older format.  These operations cannot be \"undone\" except by reloading the workspace or "
    "reimporting the JIV file from before the change.  Do you wish to continue?";
constexpr const char* kAacConflictText =
    "ERROR: In this version of Kelforge, AAC files must be used without any additional audio (MIDI, ADPCM, "
    "DWA).";

// The first row with the name wins, and a name that no row has gives null, which each caller must
// handle.
const FormatVersion* rowOfName(const std::string& name) {
    for (const auto& row : kFormatVersions)
        if (name == row.displayName) return &row;
    return nullptr;
}

// The first number in text; fallback when it holds none.
int numberIn(const std::string& text, int fallback) {
    // The search begins at a digit, so leading text and signs are skipped and parsing ends at the
    // next non-digit: "May 12th" gives 12. A number too large for int gives the fallback.
    const auto digit = std::find_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digit == text.end()) return fallback;
    int value = fallback;
    const char* first = text.data() + (digit - text.begin());
    if (std::from_chars(first, text.data() + text.size(), value).ec != std::errc()) return fallback;
    return value;
}

}  // namespace

// The position of a name is the charSet value kept in the properties: load() turns the number into
// a name and collect() turns it back. Reordering the list would change the meaning of stored
// files.
const std::vector<std::string>& KelFilePropertiesDlg::charSetNames() {
    static const std::vector<std::string> names = {"CHAR_SET_NONE",
                                                   "CHAR_SET_ANSI",
                                                   "CHAR_SET_ISO8859_1",
                                                   "CHAR_SET_ISO8859_2",
                                                   "CHAR_SET_ISO8859_3",
                                                   "CHAR_SET_ISO8859_4",
                                                   "CHAR_SET_ISO8859_5",
                                                   "CHAR_SET_ISO8859_6",
                                                   "CHAR_SET_ISO8859_7",
                                                   "CHAR_SET_ISO8859_8",
                                                   "CHAR_SET_ISO8859_9",
                                                   "CHAR_SET_ISO8859_10",
                                                   "CHAR_SET_SHIFTJIS",
                                                   "CHAR_SET_HANGUL",
                                                   "CHAR_SET_CHINESE_SIMPLIFIED",
                                                   "CHAR_SET_CHINESE_TRADITIONAL",
                                                   "CHAR_SET_HINDI"};
    return names;
}

// Positions are the stored waveFormat codes. adjust() and audioChosen() test them as bare numbers,
// so AAC-ADTS must stay at 2 and ADPCM at 1.
const std::vector<std::string>& KelFilePropertiesDlg::audioFormatNames() {
    static const std::vector<std::string> names = {"VOCX-13K", "ADPCM IMA/DVI", "AAC-ADTS"};
    return names;
}

const std::vector<std::string>& KelFilePropertiesDlg::polyphonyNames() {
    static const std::vector<std::string> names = {
        "POLY_MODE_0 (All HP)", "POLY_MODE_1", "POLY_MODE_2", "POLY_MODE_3",
        "POLY_MODE_4",          "POLY_MODE_5", "POLY_MODE_6", "POLY_MODE_7 (All HQ)"};
    return names;
}

// Compares whole strings, case included. update() turns the exception into a message box, but
// audioChosen() lets it through, so that method expects a name taken from the table.
int KelFilePropertiesDlg::getIndex(std::span<const std::string> table, const std::string& text) {
    const auto it = std::find(table.begin(), table.end(), text);
    if (it == table.end()) throw std::runtime_error(kIndexNotFoundText);
    return static_cast<int>(it - table.begin());
}

KelFilePropertiesDlg::KelFilePropertiesDlg(doc::KelMixerDoc& document) : m_doc(document) {}

void KelFilePropertiesDlg::load(const KelFileProperties& properties, bool imported, Date today) {
    // Kept whole so that collect() can start from it.
    m_loaded = properties;
    author = properties.author;
    title = properties.title;
    copyright = properties.copyright;
    units = properties.positionUnits.empty() ? "Percent" : properties.positionUnits;
    const auto& sets = charSetNames();
    // A charSet outside the table becomes an empty name. getIndex() finds no such entry, so
    // update() reports an error until a language is set.
    language = properties.charSet >= 0 && static_cast<std::size_t>(properties.charSet) < sets.size()
                   ? sets[static_cast<std::size_t>(properties.charSet)]
                   : std::string();
    polyphonyIndex = properties.polyphonyMode;
    waveIndex = properties.waveFormat;
    // The choice audioChosen() goes back to when it refuses a new one.
    m_acceptedWaveIndex = waveIndex;
    version = versionDisplayName(properties.version.empty() ? "0300" : properties.version);
    date = today;
    // Each part falls back on its own: day "3", month "x" and year "1999" loaded on 16 December
    // 2026 give 3 December 1999. Without an import the stored date is ignored and today's is
    // shown.
    if (imported) {
        date.day = numberIn(properties.day, today.day);
        date.month = numberIn(properties.month, today.month);
        date.year = numberIn(properties.year, today.year);
    }
}

void KelFilePropertiesDlg::open() {
    m_versionItems.clear();
    // Row 0 of the table is left out of the list on purpose of the loop's start, so list position
    // n is table row n + 1.
    for (std::size_t row = 1; row < kFormatVersions.size(); ++row)
        m_versionItems.push_back(kFormatVersions[row].displayName);
    adjust();
}

// Derives the lists and flags from the shown version alone, and must run after each change of it.
// A name without a row counts as 3.0, which offers the fewest choices.
void KelFilePropertiesDlg::adjust() {
    const FormatVersion* row = rowOfName(version);
    const int major = row ? row->major : 3;
    const int minor = row ? row->minor : 0;
    const bool aac = major > 5 || (major == 5 && minor >= 20);
    m_audioItems = {audioFormatNames()[0]};
    if (major > 3) m_audioItems.push_back(audioFormatNames()[1]);
    if (aac) m_audioItems.push_back(audioFormatNames()[2]);
    // An AAC choice steps down one format at a time: under 5.10 a 2 ends at 1, under 3.0 it goes
    // on to 0. This keeps the index within the shortened list.
    if (waveIndex == 2 && !aac) waveIndex = 1;
    if (waveIndex == 1 && major < 4) waveIndex = 0;
    m_audioEnabled = major > 3;
    if (!m_audioEnabled) waveIndex = 0;
    m_polyphonyShown = !(major < 5 || (major == 5 && minor < 10));
    // A hidden polyphony control still has a value that collect() writes, so the loaded mode is
    // replaced by 7, the last entry.
    if (!m_polyphonyShown) polyphonyIndex = 7;
}

// Order of work: ask before going to an older version, change the document, and only then show the
// new name. A refusal or a failed conversion returns early and leaves the shown version and its
// lists as they were.
void KelFilePropertiesDlg::versionChosen(const std::string& name) {
    const FormatVersion* next = rowOfName(name);
    const FormatVersion* current = rowOfName(version);
    if (!next || !current) return;
    // The minor number counts only between equal majors, so 5.0 is newer than 4.20.
    const bool newer =
        next->major > current->major || (next->major == current->major && next->minor > current->minor);
    const bool same = next->major == current->major && next->minor == current->minor;
    if (!newer && !same) {
        if (m_doc.ui().messageBox(kOlderVersionQuestion, kOlderVersionText, doc::MessageIcon::Question,
                                  doc::MessageButtons::YesNo) != doc::MessageResult::Yes)
            return;  // the shown version stays
    }
    // Picking the same version again leaves the document alone but still refreshes the lists.
    if (!same) {
        try {
            // Lives inside the try block, so it is destroyed before the catch block opens its
            // message box.
            doc::WaitCursor wait(m_doc.ui());
            if (newer)
                m_doc.adaptToFormatVersion(next->major, next->minor);
            else
                m_doc.convertFormatVersion(next->major, next->minor);
        } catch (const std::exception& error) {
            m_doc.ui().messageBox(0, error.what(), doc::MessageIcon::Error, doc::MessageButtons::Ok);
            return;
        }
    }
    version = name;
    adjust();
}

void KelFilePropertiesDlg::audioChosen(const std::string& name) {
    const int code = getIndex(audioFormatNames(), name);
    // The argument is true for the two formats before AAC-ADTS and false for AAC-ADTS.
    if (m_doc.hasAudioConflict(code < 2)) {
        m_doc.ui().messageBox(kAacConflict, kAacConflictText, doc::MessageIcon::Error,
                              doc::MessageButtons::Ok);
        waveIndex = m_acceptedWaveIndex;
        return;
    }
    waveIndex = code;
    m_acceptedWaveIndex = code;
}

KelFileProperties KelFilePropertiesDlg::collect() const {
    // Fields the dialog does not show keep their values.
    KelFileProperties properties = m_loaded;
    properties.charSet = getIndex(charSetNames(), language);
    properties.positionUnits = units;
    properties.author = author;
    properties.title = title;
    properties.copyright = copyright;
    properties.day = std::to_string(date.day);
    properties.month = std::to_string(date.month);
    properties.year = std::to_string(date.year);
    const FormatVersion* row = rowOfName(version);
    // Throws the same type and text as getIndex(), so update() reports an unknown version just
    // like an unknown language.
    if (!row) throw std::runtime_error(kIndexNotFoundText);
    // Saving goes by display name, so an identifier that shares its name with another row can
    // change: "0201" is shown as "Kel 2.X" and saved as "0300".
    properties.version = row->identifier;
    properties.waveFormat = waveIndex;
    properties.polyphonyMode = polyphonyIndex;
    return properties;
}

std::optional<KelFileProperties> KelFilePropertiesDlg::update() {
    try {
        return collect();
    } catch (const std::runtime_error& error) {
        m_doc.ui().messageBox(kIndexNotFound, error.what(), doc::MessageIcon::Error, doc::MessageButtons::Ok);
        return std::nullopt;
    }
}

}  // namespace kel::forge::dialogs
