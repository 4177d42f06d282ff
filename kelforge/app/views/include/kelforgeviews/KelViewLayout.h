#pragma once
// The layout view: the timeline with one header per track (a check box that the simulator
// reads), the zoom buttons, the two time labels and the format-version label, laid out from
// form 101's dialog units. It hands the document's hints to the timeline and carries out
// Delete, Copy, Paste and drops of resources, files, pictures and text.

#include <QScrollArea>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogunits/DialogUnits.h"
#include "kelforge/KelLayoutChange.h"
#include "kelforge/KelPlacementRecord.h"
#include "kelforgedoc/Document.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QMimeData;
class QPushButton;

namespace kel::forge::doc {
class KelMixerDoc;
}

namespace kel::forge::views {

class CTimelineWnd;

class KelViewLayout : public QScrollArea, public doc::View {
public:
    // Command ids of the view.
    static constexpr std::uint32_t kDelete = 32787;
    static constexpr std::uint32_t kCopy = 57634;
    static constexpr std::uint32_t kPaste = 57637;
    // Controls of form 101.
    static constexpr int kZoomAll = 1025;
    static constexpr int kZoomIn = 1019;
    static constexpr int kZoomOut = 1021;
    static constexpr int kLeftTime = 1023;
    static constexpr int kRightTime = 1024;
    static constexpr int kVersion = 1027;

    // Asks for the number of a wipe (bytes to wipe) or loop (times to loop) record; nullopt
    // when cancelled.
    using AskNumber = std::function<std::optional<std::uint32_t>(std::int32_t type)>;

    explicit KelViewLayout(doc::KelMixerDoc& document, QWidget* parent = nullptr);
    ~KelViewLayout() override;

    // doc::View
    void onUpdate(doc::View* sender, doc::HintCode code, doc::KelHint* hint) override;
    bool onCommand(std::uint32_t id) override;
    bool onUpdateCommand(std::uint32_t id, doc::CommandState& state) override;
    void rulerKindChanged() override;

    // Left label a, right label b, as mm:ss.mmm; (-1, -1) empties both.
    void showTimes(std::int64_t a, std::int64_t b);
    void showFormatVersion();
    // Carries out a drop (drop) or a paste of data at a point of the view's client area
    // (the form's coordinates). False when nothing was done.
    bool dropData(const QMimeData& data, QPoint point, bool drop);
    // Files dropped at a point: added to the pool, placed when the point lies on the timeline.
    void dropFiles(const std::vector<std::string>& paths, QPoint point);
    void setAskNumber(AskNumber ask) { m_askNumber = std::move(ask); }

    static std::string formatTime(std::int64_t ms);
    static std::string versionLabel(const std::string& versionId);

    CTimelineWnd& timeline() { return *m_timeline; }
    QWidget* form() const { return m_form; }
    QLabel* label(int id) const;
    QPushButton* button(int id) const;
    const std::vector<KelTrackKey>& trackList() const { return m_tracks; }
    // The check boxes of the track headers, by row.
    std::vector<QCheckBox*> checkBoxes() const;
    const std::optional<std::uint32_t>& copiedEntry() const { return m_copied; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Header {
        QGroupBox* group = nullptr;
        QCheckBox* check = nullptr;
        int row = 0;
    };

    void relayout();
    void addTrackRows(const std::vector<KelTrackKey>& entries);
    void removeTrackRows(const std::vector<KelTrackKey>& entries);
    void rowsChanged();
    void placeHeader(Header& header, int row);
    // A header row showing text, checked: a spare one when there is one, else a new one.
    Header takeHeader(const std::string& text);
    // Hides a header row's widgets and keeps them for takeHeader.
    void releaseHeader(Header& header);
    void handMediaControls();
    void copy();
    void paste();
    void deleteSelection();
    bool checkInsert(std::uint32_t id);
    void placeWithPrompt(const std::vector<KelPlacementRecord>& records);
    // The point of the form in the timeline's client coordinates, and whether it lies on it.
    QPoint toTimeline(QPoint formPoint) const;
    bool onTimeline(QPoint formPoint) const;
    std::uint32_t timeAt(QPoint formPoint) const;
    void showError(const std::string& text);

    doc::KelMixerDoc& m_document;
    dialogunits::DialogBaseUnits m_units;
    QWidget* m_form;
    CTimelineWnd* m_timeline;
    QPushButton* m_zoomAll;
    QPushButton* m_zoomIn;
    QPushButton* m_zoomOut;
    QLabel* m_leftTime;
    QLabel* m_rightTime;
    QLabel* m_version;
    QRect m_groupTemplate;
    QRect m_checkTemplate;
    int m_rowPitch = 0;
    int m_labelGap = 0;
    std::vector<KelTrackKey> m_tracks;
    std::vector<Header> m_headers;
    std::vector<Header> m_spareHeaders;
    std::shared_ptr<KelPlacementRecord> m_clipboardRecord;
    std::optional<std::uint32_t> m_copied;
    AskNumber m_askNumber;
    bool m_initialized = false;
};

// The views of the workspace's three frames: the layout view for the Layout frame (index 2),
// the properties view (scrolled when the frame is smaller than its rows) for the Properties frame
// (index 1), the pool view for the Resources frame (0); null for any other index.
QWidget* makeWorkspaceView(int index, doc::KelMixerDoc& document);

}  // namespace kel::forge::views
