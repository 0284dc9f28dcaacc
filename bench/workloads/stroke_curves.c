// stroke_curves.rbs drawn with cairo directly.
#include "workload.h"

int main(int argc, char **argv) {
  WorkloadBitmap b = WorkloadBitmapCreate();
  cairo_set_line_width(b.cr, 3);
  cairo_set_line_join(b.cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_source_rgba(b.cr, (float)0.2, (float)0.4, (float)0.8, 0.5);
  for (int i = 0; i <= 9999; ++i) {
    int x = (i % 100) * 5, y = (i / 100) * 5;
    cairo_move_to(b.cr, x, y);
    cairo_curve_to(b.cr, x + 10, y + 30, x + 20, y - 20, x + 30, y + 10);
    cairo_curve_to(b.cr, x + 40, y + 30, x + 50, y - 10, x + 60, y + 5);
    cairo_stroke(b.cr);
  }
  return WorkloadBitmapFinish(&b, argc, argv);
}
