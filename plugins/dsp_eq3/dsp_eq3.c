/*
 * dsp_eq3: a three-band equaliser for Kestrova Radio.
 *
 * The sound is split into bass (below about 250 Hz), mids and treble (above
 * about 4 kHz) by two one-pole low-pass filters, and each band is scaled by
 * its own gain. With every gain at 0 dB the bands add up to the input again.
 *
 * The gains come from a small text file "dsp_eq3.conf":
 *
 *     # gains in dB, -24 to +24
 *     low = 6
 *     mid = 0
 *     high = 3
 *
 * looked up beside the plug-in file first, then in the user's configuration
 * folder ($XDG_CONFIG_HOME/kestrova, by default ~/.config/kestrova). Without a
 * file the plug-in lifts the bass by 6 dB and the treble by 3 dB. "Configure"
 * in the player's Plugins menu reads the file again, so edits apply while the
 * sound plays; when there is no file yet it writes one with the current gains
 * into the user's folder for you to edit.
 */
#define _GNU_SOURCE /* dladdr */
#include "kestrova_dsp_plugin.h"

#include <dlfcn.h>
#include <errno.h>
#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#define CONF_NAME "dsp_eq3.conf"
#define MAX_GAIN_DB 24.0
#define LOW_SPLIT_HZ 250.0
#define HIGH_SPLIT_HZ 4000.0
#define MAX_CHANNELS 2

enum { BAND_LOW, BAND_MID, BAND_HIGH, BAND_COUNT };
static const char* const bandNames[BAND_COUNT] = {"low", "mid", "high"};
static const double defaultGainsDb[BAND_COUNT] = {6.0, 0.0, 3.0};

/*
 * The gains as linear factors. "Configure" writes them on its own thread
 * while modifySamples reads them on the output thread; each is a single
 * atomic value, read once per block.
 */
static _Atomic float bandGains[BAND_COUNT];

/*
 * Filter memory per channel and the sample rate it was tuned for. Only
 * modifySamples (one output thread at a time) and init touch it.
 */
static struct {
    float lowState[MAX_CHANNELS];
    float highSplitState[MAX_CHANNELS];
    float lowCoefficient;
    float highCoefficient;
    int sampleRate;
} filter;

static float decibelsToFactor(double db) {
    if (db > MAX_GAIN_DB) {
        db = MAX_GAIN_DB;
    } else if (db < -MAX_GAIN_DB) {
        db = -MAX_GAIN_DB;
    }
    return (float)pow(10.0, db / 20.0);
}

/* The user's configuration folder for the player, without a trailing slash. */
static int userFolder(char* out, size_t size) {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg != NULL && xdg[0] == '/') {
        return snprintf(out, size, "%s/kestrova", xdg) < (int)size;
    }
    const char* home = getenv("HOME");
    if (home == NULL || home[0] == '\0') {
        return 0;
    }
    return snprintf(out, size, "%s/.config/kestrova", home) < (int)size;
}

/* The folder this plug-in file lies in. */
static int pluginFolder(char* out, size_t size) {
    /* Any object of this file tells which shared object it came from. */
    Dl_info info;
    if (dladdr(&filter, &info) == 0 || info.dli_fname == NULL) {
        return 0;
    }
    const char* slash = strrchr(info.dli_fname, '/');
    if (slash == NULL) {
        return 0;
    }
    const size_t length = (size_t)(slash - info.dli_fname);
    if (length + 1 > size) {
        return 0;
    }
    memcpy(out, info.dli_fname, length);
    out[length] = '\0';
    return 1;
}

static FILE* openConf(void) {
    char folder[4096];
    char path[4200];
    if (pluginFolder(folder, sizeof folder)) {
        snprintf(path, sizeof path, "%s/" CONF_NAME, folder);
        FILE* file = fopen(path, "r");
        if (file != NULL) {
            return file;
        }
    }
    if (userFolder(folder, sizeof folder)) {
        snprintf(path, sizeof path, "%s/" CONF_NAME, folder);
        return fopen(path, "r");
    }
    return NULL;
}

/* Reads "band = dB" lines; unknown lines and bands not named keep their gain. */
static void readConf(FILE* file, double gainsDb[BAND_COUNT]) {
    char line[256];
    while (fgets(line, sizeof line, file) != NULL) {
        char name[16];
        double value = 0.0;
        if (line[0] == '#' || sscanf(line, " %15[a-z] = %lf", name, &value) != 2) {
            continue;
        }
        for (int band = 0; band < BAND_COUNT; ++band) {
            if (strcmp(name, bandNames[band]) == 0) {
                gainsDb[band] = value;
            }
        }
    }
}

/* Creates the folder and any missing parents. */
static int makeFolders(char* folder) {
    for (char* slash = strchr(folder + 1, '/'); slash != NULL; slash = strchr(slash + 1, '/')) {
        *slash = '\0';
        const int failed = mkdir(folder, 0700) != 0 && errno != EEXIST;
        *slash = '/';
        if (failed) {
            return 0;
        }
    }
    return mkdir(folder, 0700) == 0 || errno == EEXIST;
}

static void writeConf(const double gainsDb[BAND_COUNT]) {
    char folder[4096];
    char path[4200];
    if (!userFolder(folder, sizeof folder) || !makeFolders(folder)) {
        return;
    }
    snprintf(path, sizeof path, "%s/" CONF_NAME, folder);
    FILE* file = fopen(path, "w");
    if (file == NULL) {
        return;
    }
    fprintf(file, "# dsp_eq3 gains in dB, -24 to +24\n");
    for (int band = 0; band < BAND_COUNT; ++band) {
        fprintf(file, "%s = %g\n", bandNames[band], gainsDb[band]);
    }
    fclose(file);
}

/* Loads the gains; returns 0 when there was no file. */
static int loadGains(double gainsDb[BAND_COUNT]) {
    for (int band = 0; band < BAND_COUNT; ++band) {
        gainsDb[band] = defaultGainsDb[band];
    }
    FILE* file = openConf();
    if (file != NULL) {
        readConf(file, gainsDb);
        fclose(file);
    }
    for (int band = 0; band < BAND_COUNT; ++band) {
        atomic_store_explicit(&bandGains[band], decibelsToFactor(gainsDb[band]),
                              memory_order_relaxed);
    }
    return file != NULL;
}

/* The coefficient of a one-pole low-pass filter with the given corner. */
static float onePole(double cornerHz, int sampleRate) {
    return (float)(1.0 - exp(-2.0 * M_PI * cornerHz / sampleRate));
}

static void tune(int sampleRate) {
    memset(&filter, 0, sizeof filter);
    filter.sampleRate = sampleRate;
    filter.lowCoefficient = onePole(LOW_SPLIT_HZ, sampleRate);
    filter.highCoefficient = onePole(HIGH_SPLIT_HZ, sampleRate);
}

static short clampSample(float value) {
    if (value >= 32767.0f) {
        return 32767;
    }
    if (value <= -32768.0f) {
        return -32768;
    }
    return (short)lrintf(value);
}

/* Filter memory that has decayed below hearing is cleared, so silence does
 * not leave the filters computing with subnormal numbers. */
static float settle(float state) {
    return fabsf(state) < 1e-12f ? 0.0f : state;
}

static void configure(KestrovaDspModule* module) {
    (void)module;
    double gainsDb[BAND_COUNT];
    if (!loadGains(gainsDb)) {
        writeConf(gainsDb);
    }
}

static int init(KestrovaDspModule* module) {
    (void)module;
    double gainsDb[BAND_COUNT];
    loadGains(gainsDb);
    tune(44100);
    return 0;
}

static int modifySamples(KestrovaDspModule* module, short* samples, int frames, int bitsPerSample,
                         int channels, int sampleRate) {
    (void)module;
    if (bitsPerSample != 16 || channels < 1 || sampleRate <= 0 || frames <= 0) {
        return frames;
    }
    if (sampleRate != filter.sampleRate) {
        tune(sampleRate);
    }
    const float low = atomic_load_explicit(&bandGains[BAND_LOW], memory_order_relaxed);
    const float mid = atomic_load_explicit(&bandGains[BAND_MID], memory_order_relaxed);
    const float high = atomic_load_explicit(&bandGains[BAND_HIGH], memory_order_relaxed);
    const int filtered = channels < MAX_CHANNELS ? channels : MAX_CHANNELS;

    for (int channel = 0; channel < filtered; ++channel) {
        float lowState = filter.lowState[channel];
        float splitState = filter.highSplitState[channel];
        short* sample = samples + channel;
        for (int frame = 0; frame < frames; ++frame, sample += channels) {
            const float x = *sample;
            lowState += filter.lowCoefficient * (x - lowState);
            splitState += filter.highCoefficient * (x - splitState);
            /* bass = lowState, mids = splitState - lowState, treble = x - splitState */
            *sample = clampSample(low * lowState + mid * (splitState - lowState) +
                                  high * (x - splitState));
        }
        filter.lowState[channel] = settle(lowState);
        filter.highSplitState[channel] = settle(splitState);
    }
    return frames;
}

static void quit(KestrovaDspModule* module) {
    (void)module;
}

static KestrovaDspModule equaliser = {
    .description = "Three-band equaliser (dsp_eq3)",
    .parentWindow = NULL,
    .libraryInstance = NULL,
    .configure = configure,
    .init = init,
    .modifySamples = modifySamples,
    .quit = quit,
    .userData = NULL,
};

static KestrovaDspModule* getModule(int index) {
    return index == 0 ? &equaliser : NULL;
}

static KestrovaDspHeader header = {
    .version = KESTROVA_DSP_HEADER_VERSION,
    .description = "Kestrova Radio three-band equaliser",
    .getModule = getModule,
};

KESTROVA_DSP_EXPORT KestrovaDspHeader* winampDSPGetHeader2(void) {
    return &header;
}
