#pragma once
// The form of the "Properties" frame: a thin window over PropertiesView, with the type
// pages of the simple resource types below the common fields.

#include <QWidget>

#include <memory>

#include "kelforgeviews/PropertiesView.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kel::forge::doc {
class KelMixerDoc;
}

namespace kel::forge::views {

class KelViewProperties : public QWidget, private PropertiesViewHost {
public:
    explicit KelViewProperties(doc::KelMixerDoc& document, QWidget* parent = nullptr);
    ~KelViewProperties() override;

    PropertiesView& view() { return m_view; }
    QWidget* placeholder() const { return m_placeholder; }
    QLineEdit* field(int id) const;  // 1028 Type, 1029 Name, 1032 Start, 1030 End, 1031 Length, 1114 Channel
    QCheckBox* lockLength() const { return m_lock; }
    QPushButton* applyButton() const { return m_apply; }

private:
    void commitEdits(std::vector<KelPlacementRecord> edits) override;
    std::string typeLabel(std::int32_t type) override;
    void warn(const std::string& text) override;
    void markModified() override;
    std::unique_ptr<PropertiesPage> makePage(std::int32_t type) override;
    // The page window of a type, before it joins the placeholder's layout.
    std::unique_ptr<PropertiesPage> makeTypePage(std::int32_t type);
    void formChanged() override { sync(); }

    // Shows the form's state in the controls.
    void sync();
    void leave(QLineEdit* edit, PropertiesField& field, void (PropertiesForm::*commit)());

    doc::KelMixerDoc& m_document;
    PropertiesView m_view;
    QLineEdit* m_type;
    QLineEdit* m_name;
    QLineEdit* m_start;
    QLineEdit* m_end;
    QLineEdit* m_length;
    QLineEdit* m_channel;
    QCheckBox* m_lock;
    QPushButton* m_apply;
    QWidget* m_placeholder;
};

}  // namespace kel::forge::views
