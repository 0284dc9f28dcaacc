// What the C side of each drawing workload shares: the bitmap its host-language twin draws into
// (512 x 512, premultiplied ARGB in native words: the layout the host program asks for) with
// the same user space (origin at the bottom left, y up), and the dump of its bytes that the
// runner's --check compares with the host program's.
#pragma once
#include <cairo.h>
#include <stdio.h>
#include <stdlib.h>

enum { kWorkloadSide = 512, kWorkloadRowBytes = kWorkloadSide * 4 };

typedef struct WorkloadBitmap {
  unsigned char *pixels;
  cairo_surface_t *surface;
  cairo_t *cr;
} WorkloadBitmap;

static inline WorkloadBitmap WorkloadBitmapCreate(void) {
  WorkloadBitmap b;
  b.pixels = (unsigned char *)calloc(kWorkloadSide, kWorkloadRowBytes);
  if (!b.pixels) abort();
  b.surface = cairo_image_surface_create_for_data(b.pixels, CAIRO_FORMAT_ARGB32, kWorkloadSide,
                                                  kWorkloadSide, kWorkloadRowBytes);
  b.cr = cairo_create(b.surface);
  cairo_translate(b.cr, 0, kWorkloadSide);
  cairo_scale(b.cr, 1, -1);
  return b;
}

// Writes the bitmap's bytes to the file named by the first argument, if there is one.
static inline int WorkloadBitmapFinish(WorkloadBitmap *b, int argc, char **argv) {
  cairo_surface_flush(b->surface);
  int rc = 0;
  if (argc > 1) {
    FILE *f = fopen(argv[1], "wb");
    rc = !f || fwrite(b->pixels, kWorkloadRowBytes, kWorkloadSide, f) != kWorkloadSide;
    if (f && fclose(f) != 0) rc = 1;
  }
  cairo_destroy(b->cr);
  cairo_surface_destroy(b->surface);
  free(b->pixels);
  return rc;
}
