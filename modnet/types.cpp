// SPDX-License-Identifier: MIT
// Module type table and lookups by type name.
#include "modnet/types.h"

#include <cstring>

// The table holds no names, so a lookup by name asks each handler in table order for its own and
// returns the first exact match.
const modnet_handler modnet_types[MODNET_TYPES_NUM] = {
    fm_handler,    generator_handler, sampler_handler, zuzevav_handler,      kicker_handler,
    delay_handler, distortion_handler, echo_handler,  filter_handler,       vocal_filter_handler,
    flanger_handler, lfo_handler,     loop_handler,   reverb_handler,
};

const char* modnet_type_name(modnet_handler handler) {
    if (!handler) return nullptr;
    // The name query passes no instance, buffers or net, so a handler must answer it without
    // touching them; the integer result carries the string's pointer.
    return reinterpret_cast<const char*>(handler(nullptr, 0, nullptr, nullptr, 0, MODNET_CMD_GET_NAME, nullptr));
}

modnet_handler modnet_find_type(const char* name) {
    if (!name) return nullptr;
    for (modnet_handler h : modnet_types) {
        const char* type = modnet_type_name(h);
        if (type && std::strcmp(type, name) == 0) return h;
    }
    return nullptr;
}
