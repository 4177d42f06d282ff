/*
 * Gives all callers one shared lock object, constructed at first use.
 */
#include "animengines/WexClientLock.h"

namespace kel::animengines {

WexClientMutex& wexClientLock() {
    static WexClientMutex lock;
    return lock;
}

}  // namespace kel::animengines
