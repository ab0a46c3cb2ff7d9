/* Preloaded into Wine's client processes: a select() with no descriptors (how Wine's Sleep
   waits) lasts until the next 1/64 s step of the monotonic clock, as a Sleep does on a
   default-resolution Windows 10 (2004 and later). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/select.h>
#include <time.h>

#define TICK_NS 15625000LL

typedef int (*select_fn)(int, fd_set *, fd_set *, fd_set *, struct timeval *);

int select(int nfds, fd_set *r, fd_set *w, fd_set *e, struct timeval *timeout) {
  static select_fn real;
  if (!real) real = (select_fn)dlsym(RTLD_NEXT, "select");
  if (nfds == 0 && timeout && (timeout->tv_sec > 0 || timeout->tv_usec > 0)) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long start = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
    long long end = start + (long long)timeout->tv_sec * 1000000000LL + (long long)timeout->tv_usec * 1000LL;
    end = (end + TICK_NS - 1) / TICK_NS * TICK_NS;
    long long us = (end - start + 999) / 1000;
    timeout->tv_sec = us / 1000000;
    timeout->tv_usec = us % 1000000;
  }
  return real(nfds, r, w, e, timeout);
}
