#pragma once

#include "recording/AdtsScanner.h"
#include "recording/FramedWriter.h"
#include "recording/Mp3FrameScanner.h"

namespace Recording {

// Saves an MP3 stream as received and learns the stream's bit rate and MPEG
// layer from the frame headers passing through.
class Mp3Writer final : public FramedWriter {
public:
    Mp3Writer() : FramedWriter(FrameFormat::Mpeg) {}

    void setFormat(int sampleRate, int channels) override;
    [[nodiscard]] int bitrate() override;
    [[nodiscard]] int streamType() override;
    [[nodiscard]] Foundation::EString extension() override { return u"mp3"; }

private:
    void countLocked(const std::uint8_t* bytes, std::size_t count) override;

    Mp3FrameStatistics statistics; // guarded by the writer's lock
};

// Saves an AAC stream in ADTS frames as received, and estimates its bit rate
// from the frame headers.
class AdtsWriter final : public FramedWriter {
public:
    AdtsWriter() : FramedWriter(FrameFormat::Adts) {}

    void setFormat(int sampleRate, int channels) override;
    [[nodiscard]] int bitrate() override;
    [[nodiscard]] int streamType() override;
    [[nodiscard]] Foundation::EString extension() override { return u"aac"; }

private:
    void countLocked(const std::uint8_t* bytes, std::size_t count) override;

    AdtsStatistics statistics; // guarded by the writer's lock
};

} // namespace Recording
