// What the kernel says about an optical drive's tray, asked without waiting for a disc.
#pragma once

#include <string>

namespace quorbin::drives {

// kUnknown: not an optical drive, no information, or the drive is still reading the disc.
// kNoDevice: no such device node, or no device behind it.
enum class Tray { kDisc, kNoDisc, kUnknown, kNoDevice };

Tray ReadTray(const std::string& device_node);

}  // namespace quorbin::drives
