// The properties form over a real document: selecting a resource fills the fields and
// its page, typing a start moves it through the document, a page's choice renames it.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <optional>
#include <string>

#include "TimelineTestSupport.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/QuietDocumentUi.h"
#include "kelforgeviews/KelViewProperties.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace kel::forge::views {
namespace {

class QuietUi : public doc::QuietDocumentUi {
public:
    doc::MessageResult messageBox(std::uint32_t, const std::string& text, doc::MessageIcon,
                                  doc::MessageButtons) override {
        messages.push_back(text);
        return doc::MessageResult::No;
    }
    std::vector<std::string> messages;
};

TEST(KelViewProperties, FieldsAndPagesEditThroughTheDocument) {
    kel::testsupport::ScratchDir config("forgeprops");
    kel::testsupport::ScopedEnv env("XDG_CONFIG_HOME", config.path().string());
    KelMakerRegistry registry{registerResourceMakers};
    QuietUi ui;
    doc::KelMixerDoc document(ui, doc::SettingsProfile(), registry);
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
    record.type = static_cast<std::int32_t>(KelLayoutType::Text);
    const std::string hello = "Hello";
    record.data = Bytes(hello.begin(), hello.end());
    std::vector<std::uint32_t> ids;
    document.addResources(record, ids);
    ASSERT_EQ(ids.size(), 1u);
    const std::uint32_t id = ids.front();

    KelViewProperties form(document);
    form.show();
    EXPECT_FALSE(form.field(1029)->isEnabled());
    document.selectResource(nullptr, id);
    EXPECT_TRUE(form.field(1029)->isEnabled());
    EXPECT_FALSE(form.field(1032)->isEnabled());  // not placed
    EXPECT_TRUE(form.placeholder()->isVisible());

    // The text page renames the entry through the document.
    auto* text = form.placeholder()->findChild<QLineEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Hello"));
    document.setModified(false);
    text->setText(QStringLiteral("Bye"));
    emit text->editingFinished();
    EXPECT_EQ(document.getResourcePool().at(id)->name, "Bye");
    EXPECT_EQ(form.field(1029)->text(), QStringLiteral("Bye"));
    EXPECT_TRUE(document.isModified());

    // An alignment marks the workspace modified without a rename.
    document.setModified(false);
    auto lists = form.placeholder()->findChildren<QComboBox*>();
    ASSERT_EQ(lists.size(), 2);
    emit lists[0]->activated(2);
    EXPECT_TRUE(document.isModified());

    // Leaving the Name field renames; Enter commits nothing else for an unplaced entry.
    QLineEdit* name = form.field(1029);
    name->setText(QStringLiteral("Red"));
    emit name->editingFinished();
    EXPECT_EQ(document.getResourcePool().at(id)->name, "Red");
    form.applyButton()->click();
    EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
}  // namespace kel::forge::views
