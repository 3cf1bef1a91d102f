// Starts a program on an X display and times what its window paints, by
// reading the screen's pixels every couple of milliseconds (XGetImage on the
// root window), not by asking the program.
//
//   screen_timer [--interval-us N] -- PROGRAM ARGS...
//
// The clock starts just before the program is forked and executed; the first
// line, "pid PID WALL_MS", gives the child and the wall clock (ms since the
// epoch) at that start. Commands are read one per line on standard input, and
// each one answers one line:
//
//   wait TIMEOUT_MS MARKER...     until every marker holds in one frame;
//                                 answers "ok MS_SINCE_START MS_SINCE_CLICK"
//                                 or "timeout"
//       MARKER: X,Y,W,H,RRGGBB,TOL,FRAC: at least FRAC of the rectangle's
//       pixels lie within TOL of the colour in every channel; a leading '!'
//       turns it round (less than FRAC of them do).
//   wait-shot TIMEOUT_MS FILE X Y MAXDIFF
//                                 until the rectangle at X,Y, as large as the
//                                 PPM file, differs from it in at most MAXDIFF
//                                 of its pixels (a fraction); same answer
//   wait-still TIMEOUT_MS QUIET_MS X Y W H [MIN_CHANGES [GO_ON]]
//                                 until the rectangle has changed at least
//                                 MIN_CHANGES times (default 0) and then not for
//                                 QUIET_MS; answers "ok MS MS CHANGES MS" with
//                                 the time of its last change since the start,
//                                 since the last click's press, the number of
//                                 changes, the time since the click's
//                                 release, then the time of each change since
//                                 the last click's press (at most 256); or
//                                 "timeout". With GO_ON 1 the rectangle is
//                                 compared first with the last frame the
//                                 previous wait-still read (the same rectangle),
//                                 so a change between the two counts (at the
//                                 time of this command's first reading)
//   trace DURATION_MS X Y W H     the times (since the start) of every change
//                                 of the rectangle during DURATION_MS, and a
//                                 PPM of each frame as FRAMES-PREFIX-N.ppm when
//                                 the environment names FRAMES_PREFIX
//   scroll X Y N                  moves the pointer and turns the wheel N
//                                 notches down (up if N < 0)
//   click X Y                     moves the pointer, presses button 1 (XTest)
//                                 and releases it 30 ms later; the click clocks
//                                 start at the press and at the release
//   shot FILE [X Y W H]           writes the screen, or a part, as a PPM
//   quit                          ends the program's process group
//
// The program runs in its own process group, ended at "quit" or at the end
// of the input; its standard output goes to standard error.
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static Display* display;
static Window root;
static double started_ms, clicked_ms, released_ms;
static pid_t child;
static long interval_us = 2000;

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

typedef struct {
  int x, y, w, h, r, g, b, tol, invert;
  double frac;
} marker;

static int parse_marker(const char* text, marker* m) {
  m->invert = text[0] == '!';
  if (m->invert) text++;
  unsigned rgb;
  if (sscanf(text, "%d,%d,%d,%d,%6x,%d,%lf", &m->x, &m->y, &m->w, &m->h, &rgb, &m->tol,
             &m->frac) != 7)
    return 0;
  m->r = (rgb >> 16) & 0xff;
  m->g = (rgb >> 8) & 0xff;
  m->b = rgb & 0xff;
  return m->w > 0 && m->h > 0;
}

static int near(int a, int b, int tol) {
  return abs(a - b) <= tol;
}

// One pixel of a 24/32-bit TrueColor image as 0xRRGGBB.
static unsigned long pixel(XImage* image, int x, int y) {
  return XGetPixel(image, x, y) & 0xffffff;
}

static XImage* grab(int x, int y, int w, int h) {
  return XGetImage(display, root, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
}

static int marker_holds(const marker* m) {
  XImage* image = grab(m->x, m->y, m->w, m->h);
  if (!image) return 0;
  long hits = 0;
  for (int y = 0; y < m->h; y++)
    for (int x = 0; x < m->w; x++) {
      unsigned long p = pixel(image, x, y);
      if (near((p >> 16) & 0xff, m->r, m->tol) && near((p >> 8) & 0xff, m->g, m->tol) &&
          near(p & 0xff, m->b, m->tol))
        hits++;
    }
  XDestroyImage(image);
  int holds = hits >= m->frac * m->w * m->h;
  return m->invert ? !holds : holds;
}

static void answer_ok(void) {
  double t = now_ms();
  printf("ok %.1f %.1f\n", t - started_ms, clicked_ms > 0 ? t - clicked_ms : -1.0);
  fflush(stdout);
}

static void answer(const char* text) {
  printf("%s\n", text);
  fflush(stdout);
}

static void command_wait(char* args) {
  char* save;
  char* tok = strtok_r(args, " \t\n", &save);
  if (!tok) return answer("error wait needs a timeout");
  double deadline = now_ms() + atof(tok);
  marker markers[16];
  int n = 0;
  while ((tok = strtok_r(NULL, " \t\n", &save)) && n < 16) {
    if (!parse_marker(tok, &markers[n])) return answer("error bad marker");
    n++;
  }
  for (;;) {
    int all = 1;
    for (int i = 0; i < n && all; i++) all = marker_holds(&markers[i]);
    if (all) return answer_ok();
    if (now_ms() > deadline) return answer("timeout");
    usleep(interval_us);
  }
}

typedef struct {
  int w, h;
  unsigned char* rgb;
} picture;

static int read_ppm(const char* file, picture* pic) {
  FILE* f = fopen(file, "rb");
  if (!f) return 0;
  int max;
  int ok = fscanf(f, "P6 %d %d %d", &pic->w, &pic->h, &max) == 3 && max == 255 && fgetc(f) != EOF;
  if (ok) {
    size_t size = (size_t)pic->w * pic->h * 3;
    pic->rgb = malloc(size);
    ok = fread(pic->rgb, 1, size, f) == size;
  }
  fclose(f);
  return ok;
}

static void command_wait_shot(char* args) {
  char file[4096];
  double timeout, maxdiff;
  int x, y;
  if (sscanf(args, "%lf %4095s %d %d %lf", &timeout, file, &x, &y, &maxdiff) != 5)
    return answer("error wait-shot TIMEOUT FILE X Y MAXDIFF");
  picture ref = {0};
  if (!read_ppm(file, &ref)) return answer("error cannot read the reference");
  double deadline = now_ms() + timeout;
  long allowed = (long)(maxdiff * ref.w * ref.h);
  for (;;) {
    XImage* image = grab(x, y, ref.w, ref.h);
    long diff = 0;
    for (int j = 0; image && j < ref.h && diff <= allowed; j++)
      for (int i = 0; i < ref.w; i++) {
        unsigned long p = pixel(image, i, j);
        const unsigned char* q = ref.rgb + ((size_t)j * ref.w + i) * 3;
        if ((p >> 16 & 0xff) != q[0] || (p >> 8 & 0xff) != q[1] || (p & 0xff) != q[2]) diff++;
      }
    if (image) XDestroyImage(image);
    if (image && diff <= allowed) {
      free(ref.rgb);
      return answer_ok();
    }
    if (now_ms() > deadline) {
      free(ref.rgb);
      return answer("timeout");
    }
    usleep(interval_us);
  }
}

// The last frame a wait-still read, for the next one that goes on from it.
static XImage* still_kept;

static void command_wait_still(char* args) {
  double timeout, quiet;
  int x, y, w, h, go_on = 0;
  long min_changes = 0;
  if (sscanf(args, "%lf %lf %d %d %d %d %ld %d", &timeout, &quiet, &x, &y, &w, &h, &min_changes,
             &go_on) < 6)
    return answer("error wait-still TIMEOUT QUIET X Y W H [MIN_CHANGES [GO_ON]]");
  double begun = now_ms(), last_change = begun;
  long changes = 0;
  static double change_at[256];
  XImage* previous = NULL;
  if (go_on && still_kept && still_kept->width == w && still_kept->height == h) {
    previous = still_kept;
    still_kept = NULL;
  } else {
    previous = grab(x, y, w, h);
  }
  if (still_kept) XDestroyImage(still_kept);
  still_kept = NULL;
  if (!previous) return answer("error cannot read the screen");
  size_t size = (size_t)previous->bytes_per_line * previous->height;
  for (;;) {
    usleep(interval_us);
    XImage* image = grab(x, y, w, h);
    double t = now_ms();
    if (!image) continue;
    if (memcmp(image->data, previous->data, size) != 0) {
      last_change = t;
      if (changes < 256) change_at[changes] = t;
      changes++;
    }
    XDestroyImage(previous);
    previous = image;
    if (changes >= min_changes && t - last_change >= quiet) break;
    if (t - begun > timeout) {
      XDestroyImage(previous);
      return answer("timeout");
    }
  }
  still_kept = previous;
  printf("ok %.1f %.1f %ld %.1f", last_change - started_ms,
         clicked_ms > 0 ? last_change - clicked_ms : -1.0, changes,
         released_ms > 0 ? last_change - released_ms : -1.0);
  for (long i = 0; i < changes && i < 256; i++)
    printf(" %.1f", clicked_ms > 0 ? change_at[i] - clicked_ms : -1.0);
  printf("\n");
  fflush(stdout);
}

static void write_ppm(const char* file, XImage* image, int w, int h);

static void command_trace(char* args) {
  double duration;
  int x, y, w, h;
  if (sscanf(args, "%lf %d %d %d %d", &duration, &x, &y, &w, &h) != 5)
    return answer("error trace DURATION X Y W H");
  const char* prefix = getenv("FRAMES_PREFIX");
  double begun = now_ms();
  XImage* previous = grab(x, y, w, h);
  if (!previous) return answer("error cannot read the screen");
  size_t size = (size_t)previous->bytes_per_line * previous->height;
  printf("ok");
  int frame = 0;
  while (now_ms() - begun < duration) {
    usleep(interval_us);
    XImage* image = grab(x, y, w, h);
    double t = now_ms();
    if (!image) continue;
    if (memcmp(image->data, previous->data, size) != 0) {
      printf(" %.1f", t - started_ms);
      if (prefix) {
        char file[4096];
        snprintf(file, sizeof file, "%s-%03d.ppm", prefix, frame++);
        write_ppm(file, image, w, h);
      }
    }
    XDestroyImage(previous);
    previous = image;
  }
  XDestroyImage(previous);
  printf("\n");
  fflush(stdout);
}

static void write_ppm(const char* file, XImage* image, int w, int h) {
  FILE* f = fopen(file, "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) {
      unsigned long p = pixel(image, i, j);
      fputc(p >> 16 & 0xff, f);
      fputc(p >> 8 & 0xff, f);
      fputc(p & 0xff, f);
    }
  fclose(f);
}

static void command_shot(char* args) {
  char file[4096];
  int x = 0, y = 0;
  int w = DisplayWidth(display, DefaultScreen(display));
  int h = DisplayHeight(display, DefaultScreen(display));
  int n = sscanf(args, "%4095s %d %d %d %d", file, &x, &y, &w, &h);
  if (n != 1 && n != 5) return answer("error shot FILE [X Y W H]");
  XImage* image = grab(x, y, w, h);
  if (!image) return answer("error cannot read the screen");
  write_ppm(file, image, w, h);
  XDestroyImage(image);
  answer("ok");
}

// XTest comes from its run-time library (xdotool's own), opened when the
// first click is asked for, so building needs no X extension headers.
typedef int (*fake_motion_fn)(Display*, int, int, int, unsigned long);
typedef int (*fake_button_fn)(Display*, unsigned, Bool, unsigned long);
static fake_motion_fn fake_motion;
static fake_button_fn fake_button;

static int load_xtest(void) {
  if (fake_motion) return 1;
  void* lib = dlopen("libXtst.so.6", RTLD_NOW);
  if (!lib) return 0;
  fake_motion = (fake_motion_fn)dlsym(lib, "XTestFakeMotionEvent");
  fake_button = (fake_button_fn)dlsym(lib, "XTestFakeButtonEvent");
  return fake_motion && fake_button;
}

static void command_click(char* args) {
  int x, y;
  if (sscanf(args, "%d %d", &x, &y) != 2) return answer("error click X Y");
  if (!load_xtest()) return answer("error no libXtst.so.6");
  fake_motion(display, -1, x, y, CurrentTime);
  XSync(display, False);
  usleep(20000);  // the page sees the pointer arrive before the press
  clicked_ms = now_ms();
  fake_button(display, 1, True, CurrentTime);
  XSync(display, False);
  usleep(30000);  // a hand holds the button down for a moment
  released_ms = now_ms();
  fake_button(display, 1, False, CurrentTime);
  XSync(display, False);
  answer("clicked");
}

static void command_scroll(char* args) {
  int x, y, n;
  if (sscanf(args, "%d %d %d", &x, &y, &n) != 3) return answer("error scroll X Y N");
  if (!load_xtest()) return answer("error no libXtst.so.6");
  fake_motion(display, -1, x, y, CurrentTime);
  unsigned button = n < 0 ? 4 : 5;
  for (int i = 0; i < abs(n); i++) {
    fake_button(display, button, True, CurrentTime);
    fake_button(display, button, False, CurrentTime);
    XSync(display, False);
    usleep(10000);
  }
  answer("scrolled");
}

static void end_child(void) {
  if (child <= 0) return;
  pid_t group = child;
  kill(-group, SIGTERM);
  for (int i = 0; i < 300; i++) {
    if (waitpid(child, NULL, WNOHANG) == child) {
      child = 0;
      break;
    }
    if (i == 200) kill(-group, SIGKILL);
    usleep(10000);
  }
  if (child > 0) waitpid(child, NULL, 0);
  // Whatever of the group is left (helper processes) goes too.
  kill(-group, SIGKILL);
  child = 0;
}

int main(int argc, char** argv) {
  int first = 1;
  for (; first < argc; first++) {
    if (strcmp(argv[first], "--") == 0) {
      first++;
      break;
    }
    if (strcmp(argv[first], "--interval-us") == 0 && first + 1 < argc)
      interval_us = atol(argv[++first]);
  }
  if (first >= argc) {
    fprintf(stderr, "usage: screen_timer [--interval-us N] -- PROGRAM ARGS...\n");
    return 2;
  }
  display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "screen_timer: no display\n");
    return 2;
  }
  root = DefaultRootWindow(display);
  signal(SIGPIPE, SIG_IGN);  // a reader gone must not keep the program alive
  struct timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  started_ms = now_ms();
  child = fork();
  if (child == 0) {
    setpgid(0, 0);
    dup2(2, 1);  // standard output carries the answers alone
    execvp(argv[first], argv + first);
    _exit(127);
  }
  setpgid(child, child);
  // The wall clock at the start too, so that times the program reads on its
  // own clock (a page's performance.timeOrigin) can be set against the screen's.
  printf("pid %d %.1f\n", child, wall.tv_sec * 1e3 + wall.tv_nsec / 1e6);
  fflush(stdout);

  char line[8192];
  while (fgets(line, sizeof line, stdin)) {
    char* rest = line;
    char* word = strsep(&rest, " \t\n");
    if (!rest) rest = "";
    if (strcmp(word, "wait") == 0) command_wait(rest);
    else if (strcmp(word, "wait-shot") == 0) command_wait_shot(rest);
    else if (strcmp(word, "wait-still") == 0) command_wait_still(rest);
    else if (strcmp(word, "click") == 0) command_click(rest);
    else if (strcmp(word, "scroll") == 0) command_scroll(rest);
    else if (strcmp(word, "trace") == 0) command_trace(rest);
    else if (strcmp(word, "shot") == 0) command_shot(rest);
    else if (strcmp(word, "quit") == 0) break;
    else if (*word) answer("error unknown command");
  }
  end_child();
  answer("ended");
  XCloseDisplay(display);
  return 0;
}
