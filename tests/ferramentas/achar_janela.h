/* The test tools' search for a shown window by its title, depth first from w;
 * 0 when none. */
#ifndef ACHAR_JANELA_H
#define ACHAR_JANELA_H
#include <X11/Xlib.h>
#include <string.h>

static Window achar(Display* d, Window w, const char* titulo) {
  char* nome = NULL;
  XWindowAttributes a;
  if (XFetchName(d, w, &nome) && nome) {
    int igual = strcmp(nome, titulo) == 0;
    XFree(nome);
    if (igual && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  Window raiz, pai, *filhos = NULL, r = 0;
  unsigned int k = 0;
  if (XQueryTree(d, w, &raiz, &pai, &filhos, &k)) {
    for (unsigned int i = 0; i < k && !r; i++) r = achar(d, filhos[i], titulo);
    if (filhos) XFree(filhos);
  }
  return r;
}

#endif
