// The properties view's hint reactions and its type pages: one page per type, shared by
// the entries of that type, hidden for another type and gone with the last entry that
// showed it.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelforge/KelDataLED.h"
#include "kelforge/KelDataWipe.h"
#include "kelforgeviews/PropertiesView.h"

namespace kel::forge::views::properties_view_test {
namespace {

using doc::HintCode;

// Held by the host and written to by its pages through a reference, so a page's destruction can
// still be counted after the page is gone.
struct PageLog {
    int made = 0;
    int destroyed = 0;
    std::vector<std::string> events;
};

class FakePage : public PropertiesPage {
public:
    FakePage(PageLog& log, std::int32_t type, bool failFill)
        : m_log(log), m_type(type), m_failFill(failFill) {
        ++m_log.made;
    }
    ~FakePage() override {
        ++m_log.destroyed;
        m_log.events.push_back("destroy " + std::to_string(m_type));
    }
    void setData(KelData* data, std::uint32_t id) override {
        // Null data is logged as "none" whatever id comes with it, so letting go of an entry on
        // the LED page reads "set 5 none".
        m_log.events.push_back("set " + std::to_string(m_type) + " " + (data ? std::to_string(id) : "none"));
        // Throws after the call is logged and only for real data, so a failing page can still be
        // told to let go of its entry.
        if (m_failFill && data) throw std::runtime_error("no colour table");
    }
    void setVisible(bool visible) override {
        m_log.events.push_back((visible ? "show " : "hide ") + std::to_string(m_type));
    }

private:
    PageLog& m_log;
    std::int32_t m_type;
    bool m_failFill;
};

class FakeHost : public PropertiesViewHost {
public:
    void commitEdits(std::vector<KelPlacementRecord> e) override {
        edits.insert(edits.end(), e.begin(), e.end());
    }
    std::string typeLabel(std::int32_t type) override { return "Type " + std::to_string(type); }
    void warn(const std::string& text) override { warnings.push_back(text); }
    void markModified() override { ++modified; }
    std::unique_ptr<PropertiesPage> makePage(std::int32_t type) override {
        // The page learns here, once, whether it fails. A test must therefore set failingType
        // before the first page of that type is made; the default of -1 matches no type used here.
        return std::make_unique<FakePage>(log, type, type == failingType);
    }
    PageLog log;
    std::vector<KelPlacementRecord> edits;
    std::vector<std::string> warnings;
    int modified = 0;
    std::int32_t failingType = -1;
};

class PropertiesViewTest : public ::testing::Test {
protected:
    // Writes straight into the pool without telling the view, which learns of the entry only from
    // a later hint.
    void add(std::uint32_t id, KelLayoutType type) {
        auto info = std::make_unique<KelResourceInfo>();
        info->id = id;
        info->type = static_cast<std::int32_t>(type);
        info->name = "Entry " + std::to_string(id);
        if (type == KelLayoutType::Wipe)
            info->data = std::make_unique<KelDataWipe>();
        else
            info->data = std::make_unique<KelDataLED>();
        pool[id] = std::move(info);
    }
    void select(std::uint32_t id) {
        doc::KelHintMediaInfo hint(*pool.at(id));
        view.onUpdate(nullptr, HintCode::HINT_RESOURCE_SELECTED, &hint);
    }
    // The ids need not be in the pool: a deletion is reported after the entry has gone, and an
    // unknown id can be passed on purpose.
    void hint(HintCode code, std::vector<std::uint32_t> ids) {
        doc::KelHintMediaUpdate update(pool, ids, 0);
        view.onUpdate(nullptr, code, &update);
    }

    KelResourcePool pool;
    FakeHost host;
    // Declared last so that it is destroyed first. The pages it still owns write to the host's log
    // as they go, so the host must outlive it.
    PropertiesView view{host};
};

TEST_F(PropertiesViewTest, EntriesOfOneTypeShareOnePageUntilTheLastGoes) {
    add(1, KelLayoutType::LED);
    add(2, KelLayoutType::LED);
    add(3, KelLayoutType::Wipe);
    select(1);
    select(2);
    EXPECT_EQ(host.log.made, 1);
    EXPECT_EQ(view.form().name.text, "Entry 2");
    EXPECT_EQ(view.form().type.text, "Type 5");

    // Another type hides the old page before its own is filled.
    host.log.events.clear();
    select(3);
    // The order matters here: hiding the LED page first and showing the Wipe page only once it is
    // filled means no page is seen with another entry's values.
    EXPECT_EQ(host.log.events, (std::vector<std::string>{"hide 5", "set 4 3", "show 4"}));
    EXPECT_EQ(host.log.made, 2);

    // Entry 2's object leaves with it: the page lets go of it, but entry 1 keeps the page.
    host.log.events.clear();
    pool.erase(2);
    hint(HintCode::HINT_RESOURCES_DELETED, {2});
    // Page 5 was hidden but still held entry 2, the last LED entry selected, so it is told to drop
    // it. The shown page is hidden too, although its own entry 3 was not deleted.
    EXPECT_EQ(host.log.events, (std::vector<std::string>{"hide 4", "set 5 none"}));
    EXPECT_EQ(view.pageCount(), 2u);
    EXPECT_FALSE(view.form().shown());

    // With entry 1 gone no LED entry is left, so that page is destroyed; the Wipe page stays for
    // entry 3.
    pool.erase(1);
    hint(HintCode::HINT_RESOURCES_DELETED, {1});
    EXPECT_EQ(host.log.destroyed, 1);
    EXPECT_EQ(view.pageCount(), 1u);

    // This hint comes without an object and drops the remaining page, even though entry 3 is still
    // in the test's pool.
    view.onUpdate(nullptr, HintCode::HINT_CONTENTS_CLEARED, nullptr);
    EXPECT_EQ(host.log.destroyed, 2);
    EXPECT_EQ(view.pageCount(), 0u);
}

TEST_F(PropertiesViewTest, ChangedResourcesShowTheShownOneOrTheFirst) {
    add(1, KelLayoutType::LED);
    add(2, KelLayoutType::LED);
    select(2);
    pool.at(2)->name = "Bright Red";
    // Entry 2 is shown and is in the list, so it is refreshed although entry 1 comes first. The
    // next hint leaves it out, so the view moves to the first id given, entry 1.
    hint(HintCode::HINT_RESOURCES_CHANGED, {1, 2});
    EXPECT_EQ(view.form().name.text, "Bright Red");
    hint(HintCode::HINT_RESOURCES_CHANGED, {1});
    EXPECT_EQ(view.form().name.text, "Entry 1");
    hint(HintCode::HINT_RESOURCES_CHANGED, {99});  // not in the pool
    EXPECT_EQ(view.form().name.text, "Entry 1");
    hint(HintCode::HINT_SELECTION_CLEARED, {});
    EXPECT_FALSE(view.form().shown());
    EXPECT_EQ(view.attachedPage(), nullptr);
}

TEST_F(PropertiesViewTest, PageRenamesAndFailuresGoThroughTheView) {
    add(1, KelLayoutType::LED);
    add(2, KelLayoutType::Wipe);
    select(1);
    KelPlacementRecord rename;
    rename.flags = KelPlacementRecord::kNameSet;
    rename.name = "Bright Red";
    // The record carries a name but no id. The view adds the id of the shown entry, 1, and the
    // host receives flags 0x101.
    view.commitForShown(rename);
    ASSERT_EQ(host.edits.size(), 1u);
    EXPECT_EQ(host.edits[0].flags, 0x101u);
    EXPECT_EQ(host.edits[0].id, 1u);

    // Set while no Wipe page exists yet, so the page made by the next selection is the one that
    // throws.
    host.failingType = static_cast<std::int32_t>(KelLayoutType::Wipe);
    select(2);
    EXPECT_EQ(host.warnings,
              (std::vector<std::string>{"Error loading properties page for resource: no colour table"}));
    EXPECT_EQ(view.attachedPage(), nullptr);
    EXPECT_EQ(view.form().name.text, "Entry 2");  // the fields keep the new entry
}

}  // namespace
}  // namespace kel::forge::views::properties_view_test
