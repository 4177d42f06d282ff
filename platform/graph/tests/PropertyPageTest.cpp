/*
 * Drives a property page through its life against a fake site, and checks what a property bag
 * stores. The page reads its value from the bag on activation and writes the edit back on Apply,
 * while the site records the status changes reported to it. The calls depend on their order: site
 * and objects first, then Activate, with detaching at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "com/Bstr.h"
#include "com/ComPtr.h"
#include "com/TaskMemory.h"
#include "graph/BasePropertyPage.h"
#include "graph/MemoryPropertyBag.h"

namespace kel::graph {
namespace {

using namespace kel::base;
using kel::com::ComPtr;

class FakeSite : public kel::com::ComObject<IPropertyPageSite> {
public:
    std::vector<DWORD> changes;
    HRESULT OnStatusChange(DWORD flags) override {
        changes.push_back(flags);
        return S_OK;
    }
};

// A page over a property bag standing for the filter: shows "Level", applies an edit.
class LevelPage : public BasePropertyPage {
public:
    LevelPage() : BasePropertyPage(u"Level") {}
    // -1 differs from the 7 placed in the bag, so a page that never loaded is noticed.
    LONG shown = -1;
    LONG edited = 0;
    int applies = 0;

protected:
    // An object without a property bag makes the query fail, and that result becomes the answer;
    // on success m_bag holds a reference until OnDisconnect.
    HRESULT OnConnect(IUnknown* object) override { return ComPtr<IUnknown>(object).queryInterface(m_bag); }
    HRESULT OnDisconnect() override {
        m_bag.reset();
        return S_OK;
    }
    HRESULT OnActivate() override {
        VARIANT value;
        HRESULT hr = m_bag->Read(u"Level", &value);
        if (FAILED(hr)) return hr;
        shown = value.lVal;
        return S_OK;
    }
    HRESULT OnApplyChanges() override {
        // Counts the call before the write, so failed attempts are included.
        ++applies;
        VARIANT value;
        kel::com::VariantInit(&value);
        value.vt = kel::com::VT_I4;
        value.lVal = edited;
        return m_bag->Write(u"Level", &value);
    }

private:
    ComPtr<IPropertyBag> m_bag;
};

TEST(PropertyPage, ActivatesEditsAndAppliesOnlyWhenDirty) {
    auto bag = ComPtr<MemoryPropertyBag>::adopt(new MemoryPropertyBag());
    bag->AddRef();
    VARIANT level;
    kel::com::VariantInit(&level);
    level.vt = kel::com::VT_I4;
    level.lVal = 7;
    ASSERT_EQ(bag->Write(u"Level", &level), S_OK);

    auto site = ComPtr<FakeSite>::adopt(new FakeSite());
    site->AddRef();
    auto page = ComPtr<LevelPage>::adopt(new LevelPage());
    page->AddRef();
    EXPECT_EQ(page->Activate(), E_UNEXPECTED);
    ASSERT_EQ(page->SetPageSite(site.get()), S_OK);
    IUnknown* objects[] = {static_cast<IPropertyBag*>(bag.get())};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    ASSERT_EQ(page->Activate(), S_OK);
    EXPECT_EQ(page->shown, 7);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    // A clean page answers S_OK without reaching OnApplyChanges, so the count stays 0 and the site
    // hears nothing.
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(page->applies, 0);

    page->edited = 9;
    page->setDirty();
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(page->applies, 1);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    // One entry comes from setDirty and one from the successful Apply.
    EXPECT_EQ(site->changes, (std::vector<DWORD>{PROPPAGESTATUS_DIRTY, PROPPAGESTATUS_CLEAN}));
    VARIANT back;
    ASSERT_EQ(bag->Read(u"Level", &back), S_OK);
    EXPECT_EQ(back.lVal, 9);

    char16_t* title = nullptr;
    ASSERT_EQ(page->GetTitle(&title), S_OK);
    EXPECT_EQ(std::u16string(title), u"Level");
    kel::com::CoTaskMemFree(title);
    EXPECT_EQ(page->Deactivate(), S_OK);
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    // With no objects attached, Apply is refused rather than treated as a clean page.
    EXPECT_EQ(page->Apply(), E_UNEXPECTED);
    page->SetPageSite(nullptr);
}

TEST(MemoryPropertyBag, KeepsCopiesInWritingOrder) {
    auto bag = ComPtr<MemoryPropertyBag>::adopt(new MemoryPropertyBag());
    bag->AddRef();
    VARIANT text;
    kel::com::VariantInit(&text);
    text.vt = kel::com::VT_BSTR;
    text.bstrVal = kel::com::SysAllocString(u"label");
    ASSERT_EQ(bag->Write(u"LABL", &text), S_OK);
    // The caller's string is freed before the read below, which can therefore only succeed on a
    // copy held by the bag.
    kel::com::VariantClear(&text);
    VARIANT word;
    kel::com::VariantInit(&word);
    word.vt = kel::com::VT_UI2;
    word.uiVal = 0x1234;
    ASSERT_EQ(bag->Write(u"CNFG", &word), S_OK);
    // Sorted names would put CNFG first, so this tells writing order from alphabetical order.
    EXPECT_EQ(bag->names(), (std::vector<std::u16string>{u"LABL", u"CNFG"}));
    VARIANT back;
    ASSERT_EQ(bag->Read(u"LABL", &back), S_OK);
    EXPECT_EQ(kel::com::bstrView(back.bstrVal), u"label");
    kel::com::VariantClear(&back);
    EXPECT_EQ(bag->Read(u"TEXT", &back), E_INVALIDARG);
}

}  // namespace
}  // namespace kel::graph
