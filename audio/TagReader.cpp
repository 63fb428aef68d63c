#include "audio/TagReader.h"

#include "player/TrackTitle.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

using Foundation::EString;

namespace Audio {

namespace {

constexpr const char16_t* blanks = u" \t\n\r";
// Longer ICY titles are taken for garbage and ignored.
constexpr std::size_t kMaxTitleLength = 255;

// Calls `each` with every string of a NUL-separated list ended by an empty one.
template <typename Each> void forEachLine(const char* list, Each each) {
    for (const char* line = list; *line != '\0'; line += std::strlen(line) + 1) {
        each(line);
    }
}

// Where the value of "key=value" starts: after the first "=", or at 0.
std::size_t valueStart(const char* line) {
    const char* equals = std::strchr(line, '=');
    return equals == nullptr ? 0 : static_cast<std::size_t>(equals - line) + 1;
}

} // namespace

namespace TagRules {

int streamTypeOf(uint32_t libraryType) {
    switch (libraryType) {
    case KA_CTYPE_MP3:
        return Player::StreamTypeMp3;
    case KA_CTYPE_OGG:
        return Player::StreamTypeOgg;
    case KA_CTYPE_WMA:
        return Player::StreamTypeWma;
    case KA_CTYPE_AAC:
        return Player::StreamTypeAac;
    case KA_CTYPE_MP4:
        return Player::StreamTypeMp4;
    default:
        return Player::StreamTypeNone;
    }
}

void applyHeaders(const char* lines, Player::StreamMeta& meta) {
    forEachLine(lines, [&meta](const char* bytes) {
        // Header values carry no character set; each line is read on its own,
        // so one Latin-1 header does not decide how the others are read.
        const EString line = EString::fromUtf8OrWindows1252(bytes);
        // The value is taken from a fixed column, so a header the server
        // wrote in another case or with a prefix still counts where it is
        // found, as it always has.
        if (line.find(u"icy-url:") != EString::npos) {
            EString url = line.substr(8);
            url.trim(blanks);
            meta.setStationUrl(url);
        }
        if (line.find(u"icy-name:") != EString::npos) {
            EString name = line.substr(9);
            name.trim(blanks);
            meta.setStationTitle(name);
        }
    });
}

void applyStreamTitle(const char* metadata, Player::StreamMeta& meta) {
    constexpr std::string_view prefix = "StreamTitle='";
    const std::string_view text(metadata);
    if (!text.starts_with(prefix)) {
        return;
    }
    // The delimiters are ASCII, so they can be found in the bytes; only the
    // title itself is judged UTF-8 or not, so a StreamUrl in another
    // character set cannot change how it reads.
    const std::string_view rest = text.substr(prefix.size());
    const auto end = rest.find("';");
    if (end == std::string_view::npos) {
        return;
    }
    const EString title = EString::fromUtf8OrWindows1252(rest.substr(0, end));
    // An empty title is news too: the stream plays something without one.
    if (title.length() <= kMaxTitleLength) {
        meta.setTrackTitle(title);
    }
}

void applyOggComments(const char* comments, Player::StreamMeta& meta) {
    EString artist;
    EString title;
    forEachLine(comments, [&](const char* line) {
        EString key = EString::fromUtf8(line);
        key.toLower();
        if (key.startsWith(u"artist=")) {
            artist = EString::fromUtf8(line + 7);
        } else if (key.startsWith(u"title=")) {
            title = EString::fromUtf8(line + 6);
        }
    });
    const EString track = Player::joinArtistTitle(artist, title);
    if (!track.isEmpty()) {
        meta.setTrackTitle(track);
    }
}

void applyWmaTags(const char* tags, Player::StreamMeta& meta) {
    bool found = false;
    EString title;
    EString author;
    forEachLine(tags, [&](const char* line) {
        EString lower(line);
        lower.toLower();
        const char* value = line + valueStart(line);
        if (meta.bitrate() == 0 && lower.find(u"bitrate") != EString::npos) {
            meta.setBitrate(static_cast<int>(std::strtol(value, nullptr, 10) / 1024));
            found = true;
        }
        if (lower.startsWith(u"title")) {
            title = EString::fromUtf8(value);
            found = true;
        }
        if (lower.startsWith(u"author")) {
            author = EString::fromUtf8(value);
            found = true;
        }
    });
    if (!found) {
        return;
    }
    const EString station = Player::joinArtistTitle(author, title);
    if (!station.isEmpty()) {
        meta.setStationTitle(station);
    }
}

} // namespace TagRules

TagReader::TagReader(const AudioFunctions& functions, Player::StreamMeta& streamMeta)
    : audio(functions), meta(streamMeta) {}

void TagReader::readHeaders(uint32_t source) {
    const char* lines = audio.channelGetTags(source, KA_TAG_ICY);
    if (lines == nullptr) {
        lines = audio.channelGetTags(source, KA_TAG_HTTP);
    }
    if (lines == nullptr) {
        return; // tried again at the next refresh
    }
    headersRead = true;
    TagRules::applyHeaders(lines, meta);
}

void TagReader::refresh(uint32_t source) {
    if (!headersRead) {
        readHeaders(source);
    }
    ka_channel_info info{};
    const uint32_t libraryType = audio.channelGetInfo(source, &info) ? info.ctype : 0;
    meta.setStreamType(TagRules::streamTypeOf(libraryType));
    switch (libraryType) {
    case KA_CTYPE_OGG:
    case KA_CTYPE_OPUS:
        // Opus in Ogg carries the same comments and chains the same way.
        if (const char* tag = audio.channelGetTags(source, KA_TAG_OGG)) {
            TagRules::applyOggComments(tag, meta);
        }
        break;
    case KA_CTYPE_WMA:
        if (const char* tag = audio.channelGetTags(source, KA_TAG_WMA)) {
            TagRules::applyWmaTags(tag, meta);
        }
        break;
    case KA_CTYPE_MP4:
        // Fetched so the module keeps them current; nothing in them is shown.
        static_cast<void>(audio.channelGetTags(source, KA_TAG_MP4));
        break;
    default:
        // MP3, and AAC or anything else a station sends with ICY titles.
        if (const char* tag = audio.channelGetTags(source, KA_TAG_META)) {
            TagRules::applyStreamTitle(tag, meta);
        }
        break;
    }
}

} // namespace Audio
