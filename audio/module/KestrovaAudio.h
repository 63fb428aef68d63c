/* Kestrova audio module: network streaming, decoding and sound output.
 *
 * A shared library of our own (libkestrova-audio.so) that the player loads at
 * run time, so that the program still starts when it is missing. It opens an
 * address as a decode-only source, hands the raw received bytes to a
 * download callback, decodes to 16-bit interleaved PCM at the stream's own
 * rate and channel count, and plays output streams whose data comes from pull
 * callbacks, one output stream per chosen device.
 *
 * Plain C, so that the contract does not depend on a C++ ABI. Every function
 * may be called from any thread unless noted. Failures return 0 (or -1 where
 * noted) and set the calling thread's error code, read by ka_error_get_code.
 */
#ifndef KESTROVA_AUDIO_H
#define KESTROVA_AUDIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The module is built with hidden symbols; only the functions below are
 * exported. */
#if defined(__GNUC__) || defined(__clang__)
#define KA_API __attribute__((visibility("default")))
#else
#define KA_API
#endif

/* High 16 bits: the interface version callers check; low 16: the release. */
#define KA_INTERFACE_VERSION 0x0204u
#define KA_VERSION ((KA_INTERFACE_VERSION << 16) | 0x0003u)

/* Error codes (ka_error_get_code). */
enum {
    KA_OK = 0,
    KA_ERROR_MEM = 1,      /* memory */
    KA_ERROR_FILEOPEN = 2, /* the address could not be opened (refused, not found, no host) */
    KA_ERROR_DRIVER = 3,   /* no free/valid output driver */
    KA_ERROR_HANDLE = 5,   /* invalid handle */
    KA_ERROR_FORMAT = 6,   /* unsupported sample format */
    KA_ERROR_INIT = 8,     /* ka_init has not been called */
    KA_ERROR_ALREADY = 14, /* device already initialised */
    KA_ERROR_ILLTYPE = 19,
    KA_ERROR_ILLPARAM = 20,
    KA_ERROR_DEVICE = 23, /* illegal device number */
    KA_ERROR_NOPLAY = 24,
    KA_ERROR_NONET = 32,        /* no internet connection could be opened */
    KA_ERROR_NOTAVAIL = 37,     /* requested data is not available */
    KA_ERROR_DECODE = 38,       /* the channel is a decoding channel */
    KA_ERROR_TIMEOUT = 40,      /* connection timeout */
    KA_ERROR_FILEFORM = 41,     /* unsupported file format (not audio) */
    KA_ERROR_PLAYLIST = 0x1000, /* the answer is a station playlist (see KA_CONFIG_NET_PLAYLIST) */
    KA_ERROR_UNKNOWN = -1
};

/* What is known about why an open failed, beyond its error code
 * (ka_error_get_detail). */
enum {
    KA_FAILURE_NONE = 0,
    KA_FAILURE_HTTP_STATUS = 1,    /* status (0: only its class known), text: reason phrase */
    KA_FAILURE_HOST_NOT_FOUND = 2, /* text: the name */
    KA_FAILURE_REFUSED = 3,
    KA_FAILURE_UNREACHABLE = 4,
    KA_FAILURE_TIMED_OUT = 5,
    KA_FAILURE_CERTIFICATE = 6, /* text: why the certificate is not trusted */
    KA_FAILURE_TLS = 7,
    KA_FAILURE_BAD_REDIRECT = 8,
    KA_FAILURE_TOO_MANY_REDIRECTS = 9,
    KA_FAILURE_PROXY_REFUSED = 10, /* status: the proxy's answer, 0 when none */
    KA_FAILURE_BAD_RESPONSE = 11,
    KA_FAILURE_CONNECTION_LOST = 12,
    KA_FAILURE_BAD_ADDRESS = 13,
    KA_FAILURE_BAD_PROXY = 14,
    KA_FAILURE_TOO_LARGE = 15,
    KA_FAILURE_NO_SUCH_FILE = 16,
    KA_FAILURE_NO_PERMISSION = 17
};

typedef struct ka_error_detail {
    int32_t cause;    /* KA_FAILURE_* */
    int32_t status;   /* an HTTP status, see the causes */
    const char* text; /* never NULL; valid until the thread's next call of the module */
} ka_error_detail;

/* Configuration options (ka_set_config, ka_set_config_ptr). */
enum {
    KA_CONFIG_NET_TIMEOUT = 11, /* connect time limit in ms (default 10000) */
    KA_CONFIG_NET_BUFFER = 12,  /* network buffer length in ms (default 5000); see below */
    KA_CONFIG_NET_AGENT = 16,   /* ptr: user-agent text (copied) */
    KA_CONFIG_NET_PROXY = 17, /* ptr: "host:port" or "user:pass@host:port", NULL = none (copied) */
    KA_CONFIG_NET_PLAYLIST = 21, /* 1: a playlist answer fails the open with KA_ERROR_PLAYLIST
                                  * for the caller to resolve; 0 (default): it is no audio */
    KA_CONFIG_NET_CAFILE =
        0x1001 /* ptr: CA certificate file for https (copied), NULL = system store */
};
/* Buffering: a source hands out its first decoded audio once 200 ms (or the
 * network buffer length, if shorter) are decoded, so that sound starts fast;
 * it keeps decoding up to the network buffer length plus one second ahead.
 * After it ran dry it waits until the whole network buffer length is decoded
 * again. With FFmpeg's TLS layer a CA file replaces the system store rather
 * than adding to it. Certificates and host names are always verified. */

/* Stream type codes (ka_channel_info.ctype). */
enum {
    KA_CTYPE_UNKNOWN = 0,
    KA_CTYPE_OGG = 0x10002,
    KA_CTYPE_MP3 = 0x10005,
    KA_CTYPE_MP2 = 0x10004,
    KA_CTYPE_MP1 = 0x10003,
    KA_CTYPE_WMA = 0x10300,
    KA_CTYPE_AAC = 0x10B00,
    KA_CTYPE_MP4 = 0x10B01,
    KA_CTYPE_OPUS = 0x11200,
    KA_CTYPE_FLAC = 0x10900
};

/* Flags. */
#define KA_STREAM_DECODE 0x200000u    /* decode-only: read with ka_channel_get_data */
#define KA_STREAM_AUTOFREE 0x40000u   /* output stream frees itself when it ends */
#define KA_STREAM_STATUS 0x800000u    /* pass the download callback */
#define KA_STREAM_BLOCK 0x100000u     /* info flag: a network stream read in blocks */
#define KA_SAMPLE_FLOAT 0x100u        /* not supported: 16-bit output only */
#define KA_STREAMPROC_END 0x80000000u /* pull callback result bit: this output has ended */

/* Tag types (ka_channel_get_tags). Each result is a list of NUL-terminated
 * strings ended by an empty one (ICY metadata: one string). */
enum {
    KA_TAG_OGG = 2,  /* Ogg comments "key=value", UTF-8 */
    KA_TAG_HTTP = 3, /* HTTP response header lines */
    KA_TAG_ICY = 4,  /* ICY response header lines */
    KA_TAG_META = 5, /* ICY metadata: "StreamTitle='...';..." as received */
    KA_TAG_MP4 = 7,  /* MP4 tags "key=value" */
    KA_TAG_WMA = 8   /* WMA/ASF tags "key=value", including "Bitrate=" */
};

/* Sync types (ka_channel_set_sync). */
#define KA_SYNC_END 2u              /* an output stream ended (data 0) */
#define KA_SYNC_STALL 6u            /* an output stream stalled (data 0) or resumed (data 1) */
#define KA_SYNC_META 4u             /* new ICY metadata on a source */
#define KA_SYNC_OGG_CHANGE 12u      /* a new logical Ogg stream began on a source */
#define KA_SYNC_WMA_CHANGE 0x10100u /* new WMA tags on a source */
#define KA_SYNC_MIXTIME 0x40000000u /* flag: call at once on the library's thread */

/* Attributes. */
#define KA_ATTRIB_VOL 2u

/* Active states (ka_channel_is_active). */
#define KA_ACTIVE_STOPPED 0u
#define KA_ACTIVE_PLAYING 1u
#define KA_ACTIVE_STALLED 2u

typedef struct ka_device_info {
    const char* name; /* valid until ka_free of every device or module unload */
    const char* driver;
    uint32_t flags; /* bit 0: enabled, bit 1: default */
} ka_device_info;

typedef struct ka_channel_info {
    uint32_t freq;
    uint32_t chans;
    uint32_t flags;
    uint32_t ctype;
    uint32_t bitrate; /* kbit/s as the stream announces it, 0 when unknown */
} ka_channel_info;

/* Raw received bytes of a source as they arrive (ICY metadata blocks already
 * removed); called on the source's network thread. A NULL buffer marks the
 * end of the download. Only http and https sources give raw bytes: HLS, mms
 * and rtsp sources are read by FFmpeg's own demuxers and only deliver the
 * final NULL block. */
typedef void (*ka_download_proc)(const void* buffer, uint32_t length, void* user);
/* Asks an output stream for up to `length` bytes of 16-bit PCM; returns the
 * number of bytes written, with KA_STREAMPROC_END set once nothing more
 * follows. Called on the output's own thread; the callbacks of different
 * outputs may run at the same time. It must not block. */
typedef uint32_t (*ka_stream_proc)(uint32_t handle, void* buffer, uint32_t length, void* user);
/* A sync fired. Called on the module's sync thread (one thread, in firing
 * order), where the handler may take its own locks and call the module;
 * syncs set with KA_SYNC_MIXTIME on a source run at once on the source's
 * network or decode thread instead, and must not free that source. An
 * output also reports a stall (data 0) when its first pulls find the source
 * still buffering. */
typedef void (*ka_sync_proc)(uint32_t sync, uint32_t channel, uint32_t data, void* user);
/* The packed level of an output moved (ka_channel_set_level_proc). Called on
 * the output's own thread, after the new level is readable through
 * ka_channel_get_level; it must return at once, taking no lock and never
 * waiting, since the sound card waits for that thread. */
typedef void (*ka_level_proc)(uint32_t handle, void* user);

KA_API uint32_t ka_get_version(void);
KA_API int32_t ka_error_get_code(void);
/* Fills detail with what the calling thread's last call found out about its
 * failure (a failed ka_stream_create_url: the HTTP status, the host that did
 * not resolve, the certificate's problem); KA_FAILURE_NONE when nothing more
 * is known. Never holds credentials or the query of the address. Added in
 * release 2 of interface 0x0204: callers treat it as optional. Returns 1, or
 * 0 when detail is NULL. */
KA_API int ka_error_get_detail(ka_error_detail* detail);

/* Device 0 is "no sound" (decoding only); 1 is the system's default output;
 * 2.. are the named outputs of the active sound system, in its order. */
KA_API int ka_init(int32_t device, uint32_t freq, uint32_t flags);
KA_API int ka_free(void);                 /* frees the current device */
KA_API int ka_set_device(int32_t device); /* makes an initialised device current for this thread */
KA_API int ka_get_device_info(int32_t device, ka_device_info* info);
KA_API int ka_stop(void); /* stops every output stream of the current device */

KA_API int ka_set_config(uint32_t option, uint32_t value);
KA_API uint32_t ka_get_config(uint32_t option);
KA_API int ka_set_config_ptr(uint32_t option, const void* value);

/* Opens http://, https://, mms(h)://, rtsp:// and HLS addresses as a
 * decode-only source (flags must include KA_STREAM_DECODE). Blocks until the
 * stream's format is known (0 and an error code otherwise: KA_ERROR_TIMEOUT
 * when the connect time limit passed, KA_ERROR_NOPLAY when ka_cancel_opens
 * ended it, KA_ERROR_FILEOPEN when the address could not be opened (refused,
 * no host, HTTP 4xx/5xx), KA_ERROR_FILEFORM when it is not audio,
 * KA_ERROR_PLAYLIST when it is a station playlist (PLS, M3U, ASX, XSPF: by
 * its Content-Type or, whatever the type, by a body of playlist text) and
 * KA_CONFIG_NET_PLAYLIST is 1; an HLS playlist is played). offset is
 * not supported (live streams) and ignored. Decoded audio keeps the rate and
 * channel count the stream started with: a later logical stream of another
 * format (chained Ogg) is resampled to it. */
KA_API uint32_t ka_stream_create_url(const char* url, uint32_t offset, uint32_t flags,
                                     ka_download_proc proc, void* user);
/* Makes every ka_stream_create_url in progress fail at once (a stop). */
KA_API void ka_cancel_opens(void);
/* An output stream on the current device fed by a pull callback. */
KA_API uint32_t ka_stream_create(uint32_t freq, uint32_t chans, uint32_t flags, ka_stream_proc proc,
                                 void* user);
/* Frees a source or an output; waits for its threads (or SDL's callback) to
 * finish, so it must not be called from that output's pull callback. */
KA_API int ka_stream_free(uint32_t handle);

/* Decoded 16-bit PCM from a decode-only source: the bytes available now
 * (never waits for the network; 0 when the buffer is empty), or -1 (0xFFFFFFFF)
 * on error. */
KA_API uint32_t ka_channel_get_data(uint32_t handle, void* buffer, uint32_t length);
KA_API uint32_t ka_channel_is_active(uint32_t handle);
KA_API int ka_channel_get_info(uint32_t handle, ka_channel_info* info);
KA_API const char* ka_channel_get_tags(uint32_t handle, uint32_t tags);
KA_API uint32_t ka_channel_set_sync(uint32_t handle, uint32_t type, uint64_t param,
                                    ka_sync_proc proc, void* user);
KA_API int ka_channel_remove_sync(uint32_t handle, uint32_t sync);
KA_API int ka_channel_play(uint32_t handle, int restart);
KA_API int ka_channel_stop(uint32_t handle);
KA_API int ka_channel_set_attribute(uint32_t handle, uint32_t attrib, float value);
/* Packed peak level of an output: left in the low 16 bits, right in the high
 * 16 (0..32768), or 0xFFFFFFFF on error. */
KA_API uint32_t ka_channel_get_level(uint32_t handle);
/* Calls proc when either channel of the output's packed level moved by at
 * least `step` (0 counts as 1) since proc was last called; the first block
 * compares with a level of 0, and the end of the output (level 0) counts
 * too. proc NULL: none. Once this returns, a replaced proc is never called
 * again; it must not be called from proc itself. Added in release 3 of
 * interface 0x0204: callers treat it as optional. Returns 1, or 0 with
 * KA_ERROR_HANDLE, or KA_ERROR_NOTAVAIL for a source. */
KA_API int ka_channel_set_level_proc(uint32_t handle, uint32_t step, ka_level_proc proc,
                                     void* user);
/* Byte counts of decoded PCM (mode 0). Length is (uint64_t)-1 for a stream
 * without known length. */
KA_API uint64_t ka_channel_get_length(uint32_t handle, uint32_t mode);
KA_API uint64_t ka_channel_get_position(uint32_t handle, uint32_t mode);

#ifdef __cplusplus
}
#endif

#endif /* KESTROVA_AUDIO_H */
