#pragma once
// The File Properties dialog's logic (dialog 1096), without widgets: the values of its
// controls loaded from the file properties, the lists of each format version, the version
// change that converts the workspace at once through the document, the audio format check and
// the collecting of the values on "Update".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelforge/KelFileProperties.h"
#include "kelforgedoc/KelMixerDoc.h"

namespace kel::forge::dialogs {

class KelFilePropertiesDlg {
public:
    static constexpr int kDialogId = 1096;
    enum Control {
        kAuthor = 1041,
        kTitle = 1098,
        kImageOffsetUnits = 1103,
        kWaveFormat = 1105,
        kLanguage = 1107,
        kCancel = 1109,
        kVersion = 1108,
        kPolyphony = 1113,
        kUpdate = 1115,
        kCopyright = 1116,
        kDateCreated = 1137,
        kPolyphonyLabel = 1194,
    };
    static constexpr std::uint32_t kIndexNotFound = 61217;
    static constexpr std::uint32_t kOlderVersionQuestion = 57682;
    static constexpr std::uint32_t kAacConflict = 60101;

    static const std::vector<std::string>& charSetNames();      // codes 0..16
    static const std::vector<std::string>& audioFormatNames();  // codes 0..2
    static const std::vector<std::string>& polyphonyNames();    // codes 0..7
    // The row of text in table; raises 61217 when it is not there.
    static int getIndex(std::span<const std::string> table, const std::string& text);

    struct Date {
        int year = 0;
        int month = 0;
        int day = 0;
    };

    explicit KelFilePropertiesDlg(doc::KelMixerDoc& document);
    // Before opening: the values of properties; the date is today's unless the workspace came
    // from a Kel import, whose date texts then give it.
    void load(const KelFileProperties& properties, bool imported, Date today);
    // Opening: the lists filled and adjusted to the shown version.
    void open();

    // Control values.
    std::string author;
    std::string title;
    std::string copyright;
    std::string units;
    std::string language;
    std::string version;  // the display name shown
    int waveIndex = 0;
    int polyphonyIndex = 7;
    Date date;

    const std::vector<std::string>& versionItems() const { return m_versionItems; }
    const std::vector<std::string>& audioItems() const { return m_audioItems; }
    bool audioEnabled() const { return m_audioEnabled; }
    bool polyphonyShown() const { return m_polyphonyShown; }

    // Selection of another version: a newer one adapts the workspace, an older one converts it
    // after the question; No (or a failed conversion) puts the shown version back.
    void versionChosen(const std::string& name);
    // Selection of another audio format; one that would mix AAC with other audio gives 60101
    // and the previous format comes back.
    void audioChosen(const std::string& name);
    // The values as file properties; raises 61217 for a name missing from its table.
    KelFileProperties collect() const;
    // "Update": the values, or nullopt after showing the error (the dialog stays open).
    std::optional<KelFileProperties> update();

private:
    void adjust();

    doc::KelMixerDoc& m_doc;
    KelFileProperties m_loaded;
    std::vector<std::string> m_versionItems;
    std::vector<std::string> m_audioItems;
    bool m_audioEnabled = true;
    bool m_polyphonyShown = true;
    int m_acceptedWaveIndex = 0;
};

}  // namespace kel::forge::dialogs
