/* test_plugin.c - a conversion plug-in for the builder's tests: the stored
 * form of a value is "#" followed by the value in upper case (ASCII); the
 * value "FAIL" is refused. */
#include <string.h>

#include "retrieval/plugin.h"

int32_t FormatInput(char *source, char *target, uint32_t targetSize) {
    size_t n = strlen(source);
    if (strcmp(source, "FAIL") == 0 || n + 2 > targetSize) return 1;
    target[0] = '#';
    for (size_t i = 0; i < n; ++i) {
        char c = source[i];
        target[i + 1] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
    }
    target[n + 1] = '\0';
    return 0;
}

int32_t FormatOutput(char *source, char *target, uint32_t targetSize) {
    size_t n = strlen(source);
    if (n == 0 || source[0] != '#' || n > targetSize) return 1;
    memcpy(target, source + 1, n);
    return 0;
}
