#include "core/heap_tuning.h"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#ifdef __GLIBC__
#include <malloc.h>

// Free memory at the heap's top beyond this goes back to the system.
static const int TRIM_THRESHOLD_BYTES = 64 * 1024 * 1024;
#endif

void heap_tuning_apply(void)
{
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD_BYTES);
#endif
}
