#pragma once

#include "foundation/EString.h"
#include "player/StreamMeta.h"
#include "settings/SharedSettings.h"

#include <cstdint>
#include <functional>

namespace Recording {

// Builds the paths of recording files from the user's pattern inside the
// recording folder. The pattern names the station and the track through
// placeholders ("%station%" or "%title%", "%songname%" or "%track%", "%unix%",
// "%time%", "%date%"); "\\" and "/" in it create sub-folders. Station names
// and titles come from the stream and are made safe first, so they can never
// add a folder level nor lead out of the recording folder.
//
// No lock: the recorder serialises every call.
class FileNamer {
public:
    // Station name and track come from `meta`. The time and date formats are
    // read from `settings` under its lock each time a path is built.
    FileNamer(const Player::StreamMeta& meta, const SharedSettings& settings);

    // The recording folder, kept with "/" between folders and exactly one
    // "/" at the end; an empty text names the current folder ("./").
    void setBaseFolder(const Foundation::EString& folder);
    void setPattern(const Foundation::EString& pattern) { pattern_ = pattern; }
    void setExtension(const Foundation::EString& extension) { extension_ = extension; }
    [[nodiscard]] const Foundation::EString& baseFolder() const { return baseFolder_; }
    [[nodiscard]] const Foundation::EString& pattern() const { return pattern_; }

    // The pattern with the station and track placeholders filled in; the
    // recorder compares it with the last one to notice a new track.
    [[nodiscard]] Foundation::EString trackName() const;
    // The same for a track whose title is known apart from the stream facts
    // (an Ogg stream's own comments).
    [[nodiscard]] Foundation::EString trackName(const Foundation::EString& trackTitle) const;
    // The next file's name as planned from the stream's data and the clock,
    // before looking at the disk.
    struct PlannedName {
        Foundation::EString baseFolder;
        Foundation::EString name;
        Foundation::EString extension;
    };
    [[nodiscard]] PlannedName plannedName() const;
    [[nodiscard]] PlannedName plannedName(const Foundation::EString& trackTitle) const;
    // The path for a planned name: base folder, name, extension, with " [n]"
    // before the extension while a file or folder of that name exists, or a
    // recording of that name is still being written.
    // Looks at the disk, so the recorder calls it where it writes.
    [[nodiscard]] static Foundation::EString uniquePath(const PlannedName& planned);
    [[nodiscard]] Foundation::EString fullPath() const { return uniquePath(plannedName()); }

    // At most kSafeLength characters, with control characters and
    // " * / : < > ? \ | replaced by "_"; a text made only of dots becomes
    // underscores, so that it never names the current or the parent folder.
    [[nodiscard]] static Foundation::EString makeSafe(const Foundation::EString& text);
    // Creates the folder that will hold `filePath`, with every missing parent.
    // A relative folder whose first component is missing is not created.
    [[nodiscard]] static bool createFolders(const Foundation::EString& filePath);

    // Seconds since 1970 for the time placeholders; tests fix it.
    void setClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }

    static constexpr std::size_t kSafeLength = 259;
    // Longest name (pattern result) plus base folder, before the extension.
    static constexpr std::size_t kMaxPathLength = 254;

private:
    [[nodiscard]] Foundation::EString withTimes(const Foundation::EString& name) const;
    [[nodiscard]] Foundation::EString readFormat(const char16_t* key) const;

    const Player::StreamMeta& meta;
    const SharedSettings settings;
    std::function<std::int64_t()> clock_;
    Foundation::EString baseFolder_;
    Foundation::EString pattern_ = u"%title%\\%track%";
    Foundation::EString extension_;
};

} // namespace Recording
