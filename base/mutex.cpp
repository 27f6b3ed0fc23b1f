// SPDX-License-Identifier: MIT
// Mutexes of the normal kind; each call returns the pthread result.
#include "base/mutex.h"

int mutex_create(pthread_mutex_t* m) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // With this type, a thread that locks a mutex it already holds deadlocks instead of getting an
    // error.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_NORMAL);
    int r = pthread_mutex_init(m, &attr);
    // An initialised mutex no longer depends on its attributes, so they can go here.
    pthread_mutexattr_destroy(&attr);
    return r;
}

int mutex_destroy(pthread_mutex_t* m) { return pthread_mutex_destroy(m); }
int mutex_lock(pthread_mutex_t* m) { return pthread_mutex_lock(m); }
int mutex_unlock(pthread_mutex_t* m) { return pthread_mutex_unlock(m); }
int mutex_trylock(pthread_mutex_t* m) { return pthread_mutex_trylock(m); }
