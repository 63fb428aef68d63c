#pragma once

#include <string>
#include <string_view>

namespace Foundation {

// Standard Base64 (RFC 4648 alphabet, "=" padding to a multiple of four).
// Used for the Basic proxy credentials, which is why the input is bytes.
[[nodiscard]] std::string base64Encode(std::string_view bytes);

} // namespace Foundation
