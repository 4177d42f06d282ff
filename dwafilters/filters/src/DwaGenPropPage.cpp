/*
 * Loads a generator's file type and lock state into a two-line list and writes the chosen line
 * back as GUID text. kFormats and kLines run in parallel: the list index alone links a shown line
 * to its file type, so both must keep the same order and length. OnConnect() has to store the
 * interface before OnActivate() can fill the list.
 */
#include "DwaGenPropPage.h"

#include <optional>

#include "AnsiText.h"
#include "graph/Guids.h"

namespace kel::dwafilters {

using namespace kel::base;
using kel::com::ComPtr;

namespace {

// The list's lines, in the order of their file types.
const GUID* const kFormats[] = {&kel::graph::MEDIASUBTYPE_WAVE, &MEDIASUBTYPE_DwaFile};
const char* const kLines[] = {"WAV (Microsoft Waveform)", "DWA (Speech file, RIFF form \"DWAV\")"};

}  // namespace

DwaGenPropPage::DwaGenPropPage(kel::com::IUnknown* outer) : BasePropertyPage(u"Generator", outer) {}

HRESULT DwaGenPropPage::OnConnect(kel::com::IUnknown* object) {
    if (object == nullptr) return E_POINTER;
    ComPtr<IDwaGen> gen;
    if (FAILED(ComPtr<kel::com::IUnknown>(object).queryInterface(gen)) || !gen) return E_NOINTERFACE;
    m_gen = std::move(gen);
    return S_OK;
}

HRESULT DwaGenPropPage::OnDisconnect() {
    if (!m_gen) return E_UNEXPECTED;
    m_gen.reset();
    return S_OK;
}

HRESULT DwaGenPropPage::OnActivate() {
    if (!m_gen) return E_UNEXPECTED;
    m_busy = true;
    VARIANT_BOOL locked = 0;
    // A failing get_Locked() leaves the list enabled.
    m_listEnabled = !(SUCCEEDED(m_gen->get_Locked(&locked)) && locked != 0);
    kel::com::Bstr text;
    std::optional<GUID> format;
    if (SUCCEEDED(m_gen->get_Format(text.put()))) format = parseGuid(narrowAnsi(text.view()));
    m_lines.assign(std::begin(kLines), std::end(kLines));
    // Stays -1 when the format can't be read or is neither file type; OnApplyChanges() then writes
    // nothing.
    m_selection = -1;
    for (int i = 0; i < 2; ++i)
        if (format && *format == *kFormats[i]) m_selection = i;
    m_busy = false;
    return S_OK;
}

void DwaGenPropPage::selectFormat(int index) {
    // -1 clears the selection. Before the first activation m_lines is empty, so even 0 is refused.
    if (index < -1 || index >= static_cast<int>(m_lines.size())) return;
    m_selection = index;
    if (!m_busy) setDirty();
}

HRESULT DwaGenPropPage::OnApplyChanges() {
    if (!m_gen || m_selection < 0) return S_OK;
    // A connected filter refuses the put and keeps its file type.
    const kel::com::Bstr text(widenAnsi(formatGuid(*kFormats[m_selection])));
    m_gen->put_Format(text.get());
    return S_OK;
}

}  // namespace kel::dwafilters
