// What a process does once it holds a password.
#pragma once

namespace tpx {

// Keeps the process's memory, and with it the password, out of core dumps and away from
// other processes of the same user (ptrace, /proc/PID/mem): the process is marked not
// dumpable. Idempotent. Builds with a sanitizer keep it dumpable: the leak checker reads
// the process's threads the way a debugger does.
void holdingSecrets();

}  // namespace tpx
