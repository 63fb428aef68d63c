#pragma once

#include <chrono>
#include <string>

// A recording folder on a slow or stalled disk, for tests: every write() to a
// file under the chosen folder waits first. Built into a test program it is
// steered through these calls; preloaded into kestrova-cli
// (libkestrova_slowdisk.so) it reads KESTROVA_SLOW_DISK_FOLDER and
// KESTROVA_SLOW_DISK_DELAY_MS at start. Writes elsewhere pass untouched.
namespace SlowDiskShim {

// Writes under `folder` (an absolute path) take `delay` longer; an empty
// folder turns the shim off.
void slowDown(const std::string& folder, std::chrono::milliseconds delay);
// Writes under the folder block until release (a stalled device).
void hold();
void release();
// Writes under the folder that have begun since the last slowDown.
[[nodiscard]] int writesBegun();

} // namespace SlowDiskShim
