// A stand-in for libcapi20 that the loading test plants in the current folder. Should a
// program ever load it from there, its constructor leaves a file behind to say so.
#include <cstdio>

namespace {
__attribute__((constructor)) void planted() {
    if (std::FILE* f = std::fopen("planted-library-ran", "w")) std::fclose(f);
}
}  // namespace

extern "C" unsigned capi20_isinstalled() { return 0x1009; }
