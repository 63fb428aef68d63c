#pragma once

#include "foundation/EString.h"

#include <cstddef>
#include <cstdint>

namespace Foundation {

// A growable block of bytes: HTTP responses, downloaded files, the presets
// file as read through the gzip reader.
//
// Sizes are unsigned 32-bit. Operations take std::size_t so that a caller's
// larger or negative-turned-huge value is refused instead of silently wrapped:
// every operation that would leave the 32-bit range, or erase more than the
// buffer holds, returns false and leaves the buffer as it was.
//
// The allocation grows in steps (see resize) so that a download read in small
// chunks reallocates rarely. A buffer has no lock and belongs to one thread.
class EByteBuffer {
public:
    static constexpr std::uint32_t maxSize = UINT32_MAX;

    EByteBuffer() = default;
    ~EByteBuffer();
    EByteBuffer(const EByteBuffer&) = delete;
    EByteBuffer& operator=(const EByteBuffer&) = delete;
    EByteBuffer(EByteBuffer&& other) noexcept;
    EByteBuffer& operator=(EByteBuffer&& other) noexcept;

    // Sets the size to n. The allocation follows these rules:
    //  - n = 0 frees it;
    //  - an empty allocation becomes exactly n bytes;
    //  - a size within the allocation keeps it, unless n is above 102400 and
    //    below half of the capacity, which shrinks it to the step of n;
    //  - otherwise it grows to the step of n: the next multiple above n of
    //    102400 (n <= 102400), 512 KiB (n <= 10 MiB), 1 MiB (n <= 25 MiB) or
    //    5 MiB (larger), capped at maxSize.
    // Bytes past the old size are uninitialised. False, with the buffer
    // unchanged, when n exceeds maxSize or memory cannot be had.
    [[nodiscard]] bool resize(std::size_t n);

    // Appends n bytes; false (unchanged) when the result would exceed maxSize
    // or memory cannot be had.
    [[nodiscard]] bool append(const void* bytes, std::size_t n);

    // Removes the first n bytes. False (unchanged) when nothing is allocated
    // or n exceeds the size.
    bool eraseFront(std::size_t n);

    // Removes the last n bytes. False (unchanged) when nothing is allocated
    // or n exceeds the size.
    bool dropBack(std::size_t n);

    [[nodiscard]] std::uint32_t getSize() const { return size_; }
    [[nodiscard]] std::uint32_t getCapacity() const { return capacity_; }
    [[nodiscard]] const std::uint8_t* getData() const { return data_; }
    [[nodiscard]] std::uint8_t* getData() { return data_; }

    // Reads a whole file through the zlib gzip reader, so a gzip-compressed
    // file arrives decompressed and any other file unchanged. False, with the
    // buffer as it was, when the file cannot be opened or read (including a
    // damaged or cut-off compressed file).
    [[nodiscard]] bool loadFile(const EString& path);

    // Writes the bytes to the file through a temporary file and a rename, so
    // a failed save leaves an existing file as it was. Mode 0644.
    [[nodiscard]] bool saveFile(const EString& path) const;

    // The bytes as text. 16-bit text when they start with a UTF-16 byte-order
    // mark or contain a zero byte before a final terminator; the order mark,
    // or else the side of the byte pairs that holds the zeros, decides the
    // byte order, and the order mark is not part of the text. A UTF-8 order
    // mark makes the rest UTF-8. Anything else is narrow text in the system
    // character set. The text ends at the first zero character, so a zero
    // byte appended by the caller is harmless but not needed.
    //
    // A 16-bit text without an order mark is recognised by its zero bytes, so
    // one that holds no character below U+0100 at all is read as narrow text.
    [[nodiscard]] EString toText() const;

private:
    // Frees the allocation; size and capacity become 0.
    void release();

    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
    std::uint8_t* data_ = nullptr;
};

} // namespace Foundation
