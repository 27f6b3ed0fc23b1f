// SPDX-License-Identifier: MIT
// The engine fields that the main thread and the renderer touch at the same
// time without a lock (the ones that are no std::atomic; song/zarnow.h says
// which), reached only through these helpers. The compiler then neither
// tears nor caches such an access, and the sanitizers know it is shared.
//
// shared_set and shared_get pair up across the threads: whatever one thread
// wrote before a shared_set is seen by the other after its shared_get has
// seen the value set (release and acquire order). The event queue passes
// events this way. shared_poke and shared_peek only keep the access itself
// whole, for values whose order against other writes does not matter: the
// level snapshot entries, and the line the snapshots record.
#pragma once
#include <type_traits>

template <typename T>
inline T shared_get(const T* field) {
    return __atomic_load_n(field, __ATOMIC_ACQUIRE);
}

template <typename T>
inline void shared_set(T* field, std::type_identity_t<T> value) {
    __atomic_store_n(field, value, __ATOMIC_RELEASE);
}

template <typename T>
inline T shared_peek(const T* field) {
    return __atomic_load_n(field, __ATOMIC_RELAXED);
}

template <typename T>
inline void shared_poke(T* field, std::type_identity_t<T> value) {
    __atomic_store_n(field, value, __ATOMIC_RELAXED);
}
