#include "audio/module/IcyReader.h"

#include <algorithm>

namespace KestrovaAudio {

void IcyReader::split(const uint8_t* data, size_t size, std::vector<uint8_t>& audio,
                      std::vector<std::string>& packets) {
    if (metaint_ == 0) {
        audio.insert(audio.end(), data, data + size);
        return;
    }
    size_t at = 0;
    while (at < size) {
        if (audioLeft_ > 0) {
            const size_t n = std::min(audioLeft_, size - at);
            audio.insert(audio.end(), data + at, data + at + n);
            audioLeft_ -= n;
            at += n;
        } else if (metaLeft_ == 0) {
            metaLeft_ = static_cast<size_t>(data[at++]) * 16;
            meta_.clear();
            if (metaLeft_ == 0) {
                audioLeft_ = metaint_;
            }
        } else {
            const size_t n = std::min(metaLeft_, size - at);
            meta_.append(reinterpret_cast<const char*>(data + at), n);
            metaLeft_ -= n;
            at += n;
            if (metaLeft_ == 0) {
                packets.push_back(meta_.substr(0, meta_.find('\0')));
                audioLeft_ = metaint_;
            }
        }
    }
}

} // namespace KestrovaAudio
