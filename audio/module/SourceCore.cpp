// The parts every network source shares.
#include "audio/module/SourceCore.h"

#include "audio/module/IcyReader.h"
#include "audio/module/StreamHead.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace KestrovaAudio {

namespace {

// Decoded audio needed before the first sample is handed out: small, so that
// the first sound comes quickly; the rest of the network buffer fills while
// it plays. After a stall the whole network buffer length is waited for, so
// that a struggling connection does not stutter.
constexpr uint32_t kStartMs = 200;

// A full buffer lets the decoder sleep until this much has played, instead of
// waking it for every device pull.
constexpr uint32_t kRefillMs = 250;

// The longest a decoder with a well-filled buffer waits for a batch of raw
// bytes before it decodes what has come.
constexpr int kBatchWaitMs = 250;

} // namespace

void PcmRing::reset(size_t capacity) {
    data_.assign(capacity, 0);
    head_ = 0;
    size_ = 0;
}

void PcmRing::write(const uint8_t* data, size_t n) {
    size_t tail = (head_ + size_) % data_.size();
    size_ += n;
    while (n > 0) {
        const size_t run = std::min(n, data_.size() - tail);
        std::memcpy(data_.data() + tail, data, run);
        data += run;
        n -= run;
        tail = 0;
    }
}

void PcmRing::read(uint8_t* out, size_t n) {
    size_ -= n;
    while (n > 0) {
        const size_t run = std::min(n, data_.size() - head_);
        std::memcpy(out, data_.data() + head_, run);
        out += run;
        n -= run;
        head_ = (head_ + run) % data_.size();
    }
    if (size_ == 0) {
        head_ = 0;
    }
}

bool ByteQueue::push(const uint8_t* data, size_t size) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || bytes_.size() - read_ < limit_; });
    if (stopped_) {
        return false;
    }
    if (read_ > 0 && read_ >= bytes_.size() / 2) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(read_));
        read_ = 0;
    }
    bytes_.insert(bytes_.end(), data, data + size);
    if (bytes_.size() - read_ >= wanted_) {
        changed_.notify_all();
    }
    return true;
}

void ByteQueue::end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

void ByteQueue::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

int ByteQueue::pop(uint8_t* buffer, size_t size, std::chrono::milliseconds wait, size_t minimum) {
    std::unique_lock lock(mutex_);
    wanted_ = std::max<size_t>(minimum, 1);
    changed_.wait_for(lock, wait,
                      [this] { return stopped_ || ended_ || bytes_.size() - read_ >= wanted_; });
    wanted_ = 1;
    const size_t available = bytes_.size() - read_;
    if (available == 0 || stopped_) {
        return ended_ || stopped_ ? -1 : 0;
    }
    const size_t n = std::min(available, size);
    std::memcpy(buffer, bytes_.data() + read_, n);
    read_ += n;
    changed_.notify_all();
    return static_cast<int>(n);
}

StreamSource::StreamSource(SourceSetup setup)
    : config_(std::move(setup.config)), flags_(setup.flags), download_(setup.download),
      downloadUser_(setup.downloadUser), events_(setup.events) {}

int StreamSource::popRaw(ByteQueue& raw, uint8_t* buffer, size_t size) {
    size_t batch = 1;
    if (bitrate_ > 0 && rate_ > 0) {
        std::lock_guard lock(pcmMutex_);
        const size_t halfSecond = static_cast<size_t>(rate_) * chans_;
        if (pcm_.size() >= halfSecond) {
            batch = std::clamp<size_t>(static_cast<size_t>(bitrate_) * 1000 / 8 / 4, 1, size);
        }
    }
    if (batch == 1) {
        return raw.pop(buffer, size, rawWait());
    }
    return raw.pop(buffer, size, std::min(rawWait(), std::chrono::milliseconds(kBatchWaitMs)),
                   batch);
}

bool StreamSource::interrupted() const {
    return stop_.load() || cancelled_.load() || (deadlineArmed_.load() && Clock::now() > deadline_);
}

int32_t StreamSource::openFailure(int32_t fallback) const {
    if (cancelled_.load()) {
        return KA_ERROR_NOPLAY;
    }
    if (deadlineArmed_.load() && Clock::now() > deadline_) {
        return KA_ERROR_TIMEOUT;
    }
    return fallback;
}

void StreamSource::setFormat(uint32_t rate, uint32_t chans) {
    rate_ = rate;
    chans_ = chans;
    const size_t bytesPerMs = static_cast<size_t>(rate_) * chans_ * 2 / 1000;
    const size_t frame = static_cast<size_t>(chans_) * 2;
    auto align = [frame](size_t bytes) { return std::max(frame, bytes - bytes % frame); };
    std::lock_guard lock(pcmMutex_);
    startBytes_ = align(bytesPerMs * std::min(kStartMs, std::max(config_.netBufferMs, 1u)));
    resumeBytes_ = align(bytesPerMs * std::max(config_.netBufferMs, 1u));
    pcm_.reset(align(bytesPerMs * (std::max(config_.netBufferMs, kStartMs) + 1000)));
    refillBytes_ = std::min(align(bytesPerMs * kRefillMs), pcm_.capacity() / 2);
}

bool StreamSource::pushPcm(const uint8_t* data, size_t size) {
    std::unique_lock lock(pcmMutex_);
    while (size > 0) {
        if (pcm_.space() == 0) {
            spaceWanted_ = std::max<size_t>(refillBytes_, 1);
            pcmSpace_.wait(lock, [this] { return stop_.load() || pcm_.space() >= spaceWanted_; });
            spaceWanted_ = 0;
        }
        if (stop_.load()) {
            return false;
        }
        const size_t n = std::min(size, pcm_.space());
        pcm_.write(data, n);
        data += n;
        size -= n;
    }
    return true;
}

void StreamSource::endDecode() {
    std::lock_guard lock(pcmMutex_);
    decodeEnded_ = true;
}

void StreamSource::stopPcm() {
    {
        // Set under the lock so that no waiter misses it.
        std::lock_guard lock(pcmMutex_);
        stop_ = true;
    }
    pcmSpace_.notify_all();
}

void StreamSource::download(const void* buffer, uint32_t length) const {
    if (download_ != nullptr) {
        download_(buffer, length, downloadUser_);
    }
}

void StreamSource::noteIcyPacket(const std::string& packet) {
    if (packet.empty() || packet == lastIcyPacket_) {
        return;
    }
    lastIcyPacket_ = packet;
    tags_.setMeta(packet);
    fireSync(KA_SYNC_META, 0);
}

void StreamSource::fireSync(uint32_t type, uint32_t data) const {
    if (events_ != nullptr) {
        events_->sourceSync(type, data);
    }
}

uint32_t StreamSource::getData(void* buffer, uint32_t length) {
    std::lock_guard lock(pcmMutex_);
    const size_t available = pcm_.size();
    if (buffering_ && !decodeEnded_) {
        if (available < (started_ ? resumeBytes_ : startBytes_)) {
            return 0;
        }
    }
    buffering_ = false;
    started_ = true;
    size_t n = std::min(static_cast<size_t>(length), available);
    n -= n % (static_cast<size_t>(std::max(chans_, 1u)) * 2);
    pcm_.read(static_cast<uint8_t*>(buffer), n);
    position_ += n;
    if (pcm_.size() == 0) {
        buffering_ = true; // ran dry: wait for the network buffer again
    }
    if (spaceWanted_ != 0 && pcm_.space() >= spaceWanted_) {
        pcmSpace_.notify_all();
    }
    return static_cast<uint32_t>(n);
}

uint32_t StreamSource::isActive() {
    std::lock_guard lock(pcmMutex_);
    if (decodeEnded_ && pcm_.size() == 0) {
        return KA_ACTIVE_STOPPED;
    }
    return buffering_ && !decodeEnded_ ? KA_ACTIVE_STALLED : KA_ACTIVE_PLAYING;
}

uint64_t StreamSource::position() {
    std::lock_guard lock(pcmMutex_);
    return position_;
}

void StreamSource::pumpBody(AnsweredStream& body, ByteQueue& raw) {
    IcyReader icy(icyMetaint(body.header("icy-metaint")));
    std::vector<uint8_t> block(kReadBlock);
    std::vector<uint8_t> audio;
    std::vector<std::string> packets;
    while (!stopping()) {
        const int64_t got = body.read(block.data(), block.size());
        if (got <= 0) {
            break;
        }
        audio.clear();
        packets.clear();
        icy.split(block.data(), static_cast<size_t>(got), audio, packets);
        for (const std::string& packet : packets) {
            noteIcyPacket(packet);
        }
        if (audio.empty()) {
            continue;
        }
        download(audio.data(), static_cast<uint32_t>(audio.size()));
        if (!raw.push(audio.data(), audio.size())) {
            break;
        }
    }
    raw.end();
    download(nullptr, 0);
}

} // namespace KestrovaAudio
