#include "base/CriticalSection.h"

#include "base/Event.h"

namespace kel::base {

CriticalSection::~CriticalSection() {
    delete m_released.load(std::memory_order_acquire);
}

Event& CriticalSection::releaseEvent() {
    Event* event = m_released.load(std::memory_order_acquire);
    if (event != nullptr) return *event;
    auto* made = new Event(ResetMode::Auto);
    if (m_released.compare_exchange_strong(event, made, std::memory_order_acq_rel)) return *made;
    delete made;  // another waiter made it first
    return *event;
}

void CriticalSection::signalRelease() {
    // A waiter counts itself in after making the event, so it exists here.
    if (Event* event = m_released.load(std::memory_order_acquire)) event->set();
}

}  // namespace kel::base
