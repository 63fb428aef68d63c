#pragma once

#include "foundation/EString.h"

#include <cstddef>
#include <string_view>

namespace Foundation {

// File modes for writeFileAtomically.
inline constexpr unsigned kFileModePrivate = 0600; // may hold credentials
inline constexpr unsigned kFileModeShared = 0644;

// Replaces the file at path with bytes so that a reader, a crash or a power
// cut sees either the old file or the complete new one: the bytes go to a
// fresh temporary file in the same folder (created exclusively, mode exactly
// as given, umask aside), which is flushed to disk and then renamed over the
// target; the folder is flushed last. When the target is a symbolic link the
// file it points to is replaced and the link kept. Temporary files of the
// same target that a killed writer left over an hour ago are removed after a
// successful write.
//
// Returns false when the new content could not be put in place (no folder,
// disk full, no permission, target is a folder): the temporary file is then
// removed and the old target is left as it was. A failure to flush the folder
// after the rename is not reported, as the new content is already in place.
// The path is UTF-8 on this platform.
[[nodiscard]] bool writeFileAtomically(const EString& path, std::string_view bytes,
                                       unsigned mode = kFileModeShared);
// The same for a raw buffer (size bytes at data).
[[nodiscard]] bool writeFileAtomically(const EString& path, const void* data, std::size_t size,
                                       unsigned mode = kFileModeShared);

} // namespace Foundation
