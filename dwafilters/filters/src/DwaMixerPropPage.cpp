/*
 * Shows the mixer's insert point as editable text and writes it back on apply if it starts with a
 * number. setInsertPointText() serves both the user and OnActivate(); m_busy tells them apart, so
 * loading the value doesn't mark the page as changed.
 */
#include "DwaMixerPropPage.h"

#include <cstdint>
#include <utility>

namespace kel::dwafilters {

using namespace kel::base;
using kel::com::ComPtr;

DwaMixerPropPage::DwaMixerPropPage(kel::com::IUnknown* outer) : BasePropertyPage(u"Mixer", outer) {}

std::optional<ULONG> DwaMixerPropPage::parseInsertPoint(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at < text.size() && text[at] == '+') ++at;
    uint64_t value = 0;
    size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
        value = value * 10 + static_cast<uint64_t>(text[at] - '0');
        // Tested after each digit, so value stays far below the 64-bit limit however long the
        // text: 4294967295 passes, 4294967296 gives none.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    // "+12ab" gives 12, as what follows the digits is ignored; "-5", "+" and an empty text give
    // none.
    if (digits == 0) return std::nullopt;
    return static_cast<ULONG>(value);
}

void DwaMixerPropPage::setInsertPointText(std::string text) {
    m_text = std::move(text);
    if (!m_busy) setDirty();
}

HRESULT DwaMixerPropPage::OnConnect(kel::com::IUnknown* object) {
    if (object == nullptr) return E_POINTER;
    ComPtr<IDwaMixer> mixer;
    if (FAILED(ComPtr<kel::com::IUnknown>(object).queryInterface(mixer)) || !mixer) return E_NOINTERFACE;
    m_mixer = std::move(mixer);
    return S_OK;
}

HRESULT DwaMixerPropPage::OnDisconnect() {
    if (!m_mixer) return E_UNEXPECTED;
    m_mixer.reset();
    return S_OK;
}

HRESULT DwaMixerPropPage::OnActivate() {
    if (!m_mixer) return E_UNEXPECTED;
    m_busy = true;
    ULONG point = 0;
    m_mixer->get_InsertPoint(&point);
    setInsertPointText(std::to_string(point));
    m_busy = false;
    return S_OK;
}

HRESULT DwaMixerPropPage::OnApplyChanges() {
    if (!m_mixer) return S_OK;
    // Text without a usable number leaves the filter's insert point as it was, and apply still
    // succeeds.
    if (const std::optional<ULONG> point = parseInsertPoint(m_text)) m_mixer->put_InsertPoint(*point);
    return S_OK;
}

}  // namespace kel::dwafilters
