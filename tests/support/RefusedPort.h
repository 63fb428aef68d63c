#pragma once

#include <cstdint>
#include <string>

namespace TestSupport {

// A 127.0.0.1 port nothing listens on (it was free a moment ago), so that
// connecting to it is refused; 0 when no port could be had.
[[nodiscard]] std::uint16_t refusedPort();
// "http://127.0.0.1:<refusedPort>".
[[nodiscard]] std::string refusedAddress();

} // namespace TestSupport
