/* Preloaded into a test: pthread_create fails with EAGAIN once it has made
 * LUMERIDE_MAX_LINHAS threads, as it does when the system runs out of them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>

static atomic_int feitas;

int pthread_create(pthread_t* t, const pthread_attr_t* a, void* (*f)(void*), void* arg) {
  static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  if (!real) real = (int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))dlsym(RTLD_NEXT, "pthread_create");
  const char* v = getenv("LUMERIDE_MAX_LINHAS");
  if (v && atomic_fetch_add(&feitas, 1) >= atoi(v)) return EAGAIN;
  return real(t, a, f, arg);
}
