#pragma once
// The reference clock of the machine: CLOCK_MONOTONIC in 100 ns units. A thread of its
// own fires the advises when they come due; one already due fires at once.

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "com/ComObject.h"
#include "graph/Interfaces.h"

namespace kel::graph {

class SystemClock : public kel::com::ComObject<IReferenceClock> {
public:
    explicit SystemClock(IUnknown* outer = nullptr);
    ~SystemClock() override;

    HRESULT GetTime(REFERENCE_TIME* time) override;
    HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, kel::base::Event* event,
                       DWORD_PTR* cookie) override;
    HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, kel::base::Semaphore* semaphore,
                           DWORD_PTR* cookie) override;
    HRESULT Unadvise(DWORD_PTR cookie) override;

    static REFERENCE_TIME now();

private:
    struct Advise {
        REFERENCE_TIME due;
        REFERENCE_TIME period;
        kel::base::Event* event;
        kel::base::Semaphore* semaphore;
    };
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<DWORD_PTR, Advise> m_advises;
    DWORD_PTR m_nextCookie = 1;
    bool m_exit = false;
    std::thread m_thread;
};

}  // namespace kel::graph
