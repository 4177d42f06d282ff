#pragma once
// The graph's COM enumerators (filters, pins, media types) over one source each. Next hands
// out up to count items (each with a reference, or a copy the caller deletes) and says S_FALSE
// when fewer were left; Skip passes over items the same way; Reset starts again; Clone copies
// the position. A source whose list can change has a version: an enumerator made before a
// change answers VFW_E_ENUM_OUT_OF_SYNC from Next and Skip until Reset.
//
// A Source is copyable and has:
//   using Item = ...;                         the pointer type handed out
//   guard() const                             an object held for each call (a lock, or nothing)
//   int version() const                       of the list
//   bool fetch(ULONG position, Item& item)    the item at position, false past the end
//   bool has(ULONG position)                  whether there is one

#include <utility>

#include "com/ComObject.h"
#include "com/Guarded.h"
#include "graph/Interfaces.h"

namespace kel::graph {

template <typename Interface, typename Source>
class Enumerator final : public kel::com::ComObject<Interface> {
public:
    using Item = typename Source::Item;

    // A new enumerator at the start of the list.
    static HRESULT create(Source source, Interface** out) {
        if (out == nullptr) return kel::base::E_POINTER;
        *out = nullptr;
        return kel::com::guarded([&] {
            const int version = source.version();
            auto* created = new Enumerator(std::move(source), 0, version);
            created->NonDelegatingQueryInterface(Interface::kIid, reinterpret_cast<void**>(out));
        });
    }

    HRESULT Next(ULONG count, Item* items, ULONG* fetched) override {
        if (items == nullptr) return kel::base::E_POINTER;
        if (fetched == nullptr && count > 1) return kel::base::E_INVALIDARG;
        [[maybe_unused]] const auto guard = m_source.guard();
        if (m_version != m_source.version()) return kel::graph::VFW_E_ENUM_OUT_OF_SYNC;
        ULONG got = 0;
        while (got < count && m_source.fetch(m_position, items[got])) {
            ++m_position;
            ++got;
        }
        if (fetched != nullptr) *fetched = got;
        return got == count ? kel::base::S_OK : kel::base::S_FALSE;
    }

    HRESULT Skip(ULONG count) override {
        [[maybe_unused]] const auto guard = m_source.guard();
        if (m_version != m_source.version()) return kel::graph::VFW_E_ENUM_OUT_OF_SYNC;
        for (; count > 0; --count, ++m_position)
            if (!m_source.has(m_position)) return kel::base::S_FALSE;
        return kel::base::S_OK;
    }

    HRESULT Reset() override {
        [[maybe_unused]] const auto guard = m_source.guard();
        m_position = 0;
        m_version = m_source.version();
        return kel::base::S_OK;
    }

    HRESULT Clone(Interface** clone) override {
        if (clone == nullptr) return kel::base::E_POINTER;
        *clone = nullptr;
        return kel::com::guarded([&] {
            auto* copy = new Enumerator(m_source, m_position, m_version);
            copy->NonDelegatingQueryInterface(Interface::kIid, reinterpret_cast<void**>(clone));
        });
    }

private:
    Enumerator(Source source, ULONG position, int version)
        : m_source(std::move(source)), m_position(position), m_version(version) {}

    Source m_source;
    ULONG m_position;
    int m_version;
};

// The guard of a source that needs no lock.
struct NoGuard {};

}  // namespace kel::graph
