/* testplug_outonly.c - a test conversion plug-in with FormatOutput only. */
#include <stdio.h>

#include "retrieval/plugin.h"

int32_t FormatOutput(char *source, char *target, uint32_t targetSize) {
    return snprintf(target, targetSize, "[%s]", source) < (int)targetSize ? 0 : 1;
}
