#pragma once
// The test object: a counter, a dual interface and an event source. Built into the
// test server and into the tests themselves.

#include <atomic>
#include <mutex>

#include "TestInterfaces.h"
#include "com/Bstr.h"
#include "com/ComObject.h"
#include "com/ConnectionPointContainerImpl.h"
#include "com/DispatchImpl.h"

namespace kel::com::testing {

class Greeter : public ComObject<ICounter, DispatchImpl<IGreeter>, ConnectionPointContainerImpl> {
public:
    explicit Greeter(IUnknown* outer);

    HRESULT increment(LONG step) override;
    HRESULT value(LONG* value) override;

    HRESULT get_Name(BSTR* name) override;
    HRESULT put_Name(BSTR name) override;
    HRESULT get_Level(BYTE* level) override;
    HRESULT put_Level(BYTE level) override;
    HRESULT Scale(DOUBLE factor, LONG value, LONG* result) override;
    HRESULT Announce() override;
    HRESULT Refuse() override;

protected:
    const DispatchTable& dispatchTable() const override;

private:
    std::atomic<LONG> m_count{0};
    std::mutex m_mutex;
    Bstr m_name;
    BYTE m_level = 0;
    ConnectionPoint& m_events;
};

}  // namespace kel::com::testing
