/*
 * Marks the process not dumpable through prctl, except in builds with the address or thread
 * sanitizer.
 */
#include "common/secrets.h"

#include <sys/prctl.h>

namespace tpx {

void holdingSecrets() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return;
#endif
#endif
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace tpx
