#include "animengines/WexClientLock.h"

namespace kel::animengines {

std::mutex& wexClientLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace kel::animengines
