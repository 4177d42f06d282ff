#pragma once
// The type pages of LED, loop, text, vibration and wipe resources without widgets: the
// state of their controls and what a choice or a left edit writes into the shown data
// object. Renames go to the host as edits of the shown entry; changes without a rename mark
// the workspace modified through the host.

#include <cstdint>
#include <string>

#include "kelforge/KelDataLED.h"
#include "kelforge/KelDataLoop.h"
#include "kelforge/KelDataText.h"
#include "kelforge/KelDataVibrate.h"
#include "kelforge/KelDataWipe.h"
#include "kelforge/KelPlacementRecord.h"

namespace kel::forge::views {

class PageHost {
public:
    virtual ~PageHost() = default;
    // An edit of the entry the properties view shows (the view sets its id).
    virtual void commitForShown(KelPlacementRecord edit) = 0;
    // The workspace changed without an edit going through the document.
    virtual void markModified() = 0;
};

// A list's entries and its selection (-1: none).
struct PageList {
    const char* const* entries = nullptr;
    int count = 0;
    int selected = -1;
};

template <class Data>
class SimplePage {
public:
    explicit SimplePage(PageHost& host) : m_host(host) {}
    Data* data() const { return m_data; }
    std::uint32_t id() const { return m_id; }

protected:
    // Stores the object and id; false when there is no object to fill from.
    bool store(Data* data, std::uint32_t id) {
        m_data = data;
        m_id = id;
        return data != nullptr;
    }
    void rename(const std::string& name);

    PageHost& m_host;
    Data* m_data = nullptr;
    std::uint32_t m_id = 0;
};

class LedPage : public SimplePage<KelDataLED> {
public:
    static const char* const kColorNames[16];
    explicit LedPage(PageHost& host);
    void setData(KelDataLED* data, std::uint32_t id);
    void choose(int index);
    PageList color;
};

class VibrationPage : public SimplePage<KelDataVibrate> {
public:
    static const char* const kPatternNames[4];
    explicit VibrationPage(PageHost& host);
    void setData(KelDataVibrate* data, std::uint32_t id);
    void choose(int index);
    PageList pattern;
};

class LoopPage : public SimplePage<KelDataLoop> {
public:
    using SimplePage::SimplePage;
    void setData(KelDataLoop* data, std::uint32_t id);
    void leaveCount();
    void infiniteClicked(bool checked);
    std::string countText;
    bool countEnabled = true;
    bool infinite = false;
};

class TextPage : public SimplePage<KelDataText> {
public:
    static const char* const kHAlignNames[3];
    static const char* const kVAlignNames[3];
    explicit TextPage(PageHost& host);
    void setData(KelDataText* data, std::uint32_t id);
    void chooseHAlign(int index);
    void chooseVAlign(int index);
    void appendClicked(bool checked);
    void clearAtEndClicked(bool checked);
    void leaveText();
    std::string text;
    PageList hAlign, vAlign;
    bool append = false;
    bool clearAtEnd = false;
};

class WipePage : public SimplePage<KelDataWipe> {
public:
    using SimplePage::SimplePage;
    void setData(KelDataWipe* data, std::uint32_t id);
    void leaveValue();
    std::string valueText;
};

}  // namespace kel::forge::views
