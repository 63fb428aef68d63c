/*
 * Kestrova Radio DSP plug-in interface.
 *
 * A DSP plug-in is a shared object named "dsp_<something>.so" in one of the
 * player's plug-in folders. It exports one C function, winampDSPGetHeader2,
 * and hands the player the two records below. The records follow the
 * published Winamp DSP plug-in interface (header version 2) in the platform's
 * natural C layout: every field is a plain int or a pointer, in this order.
 *
 * Copy this header into your project; it needs nothing but a C compiler.
 * docs/PLUGINS.md explains how to write and install a plug-in.
 */
#ifndef KESTROVA_DSP_PLUGIN_H
#define KESTROVA_DSP_PLUGIN_H

#include <stddef.h> /* NULL */

#ifdef __cplusplus
extern "C" {
#endif

/* The header version a plug-in writes into KestrovaDspHeader.version. */
#define KESTROVA_DSP_HEADER_VERSION 0x20

/* Makes a function visible outside the shared object. */
#if defined(__GNUC__) || defined(__clang__)
#define KESTROVA_DSP_EXPORT __attribute__((visibility("default")))
#else
#define KESTROVA_DSP_EXPORT
#endif

typedef struct KestrovaDspModule KestrovaDspModule;

/*
 * One effect. The player calls every function with the module itself as the
 * first argument; none of them is optional.
 */
struct KestrovaDspModule {
    /* Shown as the plug-in's name in the Plugins menu (system character set). */
    const char* description;
    /* Set to NULL by the player when it loads the plug-in. */
    void* parentWindow;
    /* Set by the player to the handle dlopen returned for the plug-in. */
    void* libraryInstance;

    /*
     * Shows or applies the plug-in's configuration. Runs on a thread of its
     * own, which the player starts for each "Configure" and does not start
     * again while the previous call is still running; it may block for as
     * long as a dialog stays open, and it may run while modifySamples runs
     * on an output thread.
     */
    void (*configure)(KestrovaDspModule* module);

    /*
     * Prepares the effect. Called at most once per program run, on the
     * user-interface thread, the first time the user enables or configures
     * the plug-in (or at start when it was enabled last time), before any
     * call to modifySamples. Return 0.
     */
    int (*init)(KestrovaDspModule* module);

    /*
     * Changes `frames` frames of interleaved samples in place and returns how
     * many frames are valid afterwards (at most `frames`; return `frames`
     * when the length stays). The player always describes the block as
     * 16-bit stereo at 44100 Hz (bitsPerSample 16, channels 2, sampleRate
     * 44100), whatever the stream's real rate. Runs on an output thread: do
     * not block, allocate or take locks that another thread holds for long.
     */
    int (*modifySamples)(KestrovaDspModule* module, short* samples, int frames, int bitsPerSample,
                         int channels, int sampleRate);

    /*
     * Called once at shutdown for every loaded plug-in, also one that was
     * never initialised, after the plug-in has left the sound chain and
     * before the player waits for a configuration call to return.
     */
    void (*quit)(KestrovaDspModule* module);

    /* The plug-in's own; the player never touches it. */
    void* userData;
};

/* What winampDSPGetHeader2 returns. */
typedef struct KestrovaDspHeader {
    int version;             /* KESTROVA_DSP_HEADER_VERSION */
    const char* description; /* the plug-in file's description */
    /* The module with the given index, or NULL. The player asks for index 0. */
    KestrovaDspModule* (*getModule)(int index);
} KestrovaDspHeader;

/* The one function a plug-in exports. Returning NULL means "not a plug-in". */
typedef KestrovaDspHeader* (*KestrovaDspGetHeader)(void);
#define KESTROVA_DSP_ENTRY_POINT "winampDSPGetHeader2"

/* The record names of the published interface, for code written against it. */
typedef KestrovaDspHeader winampDSPHeader;
typedef KestrovaDspModule winampDSPModule;

#ifdef __cplusplus
}
#endif

#endif /* KESTROVA_DSP_PLUGIN_H */
