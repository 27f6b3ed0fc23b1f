// SPDX-License-Identifier: MIT
// The fourteen module types, in the order the loaders search them by name.
#pragma once
#include "modnet/modnet.h"

intptr_t fm_handler(void*, int32_t, float**, float**, int32_t, int32_t, modnet_net*);
intptr_t generator_handler(void*, int32_t, float**, float**, int32_t, int32_t, modnet_net*);
intptr_t sampler_handler(void*, int32_t, float**, float**, int32_t, int32_t, modnet_net*);
intptr_t zuzevav_handler(void*, int32_t, float**, float**, int32_t, int32_t, modnet_net*);
intptr_t kicker_handler(void*, int32_t, float**, float**, int32_t, int32_t, modnet_net*);
intptr_t delay_handler(void*, int32_t, float**, float**, int32_t, int32_t, modnet_net*);
intptr_t distortion_handler(void*, int32_t, float**, float**, int32_t, int32_t, modnet_net*);
intptr_t echo_handler(void*, int32_t, float**, float**, int32_t, int32_t, modnet_net*);
intptr_t filter_handler(void*, int32_t, float**, float**, int32_t, int32_t, modnet_net*);
intptr_t vocal_filter_handler(void*, int32_t, float**, float**, int32_t, int32_t, modnet_net*);
intptr_t flanger_handler(void*, int32_t, float**, float**, int32_t, int32_t, modnet_net*);
intptr_t lfo_handler(void*, int32_t, float**, float**, int32_t, int32_t, modnet_net*);
intptr_t loop_handler(void*, int32_t, float**, float**, int32_t, int32_t, modnet_net*);
intptr_t reverb_handler(void*, int32_t, float**, float**, int32_t, int32_t, modnet_net*);

constexpr int MODNET_TYPES_NUM = 14;
extern const modnet_handler modnet_types[MODNET_TYPES_NUM];

// The handler whose type name equals name, or null.
modnet_handler modnet_find_type(const char* name);
// The type name a handler reports, or null.
const char* modnet_type_name(modnet_handler handler);
