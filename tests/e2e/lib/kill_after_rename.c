/* Preloaded into Velmora by the end-to-end scenarios of an interrupted data
 * move: ends the program with SIGKILL right after its Nth rename whose source
 * or destination is one of the paths named (a folder counts with everything
 * below it), as a killed process or a power cut would end it.
 *
 *   VELMORA_KILL_AFTER_RENAME=N
 *   VELMORA_KILL_RENAMES_UNDER=/path/one:/path/two
 *
 * Only the program itself counts: WebKit's processes and the driver inherit
 * the variables and are left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int (*real_rename)(const char*, const char*);
static pthread_once_t once = PTHREAD_ONCE_INIT;
static long kill_after;
static long renames;
static char paths[8192];

static void set_up(void) {
  real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  const char* count = getenv("VELMORA_KILL_AFTER_RENAME");
  const char* under = getenv("VELMORA_KILL_RENAMES_UNDER");
  char exe[4096];
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (!count || !under || length <= 0) return;
  exe[length] = '\0';
  const char* name = strrchr(exe, '/');
  if (!name || strcmp(name + 1, "velmora") != 0) return;
  strncpy(paths, under, sizeof paths - 1);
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

int rename(const char* from, const char* to) {
  pthread_once(&once, set_up);
  int rc = real_rename(from, to);
  if (rc == 0 && kill_after > 0 && (is_under(from) || is_under(to)) &&
      __atomic_add_fetch(&renames, 1, __ATOMIC_SEQ_CST) == kill_after)
    raise(SIGKILL);
  return rc;
}
