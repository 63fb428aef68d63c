// The ICY metadata block splitter of the MP3 path over arbitrary bodies, cut
// into blocks where the input says, as network reads deliver them. Checks
// that the blocks give what the whole body gives, that the audio bytes are
// exactly the body without its metadata blocks (a plain walk of the format
// computes them apart), and that no packet outgrows its length byte.
#include "audio/module/IcyReader.h"
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The format as stations write it, walked byte by byte.
void reference(const std::uint8_t* data, std::size_t size, std::size_t metaint,
               std::vector<std::uint8_t>& audio, std::vector<std::string>& packets) {
    std::size_t at = 0;
    while (at < size) {
        const std::size_t n = metaint == 0 || size - at < metaint ? size - at : metaint;
        audio.insert(audio.end(), data + at, data + at + n);
        at += n;
        if (metaint == 0 || at >= size) {
            return;
        }
        const std::size_t length = static_cast<std::size_t>(data[at++]) * 16;
        if (length == 0) {
            continue;
        }
        if (size - at < length) {
            return; // cut off: never complete
        }
        const std::string block(reinterpret_cast<const char*>(data + at), length);
        packets.push_back(block.substr(0, block.find('\0')));
        at += length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first byte chooses icy-metaint (0 = none; small ones reach the
    // metadata often), the second the network block size.
    const std::size_t metaint = data[0] < 8 ? data[0] : (data[0] == 255 ? 16000 : data[0] * 3u);
    const std::size_t block = 1 + data[1] % 97;
    data += 2;
    size -= 2;

    std::vector<std::uint8_t> whole;
    std::vector<std::string> wholePackets;
    KestrovaAudio::IcyReader(metaint).split(data, size, whole, wholePackets);

    KestrovaAudio::IcyReader reader(metaint);
    std::vector<std::uint8_t> pieces;
    std::vector<std::string> piecePackets;
    for (std::size_t at = 0; at < size; at += block) {
        const std::size_t n = size - at < block ? size - at : block;
        reader.split(data + at, n, pieces, piecePackets);
    }
    FUZZ_CHECK(pieces == whole);
    FUZZ_CHECK(piecePackets == wholePackets);

    std::vector<std::uint8_t> audio;
    std::vector<std::string> packets;
    reference(data, size, metaint, audio, packets);
    FUZZ_CHECK(whole == audio);
    FUZZ_CHECK(wholePackets == packets);
    for (const std::string& packet : wholePackets) {
        FUZZ_CHECK(packet.size() <= 255 * 16);
        FUZZ_CHECK(packet.find('\0') == std::string::npos);
    }
    return 0;
}
