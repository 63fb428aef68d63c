#include "foundation/ECriticalSection.h"

namespace Foundation {

void ECriticalSection::enter() {
    mutex_.lock();
}

bool ECriticalSection::tryEnter() {
    return mutex_.try_lock();
}

void ECriticalSection::leave() {
    mutex_.unlock();
}

} // namespace Foundation
