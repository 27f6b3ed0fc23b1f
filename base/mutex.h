// SPDX-License-Identifier: MIT
// Thin wrappers over normal (non-recursive) POSIX mutexes.
#pragma once
#include <pthread.h>

int mutex_create(pthread_mutex_t* m);
int mutex_destroy(pthread_mutex_t* m);
int mutex_lock(pthread_mutex_t* m);
int mutex_unlock(pthread_mutex_t* m);
// Takes the mutex only when it is free; 0 when taken, non-zero when busy.
int mutex_trylock(pthread_mutex_t* m);
