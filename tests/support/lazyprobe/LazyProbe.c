/*
 * Computes results that depend on each argument, so a value lost or swapped on the way in shows in
 * the sum.
 */
#include "LazyProbe.h"

#include <stdarg.h>

long lazy_probe_add(long a, long b) { return a + b; }

double lazy_probe_mix(int a, double b, long c, float d, int e, int f, int g, int h, double i, long j)
{
    /* Each argument has its own power of ten: ten ones give 1111111111. */
    return a + b * 10 + (double)c * 100 + d * 1000 + e * 1e4 + f * 1e5 + g * 1e6 + h * 1e7 + i * 1e8 + (double)j * 1e9;
}

double lazy_probe_sum(int count, ...)
{
    va_list values;
    va_start(values, count);
    double sum = 0;
    for (int k = 0; k < count; ++k)
        sum += va_arg(values, double);
    va_end(values);
    return sum;
}
