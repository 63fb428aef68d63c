#pragma once

#include <string>
#include <string_view>

namespace Foundation {

// The bytes as a gzip file (the form "presets.xml.gz" takes), at the best
// compression; false, with out unspecified, when zlib fails.
[[nodiscard]] bool gzipCompress(std::string_view bytes, std::string& out);

} // namespace Foundation
