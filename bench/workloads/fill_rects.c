// fill_rects.rbs drawn with cairo directly.
#include "workload.h"

// Fills 10,000 squares one by one on a 64 by 64 grid, which wraps, so from i = 4096 on they cover
// earlier ones.
int main(int argc, char **argv) {
  WorkloadBitmap b = WorkloadBitmapCreate();
  for (int i = 0; i <= 9999; ++i) {
    cairo_set_source_rgba(b.cr, (float)((i % 7) / 6.0), (float)((i % 11) / 10.0),
                          (float)((i % 13) / 12.0), 1);
    cairo_rectangle(b.cr, (i % 64) * 8, ((i / 64) % 64) * 8, 8, 8);
    cairo_fill(b.cr);
  }
  return WorkloadBitmapFinish(&b, argc, argv);
}
