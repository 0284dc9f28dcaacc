// pentagrams.rbs drawn with cairo directly.
#include <math.h>

#include "workload.h"

int main(int argc, char **argv) {
  const double pi = 3.14159265358979;
  WorkloadBitmap b = WorkloadBitmapCreate();
  double dx[5], dy[5];
  for (int j = 0; j <= 4; ++j) {
    double angle = pi / 2 + ((2 * j) % 5) * 2 * pi / 5;
    dx[j] = 8 * cos(angle);
    dy[j] = 8 * sin(angle);
  }
  cairo_set_source_rgba(b.cr, (float)0.8, (float)0.3, (float)0.1, 0.5);
  cairo_set_fill_rule(b.cr, CAIRO_FILL_RULE_EVEN_ODD);
  for (int i = 0; i <= 9999; ++i) {
    double cx = (i % 100) * 5 + 6, cy = (i / 100) * 5 + 6;
    cairo_move_to(b.cr, (float)(cx + dx[0]), (float)(cy + dy[0]));
    for (int j = 1; j <= 4; ++j) cairo_line_to(b.cr, (float)(cx + dx[j]), (float)(cy + dy[j]));
    cairo_close_path(b.cr);
    cairo_fill(b.cr);
  }
  return WorkloadBitmapFinish(&b, argc, argv);
}
