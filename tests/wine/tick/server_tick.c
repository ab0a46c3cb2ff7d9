/* Preloaded into the wineserver: its monotonic clocks move in steps of 1/64 s, so every
   timed wait it runs ends on such a step, as a default-resolution Windows 10 (2004 and
   later) process's waits do. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>

#define TICK_NS 15625000LL

typedef int (*clock_gettime_fn)(clockid_t, struct timespec *);

int clock_gettime(clockid_t id, struct timespec *ts) {
  static clock_gettime_fn real;
  if (!real) real = (clock_gettime_fn)dlsym(RTLD_NEXT, "clock_gettime");
  int r = real(id, ts);
  if (r == 0 && (id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW || id == CLOCK_MONOTONIC_COARSE ||
                 id == CLOCK_BOOTTIME)) {
    long long ns = (long long)ts->tv_sec * 1000000000LL + ts->tv_nsec;
    ns -= ns % TICK_NS;
    ts->tv_sec = ns / 1000000000LL;
    ts->tv_nsec = ns % 1000000000LL;
  }
  return r;
}
