/*
 * Lists the codecs of the static codec table and the packet modes of one codec as COM enumerators.
 * The two create functions copy table rows into a vector of records, and RecordEnumerator walks
 * that vector with a position of its own. Clones share the vector, which is never changed after it
 * is built. Record types supply copyTo and free, through which Next turns a record into memory the
 * caller owns.
 */
#include "DwaCodecEnumerators.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AnsiText.h"
#include "com/Bstr.h"
#include "com/ComObject.h"
#include "com/Guarded.h"
#include "com/TaskMemory.h"
#include "dwaformat/CodecTable.h"

namespace kel::dwafilters {

using namespace kel::base;

namespace {

BSTR copyText(const std::u16string& text) {
    return kel::com::SysAllocStringLen(text.data(), static_cast<kel::com::UINT>(text.size()));
}

struct CodecRecord {
    using Out = dwa_codec_t;
    GUID type;
    uint16_t version;
    std::u16string name;

    // The name is the only allocation, so a failed copy leaves nothing to free.
    bool copyTo(dwa_codec_t& out) const {
        out = {type, version, copyText(name)};
        return out.name != nullptr;
    }
    static void free(dwa_codec_t& record) {
        kel::com::SysFreeString(record.name);
        record.name = nullptr;
    }
};

struct ModeRecord {
    using Out = dwa_codec_mode_t;
    GUID mode;
    std::u16string name;
    uint32_t number;
    std::vector<GUID> formats;
    uint32_t averageBitRate;
    uint32_t maxPacketBytes;

    bool copyTo(dwa_codec_mode_t& out) const {
        // Both pointers start as null, so free can be called whatever allocation fails below.
        out = {mode,    nullptr,        number,        static_cast<int32_t>(formats.size()),
               nullptr, averageBitRate, maxPacketBytes};
        out.rateSetName = copyText(name);
        // A mode without file formats succeeds with a count of 0 and a null array; only a failed
        // allocation for a non-empty list is an error.
        if (!formats.empty()) {
            out.fileFormats = static_cast<GUID*>(kel::com::CoTaskMemAlloc(formats.size() * sizeof(GUID)));
            if (out.fileFormats != nullptr) std::copy(formats.begin(), formats.end(), out.fileFormats);
        }
        const bool ok = out.rateSetName != nullptr && (formats.empty() || out.fileFormats != nullptr);
        // Next frees only the records before the failing one, so this one has to clean up after
        // itself.
        if (!ok) free(out);
        return ok;
    }
    static void free(dwa_codec_mode_t& record) {
        kel::com::SysFreeString(record.rateSetName);
        kel::com::CoTaskMemFree(record.fileFormats);
        record.rateSetName = nullptr;
        record.fileFormats = nullptr;
    }
};

template <typename Interface, typename Record>
class RecordEnumerator final : public kel::com::ComObject<Interface> {
public:
    using Records = std::shared_ptr<const std::vector<Record>>;
    RecordEnumerator(Records records, size_t position)
        : m_records(std::move(records)), m_position(position) {}

    HRESULT Next(ULONG count, typename Record::Out* out, ULONG* fetched) override {
        if (count == 0) return E_INVALIDARG;
        // A caller asking for one record can tell from the HRESULT whether it came, so only larger
        // requests must supply fetched.
        if (out == nullptr || (count != 1 && fetched == nullptr)) return E_POINTER;
        std::lock_guard lock(m_lock);
        // m_position never exceeds the record count, so the subtraction cannot wrap. With 6
        // records and position 4, a request for 5 copies 2, moves to 6 and answers S_FALSE.
        const size_t n = std::min<size_t>(count, m_records->size() - m_position);
        for (size_t i = 0; i < n; ++i) {
            if (!(*m_records)[m_position + i].copyTo(out[i])) {
                // All or nothing: the copies already made are freed and the position stays, so the
                // same call can be repeated.
                for (size_t j = 0; j < i; ++j) Record::free(out[j]);
                if (fetched != nullptr) *fetched = 0;
                return E_OUTOFMEMORY;
            }
        }
        m_position += n;
        if (fetched != nullptr) *fetched = static_cast<ULONG>(n);
        return n < count ? S_FALSE : S_OK;
    }
    HRESULT Skip(ULONG count) override {
        if (count == 0) return E_INVALIDARG;
        std::lock_guard lock(m_lock);
        const size_t n = std::min<size_t>(count, m_records->size() - m_position);
        m_position += n;
        return n < count ? S_FALSE : S_OK;
    }
    HRESULT Reset() override {
        std::lock_guard lock(m_lock);
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(Interface** clone) override {
        if (clone == nullptr) return E_POINTER;
        *clone = nullptr;
        // The lock gives the clone a consistent starting position; afterwards the two move
        // independently.
        std::lock_guard lock(m_lock);
        return make(m_records, m_position, clone);
    }

    static HRESULT make(Records records, size_t position, Interface** out) {
        return kel::com::guarded([&]() -> HRESULT {
            auto* e = new RecordEnumerator(std::move(records), position);
            // This reference belongs to the caller, who ends it with Release.
            e->AddRef();
            *out = e;
            return S_OK;
        });
    }

private:
    // Read-only and shared with clones, so the lock below has only the position to protect.
    const Records m_records;
    std::mutex m_lock;
    size_t m_position;
};

}  // namespace

HRESULT createCodecEnumerator(IEnumDwaCodecs** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return kel::com::guarded([&]() -> HRESULT {
        auto records = std::make_shared<std::vector<CodecRecord>>();
        // A row with a null GUID ends the table; there is no separate count.
        for (const kel::dwaformat::DwaCodecEntry* e = kel::dwaformat::kCodecTable; e->codec != GUID_NULL; ++e)
            records->push_back({e->codec, e->version, widenAnsi(e->rateSetName)});
        return RecordEnumerator<IEnumDwaCodecs, CodecRecord>::make(std::move(records), 0, out);
    });
}

HRESULT createCodecModeEnumerator(const GUID& codec, IEnumDwaCodecModes** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const kel::dwaformat::DwaCodecEntry* entry = kel::dwaformat::findCodec(codec);
    // An unknown codec is an error and not an empty list, and the out pointer is already null by
    // then.
    if (entry == nullptr) return E_INVALIDARG;
    return kel::com::guarded([&]() -> HRESULT {
        auto records = std::make_shared<std::vector<ModeRecord>>();
        for (const kel::dwaformat::DwaModeEntry* m = entry->modes; m->mode != GUID_NULL; ++m) {
            const char* name = kel::dwaformat::modeName(m->mode);
            // A mode without a known name gets an empty text, because widenAnsi cannot take a null
            // pointer. The formats are copied, so the record owns its list.
            records->push_back({m->mode, widenAnsi(name ? name : ""), m->modeNumber,
                                std::vector<GUID>(m->formats, m->formats + m->formatCount), m->averageBitRate,
                                m->maxPacketBytes});
        }
        return RecordEnumerator<IEnumDwaCodecModes, ModeRecord>::make(std::move(records), 0, out);
    });
}

}  // namespace kel::dwafilters
