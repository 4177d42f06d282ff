/*
 * Copies the connected filter's codecs and packet modes into lists, tracks which lines are
 * selected, and writes the chosen pair back as GUID text and a mode number. OnConnect must store
 * the IDwaCodec interface before OnActivate can read from it. OnActivate rebuilds the lists and
 * finds the filter's current settings in them; selectCodec and selectMode then change just the
 * page's own state. The filter's settings change when OnApplyChanges runs.
 */
#include "DwaCodecPropPage.h"

#include <cstdio>
#include <optional>

#include "AnsiText.h"
#include "com/Bstr.h"
#include "com/TaskMemory.h"

namespace kel::dwafilters {

using namespace kel::base;
using kel::com::ComPtr;

namespace {

// Takes the getter as a member pointer so that codec and rate set share one path. A failed call
// gives nullopt, which OnActivate treats as nothing to preselect.
std::optional<GUID> readGuid(HRESULT (IDwaCodec::*get)(BSTR*), IDwaCodec& codec) {
    kel::com::Bstr text;
    if (FAILED((codec.*get)(text.put()))) return std::nullopt;
    return parseGuid(narrowAnsi(text.view()));
}

}  // namespace

DwaCodecPropPage::DwaCodecPropPage(kel::com::IUnknown* outer) : BasePropertyPage(u"Codec", outer) {}

std::vector<std::string> DwaCodecPropPage::codecLines() const {
    std::vector<std::string> lines;
    for (const Codec& c : m_codecs) lines.push_back(c.name);
    return lines;
}

HRESULT DwaCodecPropPage::OnConnect(kel::com::IUnknown* object) {
    if (object == nullptr) return E_POINTER;
    ComPtr<IDwaCodec> codec;
    // The query fills a local pointer, so a refused object leaves m_codec as it was.
    if (FAILED(ComPtr<kel::com::IUnknown>(object).queryInterface(codec)) || !codec) return E_NOINTERFACE;
    m_codec = std::move(codec);
    return S_OK;
}

HRESULT DwaCodecPropPage::OnDisconnect() {
    if (!m_codec) return E_UNEXPECTED;
    m_codec.reset();
    return S_OK;
}

HRESULT DwaCodecPropPage::OnActivate() {
    if (!m_codec) return E_UNEXPECTED;
    // While this is set, selectCodec and selectMode do not mark the page dirty, since filling the
    // lists is not an edit.
    m_busy = true;
    VARIANT_BOOL locked = 0;
    // A failing get_Locked counts as unlocked: the lists are disabled only on a reported lock.
    m_listsEnabled = !(SUCCEEDED(m_codec->get_Locked(&locked)) && locked != 0);
    const std::optional<GUID> current = readGuid(&IDwaCodec::get_Codec, *m_codec);
    const std::optional<GUID> currentMode = readGuid(&IDwaCodec::get_RateSet, *m_codec);
    ULONG currentNumber = 0;
    m_codec->get_Mode(&currentNumber);

    m_codecs.clear();
    m_codecSelection = -1;
    ComPtr<IEnumDwaCodecs> codecs;
    if (SUCCEEDED(m_codec->EnumCodecs(codecs.put())) && codecs) {
        dwa_codec_t record{};
        ULONG fetched = 0;
        while (codecs->Next(1, &record, &fetched) == S_OK) {
            Codec codec{record.type, narrowAnsi(kel::com::bstrView(record.name)), {}};
            // The record is a deep copy owned here, and its name is freed once narrowAnsi has made
            // the codec's own string.
            kel::com::SysFreeString(record.name);
            ComPtr<IEnumDwaCodecModes> modes;
            if (SUCCEEDED(m_codec->EnumCodecModes(&codec.type, modes.put())) && modes) {
                dwa_codec_mode_t mode{};
                while (modes->Next(1, &mode, &fetched) == S_OK) {
                    // snprintf cuts a long name to fit. Mode 3 named X at 8000 bps reads "3 -- X
                    // (8000 bps)".
                    char line[256];
                    std::snprintf(line, sizeof line, "%lu -- %s (%lu bps)",
                                  static_cast<unsigned long>(mode.Mode),
                                  narrowAnsi(kel::com::bstrView(mode.rateSetName)).c_str(),
                                  static_cast<unsigned long>(mode.avgBitrate));
                    codec.modes.push_back({mode.RateSet, mode.Mode, line});
                    kel::com::SysFreeString(mode.rateSetName);
                    kel::com::CoTaskMemFree(mode.fileFormats);
                }
            }
            // The size before push_back is the index this codec is about to get.
            if (current && codec.type == *current) m_codecSelection = static_cast<int>(m_codecs.size());
            m_codecs.push_back(std::move(codec));
        }
    }
    fillModes();
    m_modeSelection = -1;
    if (m_codecSelection >= 0) {
        const auto& modes = m_codecs[static_cast<size_t>(m_codecSelection)].modes;
        for (size_t j = 0; j < modes.size(); ++j) {
            // Rate set and number must both match. Without a match the selection stays -1, and
            // applying then writes the codec alone.
            if (currentMode && modes[j].rateSet == *currentMode && modes[j].number == currentNumber) {
                m_modeSelection = static_cast<int>(j);
                break;
            }
        }
    }
    m_busy = false;
    return S_OK;
}

void DwaCodecPropPage::fillModes() {
    m_modeLines.clear();
    if (m_codecSelection < 0) return;
    for (const Mode& m : m_codecs[static_cast<size_t>(m_codecSelection)].modes) m_modeLines.push_back(m.line);
}

// An index of -1 clears the selection, and others out of range are ignored. A new codec brings its
// own mode list, so the selection moves to its first mode, or to -1 if it has none.
void DwaCodecPropPage::selectCodec(int index) {
    if (index < -1 || index >= static_cast<int>(m_codecs.size())) return;
    m_codecSelection = index;
    fillModes();
    m_modeSelection = m_modeLines.empty() ? -1 : 0;
    if (!m_busy) setDirty();
}

void DwaCodecPropPage::selectMode(int index) {
    if (index < -1 || index >= static_cast<int>(m_modeLines.size())) return;
    m_modeSelection = index;
    if (!m_busy) setDirty();
}

HRESULT DwaCodecPropPage::OnApplyChanges() {
    if (!m_codec || m_codecSelection < 0) return S_OK;
    // A connected filter refuses the puts and keeps its settings.
    const Codec& codec = m_codecs[static_cast<size_t>(m_codecSelection)];
    const kel::com::Bstr codecText(widenAnsi(formatGuid(codec.type)));
    m_codec->put_Codec(codecText.get());
    if (m_modeSelection >= 0) {
        const Mode& mode = codec.modes[static_cast<size_t>(m_modeSelection)];
        const kel::com::Bstr modeText(widenAnsi(formatGuid(mode.rateSet)));
        m_codec->put_RateSet(modeText.get());
        m_codec->put_Mode(mode.number);
    }
    return S_OK;
}

}  // namespace kel::dwafilters
