// build_path.rbs with cairo directly: the same elements, then taken as a path object
// (cairo_copy_path). The box printed is that of every point given, control points included.
#include <cairo.h>
#include <stdio.h>

static double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;

static void See(double x, double y) {
  if (x < minX) minX = x;
  if (y < minY) minY = y;
  if (x > maxX) maxX = x;
  if (y > maxY) maxY = y;
}

int main(void) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t *cr = cairo_create(surface);
  cairo_move_to(cr, 6, 6);
  See(6, 6);
  for (int k = 1; k <= 9999; ++k) {
    int x = 6 + (k * 13) % 500, y = 6 + (k * 7) % 499;
    if (k % 4 == 0) {
      cairo_curve_to(cr, x - 3, y + 4, x + 3, y - 4, x, y);
      See(x - 3, y + 4);
      See(x + 3, y - 4);
    } else {
      cairo_line_to(cr, x, y);
    }
    See(x, y);
  }
  cairo_path_t *path = cairo_copy_path(cr);
  double lastX, lastY;
  cairo_get_current_point(cr, &lastX, &lastY);
  printf("%g %g %g %g %g %g\n", minX, minY, maxX - minX, maxY - minY, lastX, lastY);
  int rc = path->status != CAIRO_STATUS_SUCCESS;
  cairo_path_destroy(path);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return rc;
}
