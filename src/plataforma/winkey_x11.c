/* The Super-key helper, shipped beside the program as "winkey-hook".
 *
 * Watches the X server's raw key events (XInput2, so no window needs the focus
 * and no grab is taken) and prints the line "win" on standard output for each
 * lone tap of a Super key: pressed and released with no other key or button
 * pressed in between; a first line "pronto" says it listens. Its last
 * argument is the panel's process id; it exits when that process is gone,
 * when its output's reader is gone, or when the X server goes away. Without an X server or XInput2 it exits at once with status 1.
 */
#define _GNU_SOURCE
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static int e_super(Display* d, int tecla) {
  const KeySym s = XkbKeycodeToKeysym(d, (KeyCode)tecla, 0, 0);
  return s == XK_Super_L || s == XK_Super_R;
}

static int vivo(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char* fim = NULL;
  const long pid = strtol(argv[argc - 1], &fim, 10);
  if (!*argv[argc - 1] || *fim || pid <= 0) return 2;

  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  int opcode, evento, erro;
  /* From 2.1 on, raw events come whoever holds a grab. */
  int maior = 2, menor = 2;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &evento, &erro) ||
      XIQueryVersion(d, &maior, &menor) != Success || (maior == 2 && menor < 1))
    return 1;

  unsigned char bits[XIMaskLen(XI_LASTEVENT)];
  memset(bits, 0, sizeof bits);
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XISetMask(bits, XI_RawButtonPress);
  XIEventMask mascara = {XIAllMasterDevices, sizeof bits, bits};
  XISelectEvents(d, DefaultRootWindow(d), &mascara, 1);
  /* Listening from here on; the panel reads only lines holding "win". */
  XSync(d, False);
  if (puts("pronto") == EOF || fflush(stdout) == EOF) return 0;

  /* Wakes when the panel ends; kernels without pidfd fall back to polling. */
  const int pidfd = (int)syscall(SYS_pidfd_open, (pid_t)pid, 0);
  if (pidfd < 0 && !vivo((pid_t)pid)) return 0;

  char apertada[256];
  memset(apertada, 0, sizeof apertada);
  int supers = 0;   /* Super keys held now */
  int outra = 0;    /* another key or a button went down since the first Super */
  for (;;) {
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != opcode || !XGetEventData(d, &ev.xcookie))
        continue;
      const XIRawEvent* raw = (const XIRawEvent*)ev.xcookie.data;
      const int tecla = raw->detail & 255;
      if (ev.xcookie.evtype == XI_RawKeyPress) {
        if (!apertada[tecla]) { /* a repeat of a held key changes nothing */
          apertada[tecla] = 1;
          if (e_super(d, tecla)) {
            if (supers++ == 0) outra = 0;
          } else if (supers) {
            outra = 1;
          }
        }
      } else if (ev.xcookie.evtype == XI_RawKeyRelease) {
        if (apertada[tecla]) {
          apertada[tecla] = 0;
          if (e_super(d, tecla) && --supers == 0 && !outra) {
            if (puts("win") == EOF || fflush(stdout) == EOF) return 0;
          }
        }
      } else if (ev.xcookie.evtype == XI_RawButtonPress && supers) {
        outra = 1;
      }
      XFreeEventData(d, &ev.xcookie);
    }
    /* The output's reader going away is seen at once, not at the next tap: a
     * panel that restarts in place (exec) keeps its pid but closes its end. */
    struct pollfd fds[3] = {{ConnectionNumber(d), POLLIN, 0}, {STDOUT_FILENO, 0, 0}, {pidfd, POLLIN, 0}};
    const int n = poll(fds, pidfd >= 0 ? 3 : 2, pidfd >= 0 ? -1 : 1000);
    if (n < 0 && errno != EINTR) return 1;
    if (pidfd >= 0 ? (fds[2].revents & POLLIN) != 0 : !vivo((pid_t)pid)) return 0;
    if (fds[1].revents & (POLLERR | POLLHUP)) return 0;
    if (fds[0].revents & (POLLERR | POLLHUP)) return 1;
    /* Reads what arrived; an X connection that broke ends the program here. */
    if (fds[0].revents & POLLIN) XEventsQueued(d, QueuedAfterReading);
  }
}
