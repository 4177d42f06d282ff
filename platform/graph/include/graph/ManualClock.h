#pragma once
// A reference clock that only moves when told: advance() and setTime() fire every
// advise that has come due, in order of due time. For tests.

#include <map>
#include <mutex>

#include "com/ComObject.h"
#include "graph/Interfaces.h"

namespace kel::graph {

class ManualClock : public kel::com::ComObject<IReferenceClock> {
public:
    explicit ManualClock(IUnknown* outer = nullptr);

    HRESULT GetTime(REFERENCE_TIME* time) override;
    HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, kel::base::Event* event,
                       DWORD_PTR* cookie) override;
    HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, kel::base::Semaphore* semaphore,
                           DWORD_PTR* cookie) override;
    HRESULT Unadvise(DWORD_PTR cookie) override;

    void advance(REFERENCE_TIME delta);
    // Moves to time; a time before the present is ignored.
    void setTime(REFERENCE_TIME time);
    REFERENCE_TIME now() const;
    // Advises waiting to fire.
    std::size_t pendingAdvises() const;

private:
    struct Advise {
        REFERENCE_TIME due;
        REFERENCE_TIME period;  // 0: one shot
        kel::base::Event* event;
        kel::base::Semaphore* semaphore;
    };
    void fireDueLocked();

    mutable std::mutex m_mutex;
    REFERENCE_TIME m_now = 0;
    DWORD_PTR m_nextCookie = 1;
    std::map<DWORD_PTR, Advise> m_advises;
};

}  // namespace kel::graph
