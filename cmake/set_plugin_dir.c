/*
 * set_plugin_dir.c - a tool of the install step: writes the plug-in folder
 * of the prefix actually installed to into an installed copy of the
 * library, in place.
 *
 *   set_plugin_dir FILE FOLDER
 *
 * The library holds its installed plug-in folder after the marker
 * "RT-INSTALLED-PLUGIN-DIR=", padded with '/' to a fixed room (see
 * src/platform/plugin_path.cc). Every such place in FILE gets FOLDER, padded
 * with '/' to the same room, so no other byte of the file moves. Exit
 * status 0 when at least one place was written, 1 otherwise.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char kMarker[] = "RT-INSTALLED-PLUGIN-DIR=";

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: set_plugin_dir FILE FOLDER ROOM\n");
        return 2;
    }
    const char *path = argv[1], *folder = argv[2];
    const long room = strtol(argv[3], NULL, 10);
    const size_t length = strlen(folder);
    if (room <= 0 || length == 0 || (long)length > room) {
        fprintf(stderr, "set_plugin_dir: %s does not fit in %ld characters\n", folder, room);
        return 1;
    }
    FILE *f = fopen(path, "r+b");
    if (!f) {
        perror(path);
        return 1;
    }
    char *text = NULL;
    size_t size = 0, have = 0;
    for (;;) {
        if (have == size) {
            size = size ? 2 * size : 1 << 20;
            char *more = realloc(text, size);
            if (!more) return 1;
            text = more;
        }
        const size_t n = fread(text + have, 1, size - have, f);
        if (n == 0) break;
        have += n;
    }
    const size_t markerLength = sizeof kMarker - 1;
    int written = 0;
    for (size_t at = 0; at + markerLength + (size_t)room <= have; ++at) {
        if (memcmp(text + at, kMarker, markerLength) != 0) continue;
        char *place = text + at + markerLength;
        memset(place, '/', (size_t)room);
        memcpy(place, folder, length);
        if (fseek(f, (long)(at + markerLength), SEEK_SET) != 0 || fwrite(place, 1, (size_t)room, f) != (size_t)room) {
            perror(path);
            return 1;
        }
        ++written;
        at += markerLength + (size_t)room - 1;
    }
    free(text);
    if (fclose(f) != 0) {
        perror(path);
        return 1;
    }
    if (written == 0) fprintf(stderr, "set_plugin_dir: no plug-in folder in %s\n", path);
    return written > 0 ? 0 : 1;
}
