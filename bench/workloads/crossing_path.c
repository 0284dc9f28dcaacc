// crossing_path.rbs drawn with cairo directly.
#include "workload.h"

// Builds one self-crossing path of 100,000 points and fills it once; x stays within 6 to 505 and y
// within 6 to 504.
int main(int argc, char **argv) {
  WorkloadBitmap b = WorkloadBitmapCreate();
  cairo_set_source_rgba(b.cr, (float)0.1, (float)0.5, (float)0.3, 1);
  cairo_set_fill_rule(b.cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_move_to(b.cr, 6, 6);
  for (int k = 1; k <= 99999; ++k) cairo_line_to(b.cr, 6 + (k * 13) % 500, 6 + (k * 7) % 499);
  cairo_fill(b.cr);
  return WorkloadBitmapFinish(&b, argc, argv);
}
