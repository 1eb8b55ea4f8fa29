/* runner.c - times whole processes for the per-request comparison. Reads a
 * job file, one job a line, fields separated by tabs:
 *
 *   NAME  FOLDER  STDIN-TEXT  PROGRAM  ARGS...
 *
 * (in STDIN-TEXT "\n" stands for a line end; "-" for no input). Runs every
 * job once to record its output (written to OUT/NAME.out), then ROUNDS more
 * times round robin, each run a fresh process started with posix_spawn in
 * FOLDER with its input on a pipe and its output read to the end; the time
 * runs from before the start to after the exit. Prints per job the median
 * and the minimum in microseconds and the exit status, tab-separated.
 *
 *   runner JOBS OUT ROUNDS
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { kMaxJobs = 512, kMaxArgs = 32 };

typedef struct {
    char *name, *folder, *input;
    size_t inputLen;
    char *argv[kMaxArgs + 1];
    double *times;
    int status;
} Job;

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

/* Runs the job once; its output goes to `keep` when given. Returns the time
 * in microseconds. */
static double RunOnce(Job *j, FILE *keep) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        perror("pipe");
        exit(1);
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addchdir_np(&fa, j->folder);
    double t0 = Now();
    pid_t pid;
    int rc = posix_spawn(&pid, j->argv[0], &fa, NULL, j->argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        fprintf(stderr, "runner: cannot start %s: %s\n", j->argv[0], strerror(rc));
        exit(1);
    }
    /* Inputs are one short line: they fit into the pipe at once. */
    if (j->inputLen > 0 && write(in[1], j->input, j->inputLen) < 0) perror("write");
    close(in[1]);
    char buf[65536];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        if (keep) fwrite(buf, 1, (size_t)n, keep);
    close(out[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    double t1 = Now();
    j->status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return t1 - t0;
}

static int Cmp(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: runner JOBS OUT ROUNDS\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "r");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    int rounds = atoi(argv[3]);
    if (rounds < 1) rounds = 1;
    static Job jobs[kMaxJobs];
    int count = 0;
    char *line = NULL;
    size_t cap = 0;
    while (getline(&line, &cap, f) > 0 && count < kMaxJobs) {
        line[strcspn(line, "\n")] = 0;
        if (line[0] == 0 || line[0] == '#') continue;
        Job *j = &jobs[count];
        char *save = NULL;
        char *field[kMaxArgs + 3];
        int nf = 0;
        for (char *t = strtok_r(strdup(line), "\t", &save); t && nf < kMaxArgs + 3; t = strtok_r(NULL, "\t", &save))
            field[nf++] = t;
        if (nf < 4) continue;
        j->name = field[0];
        j->folder = field[1];
        j->input = strcmp(field[2], "-") == 0 ? strdup("") : field[2];
        /* "\n" in the input text stands for a line end. */
        char *w = j->input;
        for (char *r = j->input; *r; ++r) {
            if (r[0] == '\\' && r[1] == 'n') {
                *w++ = '\n';
                ++r;
            } else {
                *w++ = *r;
            }
        }
        *w = 0;
        j->inputLen = strlen(j->input);
        for (int i = 3; i < nf; ++i) j->argv[i - 3] = field[i];
        j->argv[nf - 3] = NULL;
        j->times = calloc((size_t)rounds, sizeof(double));
        ++count;
    }
    fclose(f);
    for (int i = 0; i < count; ++i) {
        char path[4096];
        snprintf(path, sizeof path, "%s/%s.out", argv[2], jobs[i].name);
        FILE *keep = fopen(path, "w");
        RunOnce(&jobs[i], keep);
        if (keep) fclose(keep);
    }
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < count; ++i) jobs[i].times[r] = RunOnce(&jobs[i], NULL);
    for (int i = 0; i < count; ++i) {
        Job *j = &jobs[i];
        qsort(j->times, (size_t)rounds, sizeof(double), Cmp);
        double med = rounds % 2 ? j->times[rounds / 2] : (j->times[rounds / 2 - 1] + j->times[rounds / 2]) / 2;
        printf("%s\t%.1f\t%.1f\t%d\n", j->name, med, j->times[0], j->status);
    }
    return 0;
}
