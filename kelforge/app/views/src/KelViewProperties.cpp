/*
 * Connects Qt widgets to the PropertiesForm held by m_view. Signals copy the typed text into the
 * form and start a commit or an apply; sync() then writes the form's texts and states back to the
 * widgets. Edits that result from this go to the document through commitEdits(). Below the common
 * fields, a placeholder takes the page that makePage() builds for a resource type. The simple
 * pages defined here repeat the pattern on a small scale: a logic object holds the state, user
 * input goes to it, and fill() copies the state back to the controls.
 */
#include "kelforgeviews/KelViewProperties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgeviews/MediaPageWidgets.h"
#include "kelforgeviews/PicturePageWidgets.h"

#include "PaneCache.h"

namespace kel::forge::views {

namespace {

// The entries are read as UTF-8. The selection is set after the items because adding the first
// item to an empty box selects it; a selected value of -1 therefore leaves the box blank instead
// of showing entry 0.
QComboBox* listOf(const PageList& list, QWidget* parent) {
    auto* box = new QComboBox(parent);
    for (int i = 0; i < list.count; ++i) box->addItem(QString::fromUtf8(list.entries[i]));
    box->setCurrentIndex(list.selected);
    return box;
}

// The page window of a simple type: a form of its controls inside the placeholder.
template <class Logic, class Data>
class SimplePageWidget : public QWidget, public PropertiesPage {
public:
    // The base constructor finishes logic and m_form before a derived constructor body runs, so
    // derived pages can fill their lists from logic at once. fill() cannot be called from here:
    // the derived controls do not exist yet.
    SimplePageWidget(PageHost& host, QWidget* parent) : QWidget(parent), logic(host) {
        // A starting size; once makePage() has added the page to the placeholder's layout, the
        // layout sets the geometry.
        setGeometry(parent->rect());
        m_form = new QFormLayout(this);
    }
    // The cast yields null both for null data and for data of another class, so logic receives
    // either a Data object or null. fill() has to come second because it shows what logic has just
    // taken over.
    void setData(KelData* data, std::uint32_t id) override {
        logic.setData(dynamic_cast<Data*>(data), id);
        fill();
    }
    // The call is qualified on purpose: a plain setVisible(visible) would call this override again
    // without end.
    void setVisible(bool visible) override { QWidget::setVisible(visible); }
    // Copies logic's state to the controls. Implementations use setters such as setText(),
    // setChecked() and setCurrentIndex(), which do not emit the signals these pages listen to, so
    // a refill is not mistaken for user input.
    virtual void fill() = 0;

    Logic logic;

protected:
    QFormLayout* m_form;
};

class LedWidget : public SimplePageWidget<LedPage, KelDataLED> {
public:
    LedWidget(PageHost& host, QWidget* parent) : SimplePageWidget(host, parent) {
        m_list = listOf(logic.color, this);
        m_form->addRow(QStringLiteral("Color"), m_list);
        // activated comes from a choice by the user, unlike currentIndexChanged, which
        // setCurrentIndex() in fill() would also trigger and so send the old value back to logic.
        QObject::connect(m_list, &QComboBox::activated, this, [this](int i) { logic.choose(i); });
    }
    void fill() override { m_list->setCurrentIndex(logic.color.selected); }
    QComboBox* m_list;
};

// Works like LedWidget, with the pattern list in place of the colours.
class VibWidget : public SimplePageWidget<VibrationPage, KelDataVibrate> {
public:
    VibWidget(PageHost& host, QWidget* parent) : SimplePageWidget(host, parent) {
        m_list = listOf(logic.pattern, this);
        m_form->addRow(QStringLiteral("Pattern"), m_list);
        QObject::connect(m_list, &QComboBox::activated, this, [this](int i) { logic.choose(i); });
    }
    void fill() override { m_list->setCurrentIndex(logic.pattern.selected); }
    QComboBox* m_list;
};

// The count field and the check box depend on each other through logic: a click on Infinite can
// change the count's text and whether it can be edited, so both handlers end in a full fill().
class LoopWidget : public SimplePageWidget<LoopPage, KelDataLoop> {
public:
    LoopWidget(PageHost& host, QWidget* parent) : SimplePageWidget(host, parent) {
        m_count = new QLineEdit(this);
        m_infinite = new QCheckBox(QStringLiteral("Infinite"), this);
        m_form->addRow(QStringLiteral("Loops"), m_count);
        m_form->addRow(m_infinite);
        // editingFinished comes on Enter and on loss of focus, not on each key, so logic sees
        // finished input. leaveCount() takes no argument and works on countText, hence the copy
        // before it; fill() then shows whatever text logic has settled on.
        QObject::connect(m_count, &QLineEdit::editingFinished, this, [this] {
            logic.countText = m_count->text().toStdString();
            logic.leaveCount();
            fill();
        });
        QObject::connect(m_infinite, &QCheckBox::clicked, this, [this](bool on) {
            logic.infiniteClicked(on);
            fill();
        });
    }
    void fill() override {
        m_count->setText(QString::fromStdString(logic.countText));
        m_count->setEnabled(logic.countEnabled);
        m_infinite->setChecked(logic.infinite);
    }
    QLineEdit* m_count;
    QCheckBox* m_infinite;
};

// The text is passed on when the field is left, while the lists and check boxes report at once.
// Each of the five controls has its own handler in logic, and fill() sets all five when new data
// arrives.
class TextWidget : public SimplePageWidget<TextPage, KelDataText> {
public:
    TextWidget(PageHost& host, QWidget* parent) : SimplePageWidget(host, parent) {
        m_text = new QLineEdit(this);
        m_h = listOf(logic.hAlign, this);
        m_v = listOf(logic.vAlign, this);
        m_append = new QCheckBox(QStringLiteral("Append"), this);
        m_clear = new QCheckBox(QStringLiteral("Clear text at end"), this);
        m_form->addRow(QStringLiteral("Text"), m_text);
        m_form->addRow(QStringLiteral("H-Align"), m_h);
        m_form->addRow(QStringLiteral("V-Align"), m_v);
        m_form->addRow(m_append);
        m_form->addRow(m_clear);
        QObject::connect(m_text, &QLineEdit::editingFinished, this, [this] {
            // leaveText() takes no argument, so logic.text must hold the typed text before the
            // call.
            logic.text = m_text->text().toStdString();
            logic.leaveText();
        });
        QObject::connect(m_h, &QComboBox::activated, this, [this](int i) { logic.chooseHAlign(i); });
        QObject::connect(m_v, &QComboBox::activated, this, [this](int i) { logic.chooseVAlign(i); });
        QObject::connect(m_append, &QCheckBox::clicked, this, [this](bool on) { logic.appendClicked(on); });
        QObject::connect(m_clear, &QCheckBox::clicked, this,
                         [this](bool on) { logic.clearAtEndClicked(on); });
    }
    void fill() override {
        m_text->setText(QString::fromStdString(logic.text));
        m_h->setCurrentIndex(logic.hAlign.selected);
        m_v->setCurrentIndex(logic.vAlign.selected);
        m_append->setChecked(logic.append);
        m_clear->setChecked(logic.clearAtEnd);
    }
    QLineEdit* m_text;
    QComboBox* m_h;
    QComboBox* m_v;
    QCheckBox* m_append;
    QCheckBox* m_clear;
};

// One field for the byte count. It is refilled after leaveValue(), so the user sees the text logic
// kept, which may differ from the one typed.
class WipeWidget : public SimplePageWidget<WipePage, KelDataWipe> {
public:
    WipeWidget(PageHost& host, QWidget* parent) : SimplePageWidget(host, parent) {
        m_value = new QLineEdit(this);
        m_form->addRow(QStringLiteral("Bytes"), m_value);
        QObject::connect(m_value, &QLineEdit::editingFinished, this, [this] {
            logic.valueText = m_value->text().toStdString();
            logic.leaveValue();
            fill();
        });
    }
    void fill() override { m_value->setText(QString::fromStdString(logic.valueText)); }
    QLineEdit* m_value;
};

}  // namespace

// The widgets are made first, then connected, and the view joins the document last: sync() and
// makePage() use the fields and the placeholder's layout, so these must exist before an update can
// arrive.
KelViewProperties::KelViewProperties(doc::KelMixerDoc& document, QWidget* parent)
    : QWidget(parent), m_document(document), m_view(*this) {
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    column->addLayout(form);
    auto edit = [this, form](const char* label, int id) {
        auto* e = new QLineEdit(this);
        // The object name is the control's number as text, for example "1029" for the name field.
        // field() maps the same numbers to the same widgets, so the two must be changed together.
        e->setObjectName(QString::number(id));
        form->addRow(QString::fromLatin1(label), e);
        return e;
    };
    m_type = edit("Type", 1028);
    m_type->setReadOnly(true);
    m_name = edit("Name", 1029);
    m_start = edit("Start Time", 1032);
    m_end = edit("End Time", 1030);
    m_length = edit("Length", 1031);
    m_channel = new QLineEdit(this);  // hidden: the tracks of a type are its channels
    m_channel->setObjectName(QStringLiteral("1114"));
    m_channel->hide();
    m_lock = new QCheckBox(QStringLiteral("Lock Length"), this);
    form->addRow(m_lock);
    // The button is not shown and serves as the single place for Apply: Enter in a field clicks it
    // from code, which works on a hidden button as long as it is enabled.
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    m_apply->setDefault(true);
    m_apply->hide();
    // Holds the page of the current type. It starts hidden, and sync() shows it when m_view asks
    // for that.
    m_placeholder = new QWidget(this);
    // The page takes the room its rows need, whatever the frame's size: no size of its own.
    auto* pageLayout = new QVBoxLayout(m_placeholder);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    m_placeholder->hide();
    column->addWidget(m_placeholder);
    column->addStretch();

    connect(m_name, &QLineEdit::editingFinished, this,
            [this] { leave(m_name, m_view.form().name, &PropertiesForm::commitName); });
    connect(m_start, &QLineEdit::editingFinished, this,
            [this] { leave(m_start, m_view.form().start, &PropertiesForm::commitStart); });
    connect(m_end, &QLineEdit::editingFinished, this,
            [this] { leave(m_end, m_view.form().end, &PropertiesForm::commitEnd); });
    connect(m_length, &QLineEdit::editingFinished, this,
            [this] { leave(m_length, m_view.form().length, &PropertiesForm::commitLength); });
    connect(m_channel, &QLineEdit::editingFinished, this,
            [this] { leave(m_channel, m_view.form().channel, &PropertiesForm::commitChannel); });
    // Enter in any field is the form's Apply.
    for (QLineEdit* e : {m_name, m_start, m_end, m_length, m_channel})
        connect(e, &QLineEdit::returnPressed, m_apply, &QPushButton::click);
    // All five texts are copied before apply(), not just the one with the focus, so the form works
    // from what is on screen. Enter also emits editingFinished, so the focused field goes through
    // leave() as well.
    connect(m_apply, &QPushButton::clicked, this, [this] {
        PropertiesForm& f = m_view.form();
        f.name.text = m_name->text().toStdString();
        f.start.text = m_start->text().toStdString();
        f.end.text = m_end->text().toStdString();
        f.length.text = m_length->text().toStdString();
        f.channel.text = m_channel->text().toStdString();
        f.apply();
        sync();
    });
    // clicked is used rather than toggled because sync() sets this box from code, and that must
    // not count as a click by the user.
    connect(m_lock, &QCheckBox::clicked, this, [this](bool on) {
        m_view.form().lockLengthClicked(on);
        sync();
    });

    LookCache::keepBelow(*this);
    document.addView(m_view);
    sync();
}

// The document was given a reference to m_view, which dies with this widget, so it has to be taken
// out first. If m_view has no document there is nothing to leave.
KelViewProperties::~KelViewProperties() {
    if (m_view.document()) m_view.document()->removeView(m_view);
}

// Finds a field by the number used as its object name; an unknown number gives null, which callers
// must check.
QLineEdit* KelViewProperties::field(int id) const {
    switch (id) {
        case 1028:
            return m_type;
        case 1029:
            return m_name;
        case 1032:
            return m_start;
        case 1030:
            return m_end;
        case 1031:
            return m_length;
        case 1114:
            return m_channel;
        default:
            return nullptr;
    }
}

// The shared end of editing for the five editable fields: take the text, run the commit for that
// field, show the result. The commit is passed as a member pointer so that the order stays the
// same for each. Input in a disabled field is dropped before it reaches the form.
void KelViewProperties::leave(QLineEdit* edit, PropertiesField& field, void (PropertiesForm::*commit)()) {
    if (!edit->isEnabled()) return;
    field.text = edit->text().toStdString();
    (m_view.form().*commit)();
    sync();
}

// Brings the widgets in line with the form. It runs after each commit, apply or lock click, since
// one change can alter other fields as well. The setters used here do not emit editingFinished or
// clicked, so it does not start another commit.
void KelViewProperties::sync() {
    const PropertiesForm& f = m_view.form();
    const std::pair<QLineEdit*, const PropertiesField*> fields[] = {
        {m_type, &f.type}, {m_name, &f.name},     {m_start, &f.start},
        {m_end, &f.end},   {m_length, &f.length}, {m_channel, &f.channel}};
    for (const auto& [edit, field] : fields) {
        const QString text = QString::fromStdString(field->text);
        // Setting the same text again would still move the cursor and drop the selection and undo
        // history, so equal texts are left alone.
        if (edit->text() != text) edit->setText(text);
        edit->setEnabled(field->enabled);
    }
    m_lock->setChecked(f.lockLength());
    // Visibility and enabling are separate: the placeholder can stay visible but greyed out when
    // the form shows nothing.
    m_placeholder->setVisible(m_view.placeholderVisible());
    m_placeholder->setEnabled(f.shown().has_value());
}

// Called in the course of a form commit, which starts in a Qt signal handler; an exception must
// not travel through Qt's event loop. A failed move therefore ends in a warning box, and the
// caller carries on to sync().
void KelViewProperties::commitEdits(std::vector<KelPlacementRecord> edits) {
    try {
        m_document.moveResources(std::move(edits));
    } catch (const std::exception& e) {
        warn(e.what());
    }
}

std::string KelViewProperties::typeLabel(std::int32_t type) {
    return m_document.getTypeLabel(type);
}

void KelViewProperties::warn(const std::string& text) {
    m_document.ui().messageBox(0, text, doc::MessageIcon::Warning, doc::MessageButtons::Ok);
}

void KelViewProperties::markModified() {
    m_document.setModified(true);
}

// PropertiesPage is not itself a QWidget, so the cast goes across to the other base of the page. A
// null page or one without a widget is returned without a layout entry. The placeholder is the
// widget's parent, yet the returned pointer owns it: a QWidget deleted that way leaves its parent,
// but it has to go before the placeholder does.
std::unique_ptr<PropertiesPage> KelViewProperties::makePage(std::int32_t type) {
    std::unique_ptr<PropertiesPage> page = makeTypePage(type);
    if (auto* widget = dynamic_cast<QWidget*>(page.get())) m_placeholder->layout()->addWidget(widget);
    return page;
}

// The five simple pages get m_view as their host, while the Wave and Midi pages work on the
// document directly. Types not named here go to makePicturePage(), so a new type with its own page
// needs a case above the default.
std::unique_ptr<PropertiesPage> KelViewProperties::makeTypePage(std::int32_t type) {
    switch (static_cast<KelLayoutType>(type)) {
        case KelLayoutType::LED:
            return std::make_unique<LedWidget>(m_view, m_placeholder);
        case KelLayoutType::Vibrate:
            return std::make_unique<VibWidget>(m_view, m_placeholder);
        case KelLayoutType::Loops:
            return std::make_unique<LoopWidget>(m_view, m_placeholder);
        case KelLayoutType::Text:
            return std::make_unique<TextWidget>(m_view, m_placeholder);
        case KelLayoutType::Wipe:
            return std::make_unique<WipeWidget>(m_view, m_placeholder);
        case KelLayoutType::Wave:
            return std::make_unique<AudioPageWidget>(m_document, m_placeholder);
        case KelLayoutType::Midi:
            return std::make_unique<MidiPageWidget>(m_document, m_placeholder);
        default:
            return makePicturePage(type, m_view, m_document, m_placeholder);
    }
}

}  // namespace kel::forge::views
