/* Plug-ins the tests load: a stereo gain in dB with a trim, a mute and a
 * polarity kept by its state interface, and a two-in one-out mix. */
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define GAIN_URI "urn:brivio:test:gain"
#define POLARITY_URI GAIN_URI "#polarity"
#define INT_URI "http://lv2plug.in/ns/ext/atom#Int"

/* The port pointers belong to the host and are set through connect_port. calloc leaves them null
   until then, which run tests for gain, trim and mute but not for the audio ports. */
typedef struct {
    const float* gain;
    const float* trim;
    const float* mute;
    const float* in[2];
    float* out[2];
    /* Chooses the branch in run: 2 for the gain, 1 for the other descriptors. */
    int outputs;
    int32_t polarity;
    LV2_URID polarityKey, intType;
} Plugin;

static LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char* path,
                              const LV2_Feature* const* features) {
    Plugin* p = (Plugin*)calloc(1, sizeof(Plugin));
    if (!p)
        return NULL;
    p->outputs = strcmp(d->URI, GAIN_URI) == 0 ? 2 : 1;
    p->polarity = 1;
    /* The feature list ends with a null entry. If the host offers no URID map, both keys stay 0. */
    for (int i = 0; features && features[i]; ++i)
        if (strcmp(features[i]->URI, LV2_URID__map) == 0) {
            LV2_URID_Map* map = (LV2_URID_Map*)features[i]->data;
            p->polarityKey = map->map(map->handle, POLARITY_URI);
            p->intType = map->map(map->handle, INT_URI);
        }
    return p;
}

static void connect_port(LV2_Handle h, uint32_t port, void* data) {
    Plugin* p = (Plugin*)h;
    /* Audio ports are offset into their arrays, so port 2 is in[1] and port 4 is out[1]. */
    switch (port) {
    case 0: p->gain = (const float*)data; break;
    case 1: case 2: p->in[port - 1] = (const float*)data; break;
    case 3: case 4: p->out[port - 3] = (float*)data; break;
    case 5: p->trim = (const float*)data; break;
    case 6: p->mute = (const float*)data; break;
    }
}

static void run(LV2_Handle h, uint32_t n) {
    Plugin* p = (Plugin*)h;
    float db = p->gain ? *p->gain : 0.0f;
    if (p->trim)
        db += *p->trim;
    /* Decibels to a factor: a gain of -26 with a trim of 6 is -20 dB, so 0.1, or -0.1 with
       polarity -1. */
    float g = powf(10.0f, db / 20.0f) * (float)p->polarity;
    if (p->mute && *p->mute > 0.5f)
        g = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        if (p->outputs == 2) {
            p->out[0][i] = p->in[0][i] * g;
            p->out[1][i] = p->in[1][i] * g;
        } else {
            /* Halving the sum keeps two full-scale inputs within full scale at 0 dB: 0.6 and 0.2
               give 0.4. Only out[0] is written. */
            p->out[0][i] = (p->in[0][i] + p->in[1][i]) * 0.5f * g;
        }
    }
}

static void cleanup(LV2_Handle h) { free(h); }

static LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store,
                             LV2_State_Handle handle, uint32_t flags,
                             const LV2_Feature* const* features) {
    Plugin* p = (Plugin*)h;
    /* The key, type and size passed here are the ones restore asks for and compares. */
    return store(handle, p->polarityKey, &p->polarity, sizeof(int32_t), p->intType,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

static LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve,
                                LV2_State_Handle handle, uint32_t flags,
                                const LV2_Feature* const* features) {
    Plugin* p = (Plugin*)h;
    size_t size = 0;
    uint32_t type = 0, f = 0;
    const void* v = retrieve(handle, p->polarityKey, &size, &type, &f);
    /* A missing value or one of another size or type leaves the polarity alone. The sign alone is
       used, so a stored -5 becomes -1 and 0 becomes 1, and the polarity can't change the level. */
    if (v && size == sizeof(int32_t) && type == p->intType)
        p->polarity = *(const int32_t*)v < 0 ? -1 : 1;
    return LV2_STATE_SUCCESS;
}

static const void* extension_data(const char* uri) {
    static const LV2_State_Interface state = {save, restore};
    return strcmp(uri, LV2_STATE__interface) == 0 ? &state : NULL;
}

/* The position is the index the host asks for. The entries share their functions, and instantiate
   tells them apart by URI; only the gain exposes the state interface. */
static const LV2_Descriptor descriptors[] = {
    {GAIN_URI, instantiate, connect_port, NULL, run, NULL, cleanup, extension_data},
    {"urn:brivio:test:mix", instantiate, connect_port, NULL, run, NULL, cleanup, NULL},
    {"urn:brivio:test:worker", instantiate, connect_port, NULL, run, NULL, cleanup, NULL},
};

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    /* Null tells the host that the list has ended, so the limit must match the number of entries. */
    return index < 3 ? &descriptors[index] : NULL;
}
