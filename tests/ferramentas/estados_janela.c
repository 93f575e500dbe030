/* Prints the window-state requests (_NET_WM_STATE) that windows send to the
 * window manager, one line each: the window's title, the action (remove, add
 * or toggle) and the names of the states. Prints "pronto" once it listens;
 * runs until it is ended. With no window manager on the display the requests
 * reach nobody else, so a test sees exactly what the program asked for. */
#include <X11/Xlib.h>
#include <stdio.h>

static void nome_do_atomo(Display* d, long a) {
  if (!a) return;
  char* n = XGetAtomName(d, (Atom)a);
  printf(" %s", n ? n : "?");
  if (n) XFree(n);
}

int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  Atom estado = XInternAtom(d, "_NET_WM_STATE", False);
  XSelectInput(d, DefaultRootWindow(d), StructureNotifyMask);
  XSync(d, False);
  printf("pronto\n");
  fflush(stdout);
  static const char* ACOES[] = {"remove", "add", "toggle"};
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != ClientMessage || e.xclient.message_type != estado || e.xclient.format != 32) continue;
    long acao = e.xclient.data.l[0];
    char* titulo = NULL;
    XFetchName(d, e.xclient.window, &titulo);
    printf("%s %s", titulo ? titulo : "?", acao >= 0 && acao <= 2 ? ACOES[acao] : "?");
    if (titulo) XFree(titulo);
    nome_do_atomo(d, e.xclient.data.l[1]);
    nome_do_atomo(d, e.xclient.data.l[2]);
    printf("\n");
    fflush(stdout);
  }
}
