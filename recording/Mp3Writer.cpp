#include "recording/Mp3Writer.h"

#include "player/StreamMeta.h"

namespace Recording {

void Mp3Writer::countLocked(const std::uint8_t* bytes, std::size_t count) {
    statistics.scan(bytes, count);
}

void Mp3Writer::setFormat(int sampleRate, int channels) {
    {
        std::lock_guard guard(lock);
        statistics.clear();
    }
    FramedWriter::setFormat(sampleRate, channels);
}

int Mp3Writer::bitrate() {
    std::lock_guard guard(lock);
    return statistics.bitrate();
}

int Mp3Writer::streamType() {
    std::lock_guard guard(lock);
    return statistics.streamType();
}

void AdtsWriter::countLocked(const std::uint8_t* bytes, std::size_t count) {
    statistics.scan(bytes, count);
}

void AdtsWriter::setFormat(int sampleRate, int channels) {
    {
        std::lock_guard guard(lock);
        statistics.clear();
    }
    FramedWriter::setFormat(sampleRate, channels);
}

int AdtsWriter::bitrate() {
    std::lock_guard guard(lock);
    return statistics.bitrate();
}

int AdtsWriter::streamType() {
    return Player::StreamTypeAac;
}

} // namespace Recording
