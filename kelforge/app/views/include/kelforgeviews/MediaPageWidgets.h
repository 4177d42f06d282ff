#pragma once
// The thin windows of the audio and MIDI pages in the properties view's placeholder, and
// their host over the document: message boxes, the export's file dialog, the ends of
// previews queued to this thread, the rate change, the timelines and the MIDI editor.

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "kelforgeviews/AudioPage.h"
#include "kelforgeviews/MidiPage.h"
#include "kelforgeviews/PropertiesView.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace kel::forge::doc {
class KelMixerDoc;
}

namespace kel::forge::views {

class DocumentMediaHost : public MediaPageHost {
public:
    using PathPrompt =
        std::function<std::optional<std::string>(const std::string& filter, const std::string& extension)>;

    // context: the window that dialogs belong to and that queued calls go through.
    DocumentMediaHost(doc::KelMixerDoc& document, QWidget* context);

    void markModified() override;
    void warn(const std::string& text) override;
    void error(const std::string& text) override;
    void formatVersion(int& major, int& minor) override;
    int polyphonyMode() override;
    std::optional<std::string> askExportPath(const std::string& filter,
                                             const std::string& extension) override;
    void post(std::function<void()> call) override;
    bool changeAudioRate(std::uint32_t id, std::int32_t rate) override;
    void repaintTimelines() override;
    void editMidi(KelDataVorsyn& resource) override;

    // Replaces the save dialog (tests).
    void setPathPrompt(PathPrompt prompt) { m_prompt = std::move(prompt); }

private:
    doc::KelMixerDoc& m_document;
    QWidget* m_context;
    PathPrompt m_prompt;
};

class AudioPageWidget : public QWidget, public PropertiesPage {
public:
    AudioPageWidget(doc::KelMixerDoc& document, QWidget* parent);
    ~AudioPageWidget() override;
    void setData(KelData* data, std::uint32_t id) override;
    void setVisible(bool visible) override { QWidget::setVisible(visible); }
    // The controls by id: 1077 format, 1092 and 1093 percents.
    QLineEdit* text(int id) const;
    QSlider* volume() const { return m_volume; }
    QSlider* balance() const { return m_balance; }
    QPushButton* button(int id) const;  // 1001 Play, 1003 Stop, 1136 Export
    QComboBox* rates() const { return m_rates; }
    QLabel* rateLabel() const { return m_rateLabel; }
    DocumentMediaHost& host() { return m_host; }
    AudioPage& logic() { return m_logic; }
    // Shows the logic's state in the controls.
    void sync();

private:
    DocumentMediaHost m_host;
    AudioPage m_logic;
    QLineEdit* m_format;
    QSlider* m_volume;
    QLineEdit* m_volumeText;
    QSlider* m_balance;
    QLineEdit* m_balanceText;
    QPushButton* m_play;
    QPushButton* m_stop;
    QPushButton* m_export;
    QLabel* m_rateLabel;
    QComboBox* m_rates;
    bool m_syncing = false;
};

class MidiPageWidget : public QWidget, public PropertiesPage {
public:
    MidiPageWidget(doc::KelMixerDoc& document, QWidget* parent);
    ~MidiPageWidget() override;
    void setData(KelData* data, std::uint32_t id) override;
    void setVisible(bool visible) override;
    QLineEdit* format() const { return m_format; }
    QComboBox* channels() const { return m_channels; }
    QPushButton* button(int id) const;  // 1001 Play, 1003 Stop, 1174 Voice Counter, 1196 Edit MIDI
    DocumentMediaHost& host() { return m_host; }
    MidiPage& logic() { return m_logic; }
    void sync();

private:
    DocumentMediaHost m_host;
    MidiPage m_logic;
    QLineEdit* m_format;
    QComboBox* m_channels;
    QPushButton* m_play;
    QPushButton* m_stop;
    QPushButton* m_voices;
    QPushButton* m_edit;
    bool m_syncing = false;
};

}  // namespace kel::forge::views
