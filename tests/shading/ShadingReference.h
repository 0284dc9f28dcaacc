// The colour a shading gives a point, worked out from the PDF rules for the tests' own
// reference pictures.
#pragma once
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "quartz/CGGeometry.h"

namespace shadingtest {

struct Case {
  const char *name;
  bool radial;
  CGPoint p0, p1;
  CGFloat r0, r1;
};

// The t whose colour a point (user space) takes under the PDF rules, clamped to [0, 1]; none
// where the shading paints nothing.
inline std::optional<double> ReferenceT(const Case &c, bool extendStart, bool extendEnd, double x,
                                        double y) {
  auto allowed = [&](double t) {
    return (t >= 0 && t <= 1) || (t < 0 && extendStart) || (t > 1 && extendEnd);
  };
  double dx = c.p1.x - c.p0.x, dy = c.p1.y - c.p0.y, px = x - c.p0.x, py = y - c.p0.y;
  if (!c.radial) {
    double t = (px * dx + py * dy) / (dx * dx + dy * dy);
    if (!allowed(t)) return std::nullopt;
    return std::clamp(t, 0.0, 1.0);
  }
  double dr = c.r1 - c.r0;
  double a = dx * dx + dy * dy - dr * dr, b = px * dx + py * dy + c.r0 * dr,
         cc = px * px + py * py - c.r0 * c.r0;
  std::vector<double> roots;
  if (std::fabs(a) < 1e-9) {
    if (b != 0) roots.push_back(cc / (2 * b));
  } else {
    double disc = b * b - a * cc;
    if (disc < 0) return std::nullopt;
    roots = {(b + std::sqrt(disc)) / a, (b - std::sqrt(disc)) / a};
    if (roots[1] > roots[0]) std::swap(roots[0], roots[1]);
  }
  for (double t : roots)
    if (allowed(t) && c.r0 + t * dr >= 0) return std::clamp(t, 0.0, 1.0);
  return std::nullopt;
}

}  // namespace shadingtest
