/* Plug-ins the tests load: a stereo gain in dB and a two-in one-out mix. */
#include <lv2/core/lv2.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

typedef struct {
    const float* gain;
    const float* in[2];
    float* out[2];
    int outputs;
} Plugin;

static LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char* path,
                              const LV2_Feature* const* features) {
    Plugin* p = (Plugin*)calloc(1, sizeof(Plugin));
    if (p)
        p->outputs = d->URI[sizeof("urn:brivio:test:") - 1] == 'g' ? 2 : 1;
    return p;
}

static void connect_port(LV2_Handle h, uint32_t port, void* data) {
    Plugin* p = (Plugin*)h;
    if (port == 0)
        p->gain = (const float*)data;
    else if (port <= 2)
        p->in[port - 1] = (const float*)data;
    else if (port <= 4)
        p->out[port - 3] = (float*)data;
}

static void run(LV2_Handle h, uint32_t n) {
    Plugin* p = (Plugin*)h;
    const float g = p->gain ? powf(10.0f, *p->gain / 20.0f) : 1.0f;
    for (uint32_t i = 0; i < n; ++i) {
        if (p->outputs == 2) {
            p->out[0][i] = p->in[0][i] * g;
            p->out[1][i] = p->in[1][i] * g;
        } else {
            p->out[0][i] = (p->in[0][i] + p->in[1][i]) * 0.5f * g;
        }
    }
}

static void cleanup(LV2_Handle h) { free(h); }

static const LV2_Descriptor descriptors[] = {
    {"urn:brivio:test:gain", instantiate, connect_port, NULL, run, NULL, cleanup, NULL},
    {"urn:brivio:test:mix", instantiate, connect_port, NULL, run, NULL, cleanup, NULL},
    {"urn:brivio:test:worker", instantiate, connect_port, NULL, run, NULL, cleanup, NULL},
};

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < 3 ? &descriptors[index] : NULL;
}
