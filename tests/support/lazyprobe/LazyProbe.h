#pragma once

// A small library opened through a generated lazy table in the tests: its
// functions take every kind of argument an entry point must pass on.
#ifdef __cplusplus
extern "C" {
#endif

long lazy_probe_add(long a, long b);
// Integers beyond the six argument registers go on the stack; the doubles
// and the float go in vector registers.
double lazy_probe_mix(int a, double b, long c, float d, int e, int f, int g, int h, double i, long j);
// Sums `count` doubles: a variadic call, whose vector-register count is in al.
double lazy_probe_sum(int count, ...);
// Named in the table but not defined by the library.
long lazy_probe_missing(void);

#ifdef __cplusplus
}
#endif
