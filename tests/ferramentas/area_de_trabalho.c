/* The screen's work area and a window's place in it, as a window manager
 * sees them.
 *   area_de_trabalho doca <px>          a dock along the top edge that keeps
 *                                       <px> rows for itself (a strut); prints
 *                                       "pronto" once shown, runs until ended
 *   area_de_trabalho medir <titulo>     the window's rectangle on the screen,
 *                                       then the work area (the manager's
 *                                       _NET_WORKAREA, else the whole screen),
 *                                       each as "x y w h" on its own line
 *   area_de_trabalho restaurar <titulo> asks for the window to leave the
 *                                       maximized state, as a pager does; with
 *                                       no manager to act on it, takes the
 *                                       state off the window as one would
 *   area_de_trabalho gerente -          exit 0 when a window manager runs
 * Exit 1 when no window has that title. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "achar_janela.h"

static unsigned long* propriedade(Display* d, Window w, const char* nome, Atom tipo, unsigned long* n) {
  Atom t = 0;
  int formato = 0;
  unsigned long resto = 0;
  unsigned char* dados = NULL;
  *n = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, nome, False), 0, 1024, False, tipo, &t, &formato, n, &resto,
                         &dados) != Success || t != tipo || formato != 32) {
    if (dados) XFree(dados);
    *n = 0;
    return NULL;
  }
  return (unsigned long*)dados;
}

static int ha_gerente(Display* d) {
  unsigned long n = 0, m = 0;
  unsigned long* a = propriedade(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &n);
  if (!a) return 0;
  unsigned long* b = n == 1 ? propriedade(d, (Window)a[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &m) : NULL;
  int sim = b && m == 1 && b[0] == a[0];
  XFree(a);
  if (b) XFree(b);
  return sim;
}

static void doca(Display* d, int px) {
  int largura = DisplayWidth(d, DefaultScreen(d));
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, (unsigned)largura, (unsigned)px, 0, 0, 0x404040);
  Atom tipo = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  (unsigned char*)&tipo, 1);
  long strut[12] = {0, 0, px, 0, 0, 0, 0, 0, 0, largura - 1, 0, 0};
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                  (unsigned char*)strut, 12);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                  (unsigned char*)strut, 4);
  XSelectInput(d, w, StructureNotifyMask);
  XMapWindow(d, w);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify) break;
  }
  printf("pronto\n");
  fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
  }
}

static int medir(Display* d, Window w) {
  XWindowAttributes a;
  Window filho;
  int x = 0, y = 0;
  if (!XGetWindowAttributes(d, w, &a)) return 1;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &filho);
  printf("%d %d %d %d\n", x, y, a.width, a.height);
  unsigned long n = 0;
  unsigned long* area = propriedade(d, DefaultRootWindow(d), "_NET_WORKAREA", XA_CARDINAL, &n);
  if (area && n >= 4)
    printf("%lu %lu %lu %lu\n", area[0], area[1], area[2], area[3]);
  else
    printf("0 0 %d %d\n", DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)));
  if (area) XFree(area);
  return 0;
}

static int restaurar(Display* d, Window w) {
  Atom estado = XInternAtom(d, "_NET_WM_STATE", False);
  Atom vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  Atom horz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  if (ha_gerente(d)) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = estado;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 0; /* remove */
    e.xclient.data.l[1] = (long)vert;
    e.xclient.data.l[2] = (long)horz;
    e.xclient.data.l[3] = 2; /* from a pager */
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    return 0;
  }
  unsigned long n = 0, k = 0;
  unsigned long* atual = propriedade(d, w, "_NET_WM_STATE", XA_ATOM, &n);
  Atom resto[64];
  for (unsigned long i = 0; i < n && k < 64; i++)
    if (atual[i] != vert && atual[i] != horz) resto[k++] = (Atom)atual[i];
  if (atual) XFree(atual);
  XChangeProperty(d, w, estado, XA_ATOM, 32, PropModeReplace, (unsigned char*)resto, (int)k);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  int r;
  if (strcmp(argv[1], "doca") == 0) doca(d, atoi(argv[2]));
  if (strcmp(argv[1], "gerente") == 0) return ha_gerente(d) ? 0 : 1;
  Window w = achar(d, DefaultRootWindow(d), argv[2]);
  if (!w) r = 1;
  else if (strcmp(argv[1], "medir") == 0) r = medir(d, w);
  else if (strcmp(argv[1], "restaurar") == 0) r = restaurar(d, w);
  else r = 2;
  XSync(d, False);
  XCloseDisplay(d);
  return r;
}
