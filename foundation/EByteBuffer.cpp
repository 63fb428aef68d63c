#include "foundation/EByteBuffer.h"

#include "foundation/AtomicFile.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <zlib.h>

namespace Foundation {

namespace {

constexpr std::uint32_t smallLimit = 102400;
constexpr std::uint32_t mediumLimit = 10u * 1024 * 1024;
constexpr std::uint32_t largeLimit = 25u * 1024 * 1024;
constexpr std::uint32_t mediumStep = 512u * 1024;
constexpr std::uint32_t largeStep = 1024u * 1024;
constexpr std::uint32_t hugeStep = 5u * 1024 * 1024;

constexpr int loadBlockSize = 32768;

// The capacity for a size that does not fit the allocation: the next multiple
// of the size class's step strictly above n, so an exact fit still leaves room.
std::uint32_t stepCapacity(std::uint32_t n) {
    std::uint64_t step = hugeStep;
    if (n <= smallLimit) {
        step = smallLimit;
    } else if (n <= mediumLimit) {
        step = mediumStep;
    } else if (n <= largeLimit) {
        step = largeStep;
    }
    const std::uint64_t capacity = (n / step + 1) * step;
    return capacity > EByteBuffer::maxSize ? EByteBuffer::maxSize
                                           : static_cast<std::uint32_t>(capacity);
}

char16_t unitAt(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? static_cast<char16_t>((p[0] << 8) | p[1])
                     : static_cast<char16_t>((p[1] << 8) | p[0]);
}

} // namespace

EByteBuffer::~EByteBuffer() {
    release();
}

EByteBuffer::EByteBuffer(EByteBuffer&& other) noexcept
    : size_(std::exchange(other.size_, 0)), capacity_(std::exchange(other.capacity_, 0)),
      data_(std::exchange(other.data_, nullptr)) {}

EByteBuffer& EByteBuffer::operator=(EByteBuffer&& other) noexcept {
    if (this != &other) {
        release();
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

void EByteBuffer::release() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

bool EByteBuffer::resize(std::size_t requested) {
    if (requested > maxSize) {
        return false;
    }
    const auto n = static_cast<std::uint32_t>(requested);
    if (n == 0) {
        release();
        return true;
    }
    if (data_ == nullptr) {
        auto* fresh = static_cast<std::uint8_t*>(std::malloc(n));
        if (fresh == nullptr) {
            return false;
        }
        data_ = fresh;
        size_ = n;
        capacity_ = n;
        return true;
    }
    // Compared in 64 bits: twice a 32-bit size may not fit 32 bits.
    if (n <= capacity_ && (n <= smallLimit || 2 * std::uint64_t{n} >= capacity_)) {
        size_ = n;
        return true;
    }
    const std::uint32_t capacity = stepCapacity(n);
    auto* moved = static_cast<std::uint8_t*>(std::realloc(data_, capacity));
    if (moved == nullptr) {
        return false;
    }
    data_ = moved;
    capacity_ = capacity;
    size_ = n;
    return true;
}

bool EByteBuffer::append(const void* bytes, std::size_t n) {
    if (n > maxSize - size_) {
        return false;
    }
    if (n == 0) {
        return true;
    }
    const std::uint32_t oldSize = size_;
    if (!resize(std::size_t{oldSize} + n)) {
        return false;
    }
    std::memcpy(data_ + oldSize, bytes, n);
    return true;
}

bool EByteBuffer::eraseFront(std::size_t n) {
    if (data_ == nullptr || n > size_) {
        return false;
    }
    std::memmove(data_, data_ + n, size_ - n);
    return resize(size_ - n);
}

bool EByteBuffer::dropBack(std::size_t n) {
    if (data_ == nullptr || n > size_) {
        return false;
    }
    return resize(size_ - n);
}

bool EByteBuffer::loadFile(const EString& path) {
    // File names are UTF-8 on this platform whatever the locale says.
    gzFile file = gzopen(path.utf8().c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    // Read into a second buffer so that a read error leaves this one intact.
    EByteBuffer loaded;
    std::uint8_t block[loadBlockSize];
    bool ok = true;
    for (;;) {
        const int got = gzread(file, block, loadBlockSize);
        if (got <= 0) {
            int error = Z_OK;
            gzerror(file, &error);
            // Z_BUF_ERROR after the last block means a cut-off compressed file.
            ok = got == 0 && error == Z_OK;
            break;
        }
        if (!loaded.append(block, static_cast<std::size_t>(got))) {
            ok = false;
            break;
        }
    }
    if (gzclose(file) != Z_OK) {
        ok = false;
    }
    if (ok) {
        *this = std::move(loaded);
    }
    return ok;
}

bool EByteBuffer::saveFile(const EString& path) const {
    return writeFileAtomically(path, data_, size_, kFileModeShared);
}

EString EByteBuffer::toText() const {
    const std::uint8_t* bytes = data_;
    const std::uint32_t n = size_;
    if (n == 0) {
        return {};
    }
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        const auto* begin = reinterpret_cast<const char*>(bytes + 3);
        return EString::fromUtf8(std::string_view(begin, strnlen(begin, n - 3)));
    }

    bool wide = false;
    bool bigEndian = false;
    std::uint32_t start = 0;
    if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        wide = true;
        start = 2;
    } else if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        wide = true;
        bigEndian = true;
        start = 2;
    } else {
        // Zero bytes anywhere but in the last place (the caller's terminator)
        // mean 16-bit text. Without an order mark the byte order follows the
        // side of the pairs that holds more zeros: ASCII in little-endian
        // units has its zero in the second byte.
        std::uint32_t zerosFirst = 0;
        std::uint32_t zerosSecond = 0;
        for (std::uint32_t i = 0; i + 1 < n; i += 2) {
            zerosFirst += bytes[i] == 0 ? 1 : 0;
            zerosSecond += bytes[i + 1] == 0 ? 1 : 0;
        }
        const bool zeroBeforeEnd =
            zerosFirst + zerosSecond > (bytes[n - 1] == 0 && n % 2 == 0 ? 1u : 0u);
        if (zeroBeforeEnd) {
            wide = true;
            bigEndian = zerosFirst > zerosSecond;
        }
    }

    if (!wide) {
        // The narrow construction reads up to a terminator, which the caller
        // may or may not have appended.
        const auto* begin = reinterpret_cast<const char*>(bytes);
        const std::string narrow(begin, strnlen(begin, n));
        return EString(narrow.c_str());
    }

    std::u16string text;
    text.reserve((n - start) / 2);
    for (std::uint32_t i = start; i + 1 < n; i += 2) {
        const char16_t unit = unitAt(bytes + i, bigEndian);
        if (unit == 0) {
            break;
        }
        text.push_back(unit);
    }
    return EString(std::move(text));
}

} // namespace Foundation
