/* Preloaded into Velmora by the end-to-end scenarios of an interrupted data
 * move: ends the program with SIGKILL right after its Nth change of one of
 * the paths named (a folder counts with everything below it), as a killed
 * process or a power cut would end it. A change is a rename, whose source or
 * destination is such a path, or a removal of such a path (unlink, unlinkat,
 * rmdir, remove): the move's journal, each set-aside, each entry, config.json,
 * the deletion of what was set aside and of the journal.
 *
 *   VELMORA_KILL_AFTER_STEP=N
 *   VELMORA_KILL_STEPS_UNDER=/path/one:/path/two
 *   VELMORA_KILL_NOTE=/file   (optional: receives the step that was the
 *                              last, "rename FROM TO" or "remove PATH")
 *
 * Only the program itself counts: WebKit's processes and the driver inherit
 * the variables and are left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int (*real_rename)(const char*, const char*);
static int (*real_unlink)(const char*);
static int (*real_unlinkat)(int, const char*, int);
static int (*real_rmdir)(const char*);
static int (*real_remove)(const char*);
static pthread_once_t once = PTHREAD_ONCE_INIT;
static long kill_after;
static long steps;
static char paths[8192];
static char note[4096];

static void set_up(void) {
  real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  real_unlink = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
  real_unlinkat = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
  real_rmdir = (int (*)(const char*))dlsym(RTLD_NEXT, "rmdir");
  real_remove = (int (*)(const char*))dlsym(RTLD_NEXT, "remove");
  const char* count = getenv("VELMORA_KILL_AFTER_STEP");
  const char* under = getenv("VELMORA_KILL_STEPS_UNDER");
  const char* note_file = getenv("VELMORA_KILL_NOTE");
  char exe[4096];
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (!count || !under || length <= 0) return;
  exe[length] = '\0';
  const char* name = strrchr(exe, '/');
  if (!name || strcmp(name + 1, "velmora") != 0) return;
  strncpy(paths, under, sizeof paths - 1);
  if (note_file) strncpy(note, note_file, sizeof note - 1);
  kill_after = atol(count);
}

static int is_under(const char* path) {
  if (!path) return 0;
  const char* start = paths;
  while (*start) {
    const char* end = strchr(start, ':');
    size_t length = end ? (size_t)(end - start) : strlen(start);
    if (length > 0 && strncmp(path, start, length) == 0 &&
        (path[length] == '\0' || path[length] == '/'))
      return 1;
    if (!end) break;
    start = end + 1;
  }
  return 0;
}

/* Counts a change that succeeded; the Nth writes its note and ends the
 * process. */
static void changed(const char* what, const char* one, const char* two) {
  if (kill_after <= 0 || !(is_under(one) || (two && is_under(two)))) return;
  if (__atomic_add_fetch(&steps, 1, __ATOMIC_SEQ_CST) != kill_after) return;
  if (note[0]) {
    char line[8300];
    int n = snprintf(line, sizeof line, "%s %s%s%s\n", what, one, two ? " " : "", two ? two : "");
    int fd = open(note, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (n > 0) (void)!write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
      close(fd);
    }
  }
  raise(SIGKILL);
}

int rename(const char* from, const char* to) {
  pthread_once(&once, set_up);
  int rc = real_rename(from, to);
  if (rc == 0) changed("rename", from, to);
  return rc;
}

/* unlink, rmdir and remove take one path and are counted alike. */
#define COUNTED_REMOVAL(name)                    \
  int name(const char* path) {                   \
    pthread_once(&once, set_up);                 \
    int rc = real_##name(path);                  \
    if (rc == 0) changed("remove", path, NULL);  \
    return rc;                                   \
  }

COUNTED_REMOVAL(unlink)
COUNTED_REMOVAL(rmdir)
COUNTED_REMOVAL(remove)

/* A name relative to a folder descriptor is counted by its whole path. */
int unlinkat(int dir, const char* path, int flags) {
  pthread_once(&once, set_up);
  char whole[8192] = "";
  if (path[0] != '/' && dir != AT_FDCWD && strlen(path) < sizeof whole / 2) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
    ssize_t length = readlink(link, whole, sizeof whole / 2);
    if (length > 0) {
      whole[length] = '/';
      strcpy(whole + length + 1, path);
    } else {
      whole[0] = '\0';
    }
  }
  int rc = real_unlinkat(dir, path, flags);
  if (rc == 0) changed("remove", whole[0] ? whole : path, NULL);
  return rc;
}
