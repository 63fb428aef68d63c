// Feeds arbitrary bytes through the Ogg page splitter, once whole and once
// in blocks as a network reader delivers them, and through the Ogg writer
// with files opened and closed where the input says. Checks that every group
// starts at a page, that groups tile the consumed bytes without gaps, that
// splitting in blocks gives the same groups as splitting at once, and that
// the writer's buffers stay within what it was given.
#include "fuzz/FuzzCheck.h"
#include "recording/OggPageSplitter.h"
#include "recording/OggWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Group {
    std::string bytes;
    int type;
    bool operator==(const Group& other) const { return type == other.type && bytes == other.bytes; }
};

// Splits `bytes` and checks the result's shape; returns the groups.
std::size_t split(const std::uint8_t* bytes, std::size_t size, std::vector<Group>& groups) {
    std::size_t expectedStart = Recording::findOggPage(bytes, size, 0);
    const std::size_t consumed =
        Recording::splitOggPageGroups(bytes, size, [&](const Recording::OggPageGroup& group) {
            const auto start = static_cast<std::size_t>(group.bytes - bytes);
            FUZZ_CHECK(start == expectedStart);
            FUZZ_CHECK(group.length >= Recording::kOggHeaderSize);
            FUZZ_CHECK(start + group.length < size);
            FUZZ_CHECK(std::memcmp(group.bytes, "OggS\0", 5) == 0);
            FUZZ_CHECK(group.headerType == group.bytes[5]);
            groups.push_back({std::string(reinterpret_cast<const char*>(group.bytes), group.length),
                              group.headerType});
            expectedStart = start + group.length;
        });
    FUZZ_CHECK(consumed <= size);
    if (expectedStart != Recording::kOggNotFound) {
        FUZZ_CHECK(consumed == expectedStart);
    } else {
        FUZZ_CHECK(consumed + 4 >= size);
    }
    return consumed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t block = 1 + data[0] % 200;
    const std::uint8_t plan = data[1];
    data += 2;
    size -= 2;

    std::vector<Group> atOnce;
    split(data, size, atOnce);

    std::vector<Group> inBlocks;
    std::string pending;
    for (std::size_t at = 0; at < size; at += block) {
        const std::size_t n = size - at < block ? size - at : block;
        pending.append(reinterpret_cast<const char*>(data + at), n);
        const std::size_t consumed =
            split(reinterpret_cast<const std::uint8_t*>(pending.data()), pending.size(), inBlocks);
        pending.erase(0, consumed);
    }
    FUZZ_CHECK(inBlocks == atOnce);

    // The writer, writing to the null device so that file paths are taken.
    Recording::OggWriter writer;
    writer.setMaxBuffer((plan & 1) != 0 ? 524288u : 0);
    writer.setFormat(44100, 2);
    std::size_t given = 0;
    int step = 0;
    for (std::size_t at = 0; at < size; at += block, ++step) {
        const std::size_t n = size - at < block ? size - at : block;
        writer.writeRaw(data + at, static_cast<int>(n));
        given += n;
        FUZZ_CHECK(writer.bufferedPageBytes() + writer.headerBytes() <= given);
        switch (((plan >> 1) + step) & 7) {
        case 0:
            FUZZ_CHECK(writer.openFile(u"/dev/null") || writer.isFileOpen() == false);
            break;
        case 3:
            writer.closeFile();
            break;
        case 5:
            writer.trackChanged();
            break;
        default:
            break;
        }
        FUZZ_CHECK(writer.takeWriteError().isEmpty());
        FUZZ_CHECK(writer.bitrate() >= 0);
    }
    writer.finish();
    FUZZ_CHECK(writer.bufferedPageBytes() == 0);
    FUZZ_CHECK(!writer.isFileOpen());
    return 0;
}
