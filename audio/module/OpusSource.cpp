// Ogg Opus sources decoded by libopusfile, always at 48 kHz. As with Vorbis,
// each new logical stream of a chain brings its own comments.
#include "audio/module/CodecLibrary.h"
#include "audio/module/LeanSource.h"

#include <algorithm>
#include <opusfile.h>
#include <vector>

namespace KestrovaAudio {

namespace {

constexpr uint32_t kOpusRate = 48000;
// Failed reads in a row after which a stream is given up.
constexpr int kMaxFailures = 100;

struct OpusLibrary {
    KA_CODEC_FUNCTION(op_open_callbacks);
    KA_CODEC_FUNCTION(op_free);
    KA_CODEC_FUNCTION(op_read);
    KA_CODEC_FUNCTION(op_channel_count);
    KA_CODEC_FUNCTION(op_tags);
    bool loaded = false;
};

const OpusLibrary& opusLibrary() {
    static const OpusLibrary library = [] {
        OpusLibrary table;
        void* handle = openCodecLibrary("libopusfile.so.0");
        table.loaded = handle != nullptr && KA_BIND_FUNCTION(handle, table, op_open_callbacks) &&
                       KA_BIND_FUNCTION(handle, table, op_free) &&
                       KA_BIND_FUNCTION(handle, table, op_read) &&
                       KA_BIND_FUNCTION(handle, table, op_channel_count) &&
                       KA_BIND_FUNCTION(handle, table, op_tags);
        return table;
    }();
    return library;
}

TagPairs commentPairs(const OpusTags* tags) {
    TagPairs pairs;
    for (int i = 0; tags != nullptr && i < tags->comments; ++i) {
        const std::string entry(tags->user_comments[i],
                                static_cast<size_t>(std::max(tags->comment_lengths[i], 0)));
        const size_t equals = entry.find('=');
        if (equals != std::string::npos) {
            pairs.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
        }
    }
    return pairs;
}

class OpusSource final : public LeanSource {
public:
    explicit OpusSource(const SourceSetup& setup) : LeanSource(setup) {}
    ~OpusSource() override {
        close();
        if (file_ != nullptr) {
            opusLibrary().op_free(file_);
        }
    }

private:
    static int readCallback(void* self, unsigned char* buffer, int size) {
        auto* source = static_cast<OpusSource*>(self);
        return static_cast<int>(source->readRaw(buffer, static_cast<size_t>(std::max(size, 0))));
    }

    int32_t openDecoder() override;
    void decode() override;

    OggOpusFile* file_ = nullptr; // the opening thread's, then the decode thread's
    int link_ = 0;                // the logical stream last decoded; decode thread
};

int32_t OpusSource::openDecoder() {
    const OpusLibrary& library = opusLibrary();
    const OpusFileCallbacks callbacks{&OpusSource::readCallback, nullptr, nullptr, nullptr};
    int error = 0;
    file_ = library.op_open_callbacks(this, &callbacks, nullptr, 0, &error);
    if (file_ == nullptr) {
        return openFailure(KA_ERROR_FILEFORM);
    }
    const int chans = library.op_channel_count(file_, -1);
    if (chans <= 0) {
        return KA_ERROR_FILEFORM;
    }
    setFormat(kOpusRate, std::min(static_cast<uint32_t>(chans), 8u));
    ctype_ = KA_CTYPE_OPUS;
    const TagPairs comments = commentPairs(library.op_tags(file_, -1));
    tags_.setStreamTags(ctype_, {}, &comments, 0);
    return KA_OK;
}

void OpusSource::decode() {
    const OpusLibrary& library = opusLibrary();
    // 120 ms of 8 channels, the most one Opus packet holds.
    std::vector<opus_int16> block(kOpusRate / 1000 * 120 * 8);
    int failures = 0; // in a row
    while (!stopping()) {
        int link = link_;
        const int frames =
            library.op_read(file_, block.data(), static_cast<int>(block.size()), &link);
        if (frames == 0) {
            break;
        }
        if (frames < 0) {
            // A hole or a damaged packet; the stream goes on unless nothing
            // decodes any more.
            if (++failures > kMaxFailures) {
                break;
            }
            continue;
        }
        failures = 0;
        if (link != link_) {
            link_ = link;
            if (tags_.setCommentUpdate(ctype_, commentPairs(library.op_tags(file_, -1)))) {
                fireSync(KA_SYNC_OGG_CHANGE, 0);
            }
        }
        const int chans = library.op_channel_count(file_, -1);
        if (chans <= 0) {
            break;
        }
        if (!pushFrames(block.data(), static_cast<size_t>(frames), kOpusRate,
                        static_cast<uint32_t>(chans))) {
            break;
        }
    }
}

} // namespace

std::unique_ptr<StreamSource> createOpusSource(const SourceSetup& setup) {
    if (!opusLibrary().loaded) {
        return nullptr;
    }
    return std::make_unique<OpusSource>(setup);
}

} // namespace KestrovaAudio
