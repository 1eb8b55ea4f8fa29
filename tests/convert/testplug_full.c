/* testplug_full.c - a test conversion plug-in exporting all three
 * functions: input upper-cases, output adds "<>", search answers "X=term". */
#include <stdio.h>
#include <string.h>

#include "retrieval/plugin.h"

int32_t FormatInput(char *source, char *target, uint32_t targetSize) {
    size_t i = 0;
    for (; source[i] && i + 1 < targetSize; ++i)
        target[i] = (char)(source[i] >= 'a' && source[i] <= 'z' ? source[i] - 32 : source[i]);
    target[i] = 0;
    return 0;
}

int32_t FormatOutput(char *source, char *target, uint32_t targetSize) {
    return snprintf(target, targetSize, "<%s>", source) < (int)targetSize ? 0 : 1;
}

int32_t FormatSearch(char *term, char *target, uint32_t targetSize, FormatSearchInfo *info) {
    (void)info;
    return snprintf(target, targetSize, "X=%s", term) < (int)targetSize ? 0 : 1;
}
