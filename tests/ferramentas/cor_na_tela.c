/* Prints the colour that the screen shows at points of the top-level window
 * whose title is argv[1]: arguments after the title are x y pairs in the
 * window's own coordinates; one line "r g b" per pair. Read from the root
 * window, so it is what a person would see, native child views included.
 * With -c before the title it stays running for quick polling: each line read
 * on stdin is answered with one line holding "r g b" of every pair in turn,
 * until stdin ends.
 * Exit 1 when no such window is mapped, 2 on a usage or display error. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "achar_janela.h"

/* Prints the colours at the pairs argv[0..n), each followed by `separador`;
 * 2 when the screen cannot be read. */
static int imprimir(Display* d, Window raiz, Window w, char** pares, int n, char separador) {
  XWindowAttributes ra;
  XGetWindowAttributes(d, raiz, &ra);
  for (int i = 0; i + 1 < n; i += 2) {
    int x = atoi(pares[i]), y = atoi(pares[i + 1]), rx = 0, ry = 0;
    Window filho;
    XTranslateCoordinates(d, w, raiz, x, y, &rx, &ry, &filho);
    if (rx < 0 || ry < 0 || rx >= ra.width || ry >= ra.height) {
      printf("-1 -1 -1%c", separador);
      continue;
    }
    XImage* img = XGetImage(d, raiz, rx, ry, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 2;
    unsigned long p = XGetPixel(img, 0, 0);
    /* 8 bits per channel (Xvfb's 24-bit visual), at the masks' places. */
    printf("%lu %lu %lu%c", (p & img->red_mask) >> __builtin_ctzl(img->red_mask),
           (p & img->green_mask) >> __builtin_ctzl(img->green_mask),
           (p & img->blue_mask) >> __builtin_ctzl(img->blue_mask), separador);
    XDestroyImage(img);
  }
  return 0;
}

int main(int argc, char** argv) {
  const int continuo = argc > 1 && strcmp(argv[1], "-c") == 0;
  argv += continuo;
  argc -= continuo;
  if (argc < 4 || argc % 2 != 0) return 2;
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  Window raiz = DefaultRootWindow(d);
  Window w = achar(d, raiz, argv[1]);
  if (!w) return 1;
  int r = 0;
  if (!continuo) {
    r = imprimir(d, raiz, w, argv + 2, argc - 2, '\n');
  } else {
    int c;
    while (r == 0 && (c = getchar()) != EOF) {
      if (c != '\n') continue;
      r = imprimir(d, raiz, w, argv + 2, argc - 2, ' ');
      printf("\n");
      fflush(stdout);
    }
  }
  XCloseDisplay(d);
  return r;
}
