// What the machine uses of Linux that emscripten's C library lacks.
#include <cstddef>
#include <sys/random.h>
#include <unistd.h>

// getrandom(2): the same bytes as getentropy, which the browser and
// Node.js give from their own source (at most 256 a call).
extern "C" ssize_t getrandom(void* buf, size_t n, unsigned) {
    if (n > 256) n = 256;
    return getentropy(buf, n) == 0 ? ssize_t(n) : -1;
}
