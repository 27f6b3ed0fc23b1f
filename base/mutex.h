// Thin wrappers over normal (non-recursive) POSIX mutexes.
#pragma once
#include <pthread.h>

int mutex_create(pthread_mutex_t* m);
int mutex_destroy(pthread_mutex_t* m);
int mutex_lock(pthread_mutex_t* m);
int mutex_unlock(pthread_mutex_t* m);
