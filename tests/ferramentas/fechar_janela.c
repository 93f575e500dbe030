/* Asks every top-level window whose title is argv[1] to close, as a window
 * manager's close button does (WM_DELETE_WINDOW). Exit 1 when none was found. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

/* Walks the whole tree below w and returns how many windows were asked. A match does not stop the
   search, so windows that share the title are each asked. */
static int fechar(Display* d, Window w, const char* titulo, Atom protocolos, Atom apagar) {
  int n = 0;
  char* nome = NULL;
  if (XFetchName(d, w, &nome) && nome) {
    if (strcmp(nome, titulo) == 0) {
      XEvent e;
      memset(&e, 0, sizeof e);
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = protocolos;
      e.xclient.format = 32;
      e.xclient.data.l[0] = (long)apagar;
      e.xclient.data.l[1] = CurrentTime;
      /* With an empty event mask X delivers the message to the client that created the window. It
         is only a request: that program decides whether the window closes. */
      XSendEvent(d, w, False, NoEventMask, &e);
      n = 1;
    }
    XFree(nome);
  }
  Window raiz, pai, *filhos = NULL;
  unsigned int k = 0;
  if (XQueryTree(d, w, &raiz, &pai, &filhos, &k)) {
    for (unsigned int i = 0; i < k; i++) n += fechar(d, filhos[i], titulo, protocolos, apagar);
    if (filhos) XFree(filhos);
  }
  return n;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  int n = fechar(d, DefaultRootWindow(d), argv[1], XInternAtom(d, "WM_PROTOCOLS", False),
                 XInternAtom(d, "WM_DELETE_WINDOW", False));
  XFlush(d);
  XCloseDisplay(d);
  return n > 0 ? 0 : 1;
}
