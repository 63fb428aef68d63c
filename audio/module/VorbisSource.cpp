// Ogg Vorbis sources decoded by libvorbisfile, chained streams included:
// each new logical stream brings its own comments (the Ogg change sync) and
// may bring another format, which is converted to the first one.
#include "audio/module/CodecLibrary.h"
#include "audio/module/LeanSource.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <algorithm>
#include <array>
#include <vorbis/vorbisfile.h>

namespace KestrovaAudio {

namespace {

// Failed reads in a row after which a stream is given up.
constexpr int kMaxFailures = 100;

struct VorbisLibrary {
    KA_CODEC_FUNCTION(ov_open_callbacks);
    KA_CODEC_FUNCTION(ov_clear);
    KA_CODEC_FUNCTION(ov_read);
    KA_CODEC_FUNCTION(ov_info);
    KA_CODEC_FUNCTION(ov_comment);
    bool loaded = false;
};

const VorbisLibrary& vorbisLibrary() {
    static const VorbisLibrary library = [] {
        VorbisLibrary table;
        void* handle = openCodecLibrary("libvorbisfile.so.3");
        table.loaded =
            handle != nullptr && KA_BIND_FUNCTION(handle, table, ov_open_callbacks) &&
            KA_BIND_FUNCTION(handle, table, ov_clear) && KA_BIND_FUNCTION(handle, table, ov_read) &&
            KA_BIND_FUNCTION(handle, table, ov_info) && KA_BIND_FUNCTION(handle, table, ov_comment);
        return table;
    }();
    return library;
}

// The comments of a logical stream as key/value pairs ("KEY=value").
TagPairs commentPairs(const vorbis_comment* comment) {
    TagPairs pairs;
    for (int i = 0; comment != nullptr && i < comment->comments; ++i) {
        const std::string entry(comment->user_comments[i],
                                static_cast<size_t>(std::max(comment->comment_lengths[i], 0)));
        const size_t equals = entry.find('=');
        if (equals != std::string::npos) {
            pairs.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
        }
    }
    return pairs;
}

class VorbisSource final : public LeanSource {
public:
    explicit VorbisSource(const SourceSetup& setup) : LeanSource(setup) {}
    ~VorbisSource() override {
        close();
        if (opened_) {
            vorbisLibrary().ov_clear(&file_);
        }
    }

private:
    static size_t readCallback(void* buffer, size_t size, size_t count, void* self) {
        if (size == 0) {
            return 0;
        }
        auto* source = static_cast<VorbisSource*>(self);
        return source->readRaw(static_cast<uint8_t*>(buffer), size * count) / size;
    }

    int32_t openDecoder() override;
    void decode() override;

    OggVorbis_File file_{}; // the opening thread's, then the decode thread's
    bool opened_ = false;
    int link_ = 0; // the logical stream last decoded; decode thread
};

int32_t VorbisSource::openDecoder() {
    const VorbisLibrary& library = vorbisLibrary();
    const ov_callbacks callbacks{&VorbisSource::readCallback, nullptr, nullptr, nullptr};
    if (library.ov_open_callbacks(this, &file_, nullptr, 0, callbacks) != 0) {
        return openFailure(KA_ERROR_FILEFORM);
    }
    opened_ = true;
    const vorbis_info* info = library.ov_info(&file_, -1);
    if (info == nullptr || info->rate <= 0 || info->channels <= 0) {
        return KA_ERROR_FILEFORM;
    }
    setFormat(static_cast<uint32_t>(info->rate),
              std::min(static_cast<uint32_t>(info->channels), 8u));
    ctype_ = KA_CTYPE_OGG;
    if (bitrate_ == 0 && info->bitrate_nominal > 0) {
        bitrate_ = static_cast<uint32_t>(info->bitrate_nominal / 1000);
    }
    if (isFile() && info->bitrate_nominal > 0) {
        // As FFmpeg estimates the duration of a file it cannot seek in: from
        // its size and the nominal bit rate.
        const uint64_t bytesPerSecond = static_cast<uint64_t>(rate_) * chans_ * 2;
        lengthBytes_ = static_cast<uint64_t>(fileSize()) * 8 * bytesPerSecond /
                       static_cast<uint64_t>(info->bitrate_nominal);
        lengthBytes_ -= lengthBytes_ % (static_cast<uint64_t>(chans_) * 2);
    }
    const TagPairs comments = commentPairs(library.ov_comment(&file_, -1));
    tags_.setStreamTags(ctype_, {}, &comments, info->bitrate_nominal);
    return KA_OK;
}

void VorbisSource::decode() {
    const VorbisLibrary& library = vorbisLibrary();
    std::array<char, 16384> block{};
    int failures = 0; // in a row
    while (!stopping()) {
        int link = link_;
        const long got =
            library.ov_read(&file_, block.data(), static_cast<int>(block.size()), 0, 2, 1, &link);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            // A hole or a damaged packet; the stream goes on unless nothing
            // decodes any more.
            if (++failures > kMaxFailures) {
                break;
            }
            continue;
        }
        failures = 0;
        const vorbis_info* info = library.ov_info(&file_, -1);
        if (info == nullptr || info->channels <= 0) {
            break;
        }
        if (link != link_) {
            // A new logical stream: its comments replace the last ones.
            link_ = link;
            if (tags_.setCommentUpdate(ctype_, commentPairs(library.ov_comment(&file_, -1)))) {
                fireSync(KA_SYNC_OGG_CHANGE, 0);
            }
        }
        const auto chans = static_cast<uint32_t>(info->channels);
        const size_t frames = static_cast<size_t>(got) / (2 * chans);
        if (!pushFrames(reinterpret_cast<const int16_t*>(block.data()), frames,
                        static_cast<uint32_t>(info->rate), chans)) {
            break;
        }
    }
}

} // namespace

std::unique_ptr<StreamSource> createVorbisSource(const SourceSetup& setup) {
    if (!vorbisLibrary().loaded) {
        return nullptr;
    }
    return std::make_unique<VorbisSource>(setup);
}

} // namespace KestrovaAudio
