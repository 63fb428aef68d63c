/* Kestrova MP3 encoder module: the BladeEnc-style encoder interface over
 * LAME.
 *
 * A shared library of our own (libkestrova-mp3.so) that the recorder loads at
 * run time, so that the program still starts and only MP3 re-encoding is
 * refused when it (or libmp3lame.so.0, which it loads in turn) is missing.
 *
 * Plain C, so that the contract does not depend on a C++ ABI. A stream handle
 * belongs to one caller at a time; different streams may be used from
 * different threads at once.
 */
#ifndef KESTROVA_MP3_H
#define KESTROVA_MP3_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define BE_API __attribute__((visibility("default")))
#else
#define BE_API
#endif

typedef uint32_t BE_ERR;

enum {
    BE_ERR_SUCCESSFUL = 0,
    BE_ERR_INVALID_FORMAT = 1,            /* the record is not of the LAME kind */
    BE_ERR_INVALID_FORMAT_PARAMETERS = 2, /* the encoder refused rate, mode or bitrate */
    BE_ERR_NO_MORE_HANDLES = 3,           /* libmp3lame.so.0 missing or out of memory */
    BE_ERR_INVALID_HANDLE = 4,
    BE_ERR_BUFFER_TOO_SMALL = 5, /* more samples than one chunk */
    BE_ERR_FILE = 6              /* beWriteVBRHeader: unreadable or not MP3 */
};

/* dwConfig of the record: the only kind this module knows. */
#define BE_CONFIG_LAME 256
#define BE_CONFIG_VERSION 1

enum {
    BE_MP3_MODE_STEREO = 0,
    BE_MP3_MODE_JSTEREO = 1,
    BE_MP3_MODE_DUALCHANNEL = 2,
    BE_MP3_MODE_MONO = 3
};

/* The configuration record: packed little-endian, 331 bytes; fields not
 * named in the comments are accepted and ignored. */
#pragma pack(push, 1)
typedef struct BE_CONFIG {
    uint32_t dwConfig;        /* BE_CONFIG_LAME */
    uint32_t dwStructVersion; /* BE_CONFIG_VERSION */
    uint32_t dwStructSize;    /* sizeof(BE_CONFIG) */
    uint32_t dwSampleRate;    /* input rate in Hz */
    uint32_t dwReSampleRate;  /* output rate; 0 keeps the input rate when MP3 can carry it */
    int32_t nMode;            /* BE_MP3_MODE_*; MONO means one input channel, else two */
    uint32_t dwBitrate;       /* kbit/s; the nearest one MP3 allows at the rate is used */
    uint32_t dwMaxBitrate;
    int32_t nPreset;        /* 2: high quality */
    uint32_t dwMpegVersion; /* the rate decides the MPEG version */
    uint32_t dwPsyModel;
    uint32_t dwEmphasis;
    int32_t bPrivate;
    int32_t bCRC;
    int32_t bCopyright;
    int32_t bOriginal;
    int32_t bWriteVBRHeader; /* beWriteVBRHeader writes its header regardless */
    int32_t bEnableVBR;      /* ignored: the module encodes constant bitrate only */
    int32_t nVBRQuality;
    uint32_t dwVbrAbr_bps;
    int32_t nVbrMethod;
    int32_t bNoRes; /* disables the bit reservoir */
    int32_t bStrictIso;
    uint16_t nQuality;
    uint8_t btReserved[237];
} BE_CONFIG;
#pragma pack(pop)

typedef struct BE_VERSION {
    uint8_t byDLLMajorVersion;
    uint8_t byDLLMinorVersion;
    uint8_t byMajorVersion; /* of libmp3lame; 0 when it cannot be loaded */
    uint8_t byMinorVersion;
} BE_VERSION;

typedef struct BeStream* HBE_STREAM;

/* Starts an encoder stream. *samplesPerChunk counts the 16-bit values of all
 * channels together that one beEncodeChunk takes; *bufferSize is the output
 * buffer size every later call needs. */
BE_API BE_ERR beInitStream(const BE_CONFIG* config, uint32_t* samplesPerChunk, uint32_t* bufferSize,
                           HBE_STREAM* stream);
/* Encodes at most one chunk of interleaved 16-bit samples (count = values of
 * all channels); *outBytes MP3 bytes land in output. */
BE_API BE_ERR beEncodeChunk(HBE_STREAM stream, uint32_t count, const int16_t* samples,
                            uint8_t* output, uint32_t* outBytes);
/* Flushes the encoder: the stream's last MP3 bytes. */
BE_API BE_ERR beDeinitStream(HBE_STREAM stream, uint8_t* output, uint32_t* outBytes);
/* Releases the stream (flushed or not). */
BE_API BE_ERR beCloseStream(HBE_STREAM stream);
BE_API void beVersion(BE_VERSION* version);
/* Gives a closed MP3 file (UTF-8 path) an "Info" header frame that states its
 * frame count and length, so players show the right duration. Data before
 * the first whole frame is dropped. A file that already starts with such a
 * header gets it rewritten in place; otherwise the file is rewritten through a
 * temporary file beside it, and an error leaves the original untouched. */
BE_API BE_ERR beWriteVBRHeader(const char* path);

#ifdef __cplusplus
}
#endif

#endif
