#pragma once
// Objects a thread can wait on (Event, Semaphore) and the wait on several at once.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>

namespace kel::base {

namespace detail {
class WaitState;
}

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

enum class WaitStatus { Signalled, TimedOut, Failed };

struct WaitResult {
    WaitStatus status;
    std::size_t index;  // the object that was signalled; 0 otherwise
};

class Waitable {
public:
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;
    // Waits that are still blocked on this object end with WaitStatus::Failed.
    virtual ~Waitable();

protected:
    explicit Waitable(std::shared_ptr<detail::WaitState> state);
    detail::WaitState& state() const { return *m_state; }

private:
    friend WaitResult waitForAny(std::span<Waitable* const> objects, std::uint32_t timeoutMs);
    std::shared_ptr<detail::WaitState> m_state;
};

// Waits until one of the objects is signalled and reports the first signalled one in
// list order. Only that object's signal is consumed (an auto-reset event is reset, a
// semaphore count taken); manual-reset events stay set. TimedOut after timeoutMs
// (kInfinite waits for ever, 0 only tests). Failed for an empty list, a null entry or
// an object destroyed during the wait.
WaitResult waitForAny(std::span<Waitable* const> objects, std::uint32_t timeoutMs);
WaitResult waitForAny(std::initializer_list<Waitable*> objects, std::uint32_t timeoutMs);

}  // namespace kel::base
