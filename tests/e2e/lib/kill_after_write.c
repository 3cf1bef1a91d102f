/* Preloaded into the program (or the test harness) by the scenarios of writes
 * cut short: ends the process with SIGKILL right after its Nth write to a
 * file whose path ends with a given text (the database's write-ahead log,
 * say), as a killed process or a power cut would end it in the middle of
 * whatever it was writing. A write is one write, pwrite or pwrite64 call that
 * wrote something; a sync (fsync, fdatasync) of such a file counts too.
 *
 *   VELMORA_KILL_AFTER_WRITE=N
 *   VELMORA_KILL_WRITES_TO=data.sqlite-wal
 *   VELMORA_KILL_NOTE=/file   (optional: receives the kind of the last call
 *                              and its number, "pwrite64 41")
 *
 * Only the program itself counts (velmora or velmora_harness): WebKit's
 * processes and the driver inherit the variables and are left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static ssize_t (*real_write)(int, const void*, size_t);
static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
static ssize_t (*real_pwrite64)(int, const void*, size_t, off64_t);
static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static pthread_once_t once = PTHREAD_ONCE_INIT;
static long kill_after;
static long steps;
static char suffix[4096];
static char note[4096];

static void set_up(void) {
  real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  real_pwrite = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
  real_pwrite64 = (ssize_t(*)(int, const void*, size_t, off64_t))dlsym(RTLD_NEXT, "pwrite64");
  real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  real_fdatasync = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  const char* count = getenv("VELMORA_KILL_AFTER_WRITE");
  const char* to = getenv("VELMORA_KILL_WRITES_TO");
  const char* note_file = getenv("VELMORA_KILL_NOTE");
  char exe[4096];
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (!count || !to || !to[0] || length <= 0) return;
  exe[length] = '\0';
  const char* name = strrchr(exe, '/');
  if (!name || (strcmp(name + 1, "velmora") != 0 && strcmp(name + 1, "velmora_harness") != 0))
    return;
  strncpy(suffix, to, sizeof suffix - 1);
  if (note_file) strncpy(note, note_file, sizeof note - 1);
  kill_after = atol(count);
}

/* Whether `fd` is open on a file whose path ends with the suffix. */
static int is_counted(int fd) {
  if (kill_after <= 0) return 0;
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return 0;
  path[length] = '\0';
  size_t wanted = strlen(suffix);
  return (size_t)length >= wanted && strcmp(path + length - wanted, suffix) == 0;
}

/* Counts a call that succeeded; the Nth writes its note and ends the process. */
static void counted(const char* what, int fd) {
  if (!is_counted(fd)) return;
  long step = __atomic_add_fetch(&steps, 1, __ATOMIC_SEQ_CST);
  if (step != kill_after) return;
  if (note[0]) {
    char line[128];
    int n = snprintf(line, sizeof line, "%s %ld\n", what, step);
    int out = open(note, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out >= 0) {
      if (n > 0) (void)!real_write(out, line, (size_t)n);
      close(out);
    }
  }
  raise(SIGKILL);
}

ssize_t write(int fd, const void* data, size_t size) {
  pthread_once(&once, set_up);
  ssize_t n = real_write(fd, data, size);
  if (n > 0) counted("write", fd);
  return n;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
  pthread_once(&once, set_up);
  ssize_t n = real_pwrite(fd, data, size, at);
  if (n > 0) counted("pwrite", fd);
  return n;
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t at) {
  pthread_once(&once, set_up);
  ssize_t n = real_pwrite64(fd, data, size, at);
  if (n > 0) counted("pwrite64", fd);
  return n;
}

int fsync(int fd) {
  pthread_once(&once, set_up);
  int rc = real_fsync(fd);
  if (rc == 0) counted("fsync", fd);
  return rc;
}

int fdatasync(int fd) {
  pthread_once(&once, set_up);
  int rc = real_fdatasync(fd);
  if (rc == 0) counted("fdatasync", fd);
  return rc;
}
