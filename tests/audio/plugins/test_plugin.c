/*
 * Small DSP plug-ins for the host's tests, one source built several times.
 * The variant is chosen by a definition:
 *
 *   TEST_PLUGIN_SCALE n   multiplies every sample by n
 *   TEST_PLUGIN_OFFSET n  adds n to every sample
 *   TEST_PLUGIN_HALF      keeps the samples, returns half the frames
 *   TEST_PLUGIN_NO_HEADER the entry point returns NULL
 *   TEST_PLUGIN_NO_MODULE the header's module getter returns NULL
 *   TEST_PLUGIN_NO_EXPORT no entry point at all
 *
 * Every variant counts the calls the host makes and lets a test hold the
 * configuration call open, through the exported test* functions.
 */
#include "kestrova_dsp_plugin.h"

#include <stdatomic.h>
#include <stddef.h>

enum { CALL_INIT, CALL_CONFIGURE, CALL_MODIFY, CALL_QUIT, CALL_KINDS };

static atomic_int calls[CALL_KINDS];
static void (*_Atomic configureHook)(void*);
static void* _Atomic configureContext;

/* Calls of one kind so far: 0 init, 1 configure, 2 modifySamples, 3 quit. */
KESTROVA_DSP_EXPORT int testPluginCalls(int kind) {
    return kind >= 0 && kind < CALL_KINDS ? atomic_load(&calls[kind]) : -1;
}

/* A function the configuration call runs (on the plug-in's thread). */
KESTROVA_DSP_EXPORT void testPluginSetConfigureHook(void (*hook)(void*), void* context) {
    atomic_store(&configureContext, context);
    atomic_store(&configureHook, hook);
}

static void configure(KestrovaDspModule* module) {
    (void)module;
    atomic_fetch_add(&calls[CALL_CONFIGURE], 1);
    void (*hook)(void*) = atomic_load(&configureHook);
    if (hook != NULL) {
        hook(atomic_load(&configureContext));
    }
}

static int init(KestrovaDspModule* module) {
    (void)module;
    atomic_fetch_add(&calls[CALL_INIT], 1);
    return 0;
}

static int modifySamples(KestrovaDspModule* module, short* samples, int frames, int bitsPerSample,
                         int channels, int sampleRate) {
    (void)module;
    atomic_fetch_add(&calls[CALL_MODIFY], 1);
    if (bitsPerSample != 16 || channels != 2 || sampleRate != 44100) {
        return 0; /* the host must describe every block this way */
    }
#if defined(TEST_PLUGIN_SCALE)
    for (int i = 0; i < frames * channels; ++i) {
        samples[i] = (short)(samples[i] * TEST_PLUGIN_SCALE);
    }
#elif defined(TEST_PLUGIN_OFFSET)
    for (int i = 0; i < frames * channels; ++i) {
        samples[i] = (short)(samples[i] + TEST_PLUGIN_OFFSET);
    }
#elif defined(TEST_PLUGIN_HALF)
    (void)samples;
    return frames / 2;
#else
    (void)samples;
#endif
    return frames;
}

static void quit(KestrovaDspModule* module) {
    (void)module;
    atomic_fetch_add(&calls[CALL_QUIT], 1);
}

static KestrovaDspModule module = {
    .description = TEST_PLUGIN_NAME,
    .configure = configure,
    .init = init,
    .modifySamples = modifySamples,
    .quit = quit,
};

static KestrovaDspModule* getModule(int index) {
#if defined(TEST_PLUGIN_NO_MODULE)
    (void)index;
    (void)module;
    return NULL;
#else
#if defined(TEST_PLUGIN_NO_SETTINGS)
    /* A module without a configuration function of its own. */
    module.configure = NULL;
#endif
    return index == 0 ? &module : NULL;
#endif
}

static KestrovaDspHeader header = {
    .version = KESTROVA_DSP_HEADER_VERSION,
    .description = TEST_PLUGIN_NAME,
    .getModule = getModule,
};

#if !defined(TEST_PLUGIN_NO_EXPORT)
KESTROVA_DSP_EXPORT KestrovaDspHeader* winampDSPGetHeader2(void) {
#if defined(TEST_PLUGIN_NO_HEADER)
    (void)header;
    return NULL;
#else
    return &header;
#endif
}
#else
/* Keeps the header in use so the variant builds without warnings. */
KESTROVA_DSP_EXPORT KestrovaDspHeader* testPluginHeader(void) {
    return &header;
}
#endif
