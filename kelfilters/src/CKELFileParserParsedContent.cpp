// A model handed to the parser by a caller that parsed the same bytes already.

#include <algorithm>

#include "CKELFileParser.h"
#include "base/CriticalSection.h"

namespace kel::filters {

using namespace kel::base;
using kel::model::KelFile;

// Takes ownership of the model and copies the bytes, which later serve as the key that decides
// whether the model may be used.
HRESULT CKELFileParser::setParsedContent(std::unique_ptr<KelFile> file, std::span<const std::uint8_t> bytes,
                                         bool timesSet) {
    if (!file) return E_POINTER;
    ScopedLock lock(m_filterLock);
    try {
        m_handedBytes.assign(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        // An older model must not outlive the bytes it was matched with, so both are dropped.
        m_handedFile.reset();
        m_handedBytes.clear();
        return E_OUTOFMEMORY;
    }
    m_handedFile = std::move(file);
    m_handedTimesSet = timesSet;
    return S_OK;
}

// Works once per handed model: a mismatch discards it too. The caller must hold the filter lock.
std::unique_ptr<KelFile> CKELFileParser::takeParsedContent(std::span<const std::uint8_t> bytes,
                                                           bool& timesSet) {
    std::unique_ptr<KelFile> file = std::move(m_handedFile);
    timesSet = file && m_handedTimesSet;
    m_handedTimesSet = false;
    // Both length and content count: three bytes never match four, even when the first three
    // agree.
    const bool same =
        file && std::equal(bytes.begin(), bytes.end(), m_handedBytes.begin(), m_handedBytes.end());
    m_handedBytes.clear();
    m_handedBytes.shrink_to_fit();
    if (!same) {
        file.reset();
        timesSet = false;
    }
    return file;
}

}  // namespace kel::filters
