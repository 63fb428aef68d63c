// The ICY metadata block splitter of a station's body, apart from the
// network so that tests and the fuzzer reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KestrovaAudio {

// Splits the body of an ICY stream into audio bytes and metadata blocks:
// after every `metaint` audio bytes comes a length byte (in units of 16)
// and that much metadata, NUL-padded. One thread (the network thread).
class IcyReader {
public:
    explicit IcyReader(size_t metaint) : metaint_(metaint), audioLeft_(metaint) {}

    // Appends the audio bytes of a block to audio; completed metadata
    // blocks (without their padding) go to packets.
    void split(const uint8_t* data, size_t size, std::vector<uint8_t>& audio,
               std::vector<std::string>& packets);

private:
    const size_t metaint_;
    size_t audioLeft_;
    size_t metaLeft_ = 0;
    std::string meta_;
};

} // namespace KestrovaAudio
