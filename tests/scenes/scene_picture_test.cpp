// One small scene per drawing behaviour, drawn through the plug-in and compared with its
// reference picture. A few probes per scene give what Quartz draws at chosen pixels, worked out
// from the geometry rather than read off a picture, so a wrong reference cannot hide a wrong
// drawing.
#include <cmath>

#include "SceneFixture.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0x000000FF, kRed = 0xFF0000FF, kBlue = 0x0000FFFF,
                   kGreen = 0x00FF00FF, kClear = 0x00000000;

// The pixel whose lower-left corner is (x, y) in user space should be rgba (premultiplied),
// each channel within slack.
struct Probe {
  int x, y;
  uint32_t rgba;
  int slack = 6;
};

struct Scene {
  const char *name;
  int width, height;
  Backdrop backdrop;
  std::function<void(Canvas &)> draw;
  std::vector<Probe> probes;
};

void PrintTo(const Scene &scene, std::ostream *out) { *out << scene.name; }

// An inverted V, stroked: the legs meet at (x, 36) at an angle whose miter is 2.97 line
// widths long.
void Chevron(Canvas &c, float x) {
  c("BeginPath");
  c("MoveToPoint", {x - 10, 8.0f});
  c("AddLineToPoint", {x, 36.0f});
  c("AddLineToPoint", {x + 10, 8.0f});
  c("StrokePath");
}

// Two rectangles wound the same way, the second inside the first.
void NestedRects(Canvas &c, float x, float y) {
  c("AddRect", {c.Rect(x, y, 32, 24)});
  c("AddRect", {c.Rect(x + 8, y + 6, 16, 12)});
}

// A five-pointed star drawn in one stroke around (x, y): its centre is wound twice.
void Star(Canvas &c, float x, float y) {
  for (int i = 0; i < 5; ++i) {
    const float angle = kPi / 2 + float((i * 2) % 5) * 2 * kPi / 5;
    c(i ? "AddLineToPoint" : "MoveToPoint", {x + 14 * std::cos(angle), y + 14 * std::sin(angle)});
  }
  c("ClosePath");
}

// A flag on a pole, in its own coordinates: pole [0,4]x[0,16] black, flag [4,12]x[10,16] red.
void Flag(Canvas &c) {
  c.Fill(0, 0, 0);
  c.FillRect(0, 0, 4, 16);
  c.Fill(1, 0, 0);
  c.FillRect(4, 10, 8, 6);
}

// The backdrop of every blend-mode tile: four bands 6 wide, white, gray, orange and navy.
constexpr float kBands[4][3] = {{1, 1, 1}, {0.5f, 0.5f, 0.5f}, {1, 0.5f, 0}, {0, 0.25f, 0.5f}};
constexpr float kBlendSource[3] = {0.2f, 0.6f, 1.0f};

// Each tile of the blend-mode scene: the mode's result over the four bands (computed with the
// PDF blend formulas, which Quartz's modes follow), for an opaque source of kBlendSource.
constexpr uint32_t kBlended[16][4] = {
    {0x3399FFFF, 0x3399FFFF, 0x3399FFFF, 0x3399FFFF},  // normal
    {0x3399FFFF, 0x1A4C80FF, 0x334C00FF, 0x002680FF},  // multiply
    {0xFFFFFFFF, 0x99CCFFFF, 0xFFCCFFFF, 0x33B2FFFF},  // screen
    {0xFFFFFFFF, 0x3399FFFF, 0xFF9900FF, 0x004CFFFF},  // overlay
    {0x3399FFFF, 0x338080FF, 0x338000FF, 0x004080FF},  // darken
    {0xFFFFFFFF, 0x8099FFFF, 0xFF99FFFF, 0x3399FFFF},  // lighten
    {0xFFFFFFFF, 0x9FFFFFFF, 0xFFFF00FF, 0x009FFFFF},  // colour dodge
    {0xFFFFFFFF, 0x002A80FF, 0xFF2A00FF, 0x000080FF},  // colour burn
    {0xFFFFFFFF, 0x598AB4FF, 0xFF8A00FF, 0x004CB4FF},  // soft light
    {0x66FFFFFF, 0x3399FFFF, 0x6699FFFF, 0x0066FFFF},  // hard light
    {0xCC6600FF, 0x4C1980FF, 0xCC19FFFF, 0x335980FF},  // difference
    {0xCC6600FF, 0x7F8080FF, 0xCC80FFFF, 0x338C80FF},  // exclusion
    {0xFFFFFFFF, 0x7F7F7FFF, 0x51A8FFFF, 0x004080FF},  // hue
    {0xFFFFFFFF, 0x7F7F7FFF, 0xEA841EFF, 0x00407FFF},  // saturation
    {0xFFFFFFFF, 0x2D93F9FF, 0x51A8FFFF, 0x00407FFF},  // colour
    {0x868686FF, 0x868686FF, 0xE17000FF, 0x5292D1FF},  // luminosity
};

// Tiles 24 x 16, four to a row, the first at the top left.
float TileX(int tile) { return 24.0f * float(tile % 4); }
float TileY(int tile, int height) { return float(height - 16 * (tile / 4 + 1)); }

// Sixteen tiles, one per registered blend mode: the bands, and over their lower 10 rows a
// source rectangle drawn in the tile's mode.
void BlendTiles(Canvas &c) {
  for (int band = 0; band < 16; ++band) {
    const float *rgb = kBands[band % 4];
    c.Fill(rgb[0], rgb[1], rgb[2]);
    c.FillRect(6.0f * float(band), 0, 6, 64);
  }
  for (int32_t mode = 0; mode < 16; ++mode) {
    c("SetBlendMode", {mode});
    c.Fill(kBlendSource[0], kBlendSource[1], kBlendSource[2]);
    c.FillRect(TileX(mode), TileY(mode, 64), 24, 10);
  }
}

uint32_t Rgba(const float rgb[3]) {
  uint32_t value = 0xFF;
  for (int i = 0; i < 3; ++i) value |= uint32_t(std::lround(rgb[i] * 255)) << (24 - 8 * i);
  return value;
}

// Per tile and band: the result under the source, and the band itself above it.
std::vector<Probe> BlendProbes() {
  std::vector<Probe> probes;
  for (int mode = 0; mode < 16; ++mode)
    for (int band = 0; band < 4; ++band) {
      const int x = int(TileX(mode)) + 6 * band + 2, y = int(TileY(mode, 64));
      probes.push_back({x, y + 4, kBlended[mode][band], 4});
      probes.push_back({x, y + 13, Rgba(kBands[band]), 1});
    }
  return probes;
}

// The compositing modes after the sixteen registered ones (host code passes their numbers):
// clear, copy, source in, out and atop, destination over, in, out and atop, xor, plus darker,
// plus lighter. Each tile: opaque orange on its left half, nothing on its right, and over the
// lower 10 rows a half-transparent blue rectangle in the tile's mode, clipped to the tile.
// Quartz composites only where the shape is drawn: the upper rows of every tile keep the
// backdrop. Plus darker (tile 10) has no exact result to hold the drawing to, so its tile
// shows the backdrop only.
constexpr int kPlusDarkerTile = 10;

void CompositeTiles(Canvas &c) {
  for (int tile = 0; tile < 12; ++tile) {
    c("SaveGState");
    c("ClipToRect", {c.Rect(TileX(tile), TileY(tile, 48), 24, 16)});
    c.Fill(1, 0.5f, 0);
    c.FillRect(TileX(tile), TileY(tile, 48), 12, 16);
    if (tile == kPlusDarkerTile) {
      c("RestoreGState");
      continue;
    }
    c("SetBlendMode", {int32_t(16 + tile)});
    c.Fill(0, 0, 1, 0.5f);
    c.FillRect(TileX(tile), TileY(tile, 48), 24, 10);
    c("RestoreGState");
  }
}

std::vector<Probe> CompositeProbes() {
  constexpr uint32_t kOrange = 0xFF8000FF, kSource = 0x00008080, kHalfOrange = 0x80400080;
  // Over orange, then over nothing.
  const uint32_t results[12][2] = {
      {kClear, kClear},       {kSource, kSource},     {kSource, kClear},     {kClear, kSource},
      {0x804080FF, kClear},   {kOrange, kSource},     {kHalfOrange, kClear}, {kHalfOrange, kClear},
      {kHalfOrange, kSource}, {kHalfOrange, kSource}, {kOrange, kClear},     {0xFF8080FF, kSource},
  };
  std::vector<Probe> probes;
  for (int tile = 0; tile < 12; ++tile) {
    const int x = int(TileX(tile)), y = int(TileY(tile, 48));
    probes.push_back({x + 4, y + 4, results[tile][0], 2});
    probes.push_back({x + 16, y + 4, results[tile][1], 2});
    probes.push_back({x + 4, y + 13, kOrange, 0});
    probes.push_back({x + 16, y + 13, kClear, 0});
  }
  return probes;
}

const Scene kScenes[] = {
    {"line_caps",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       // Red columns just outside the line ends: a butt cap leaves them, the others cover them.
       c.Fill(1, 0, 0);
       c.FillRect(23, 0, 1, 64);
       c.FillRect(72, 0, 1, 64);
       c("SetLineWidth", {10.0f});
       const int32_t caps[] = {0, 1, 2};  // butt at the top, round, square at the bottom
       for (int i = 0; i < 3; ++i) {
         c("SetLineCap", {caps[i]});
         c.Line(24, 52.0f - 20 * i, 72, 52.0f - 20 * i);
       }
     },
     {{20, 52, kWhite},
      {23, 52, kRed},
      {76, 52, kWhite},  // butt: ends at the end points
      {20, 32, kBlack},
      {19, 36, kWhite},
      {23, 32, kBlack},  // round: a half disc of radius 5
      {20, 12, kBlack},
      {19, 16, kBlack},
      {76, 12, kBlack}}},  // square: half a width further

    {"line_joins",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       c("SetLineWidth", {8.0f});
       for (int32_t join = 0; join < 3; ++join) {  // miter, round, bevel from the left
         c("SetLineJoin", {join});
         Chevron(c, 16.0f + 32 * join);
       }
     },
     {{16, 44, kBlack},
      {16, 38, kBlack},
      {16, 50, kWhite},  // miter: a point up to y 47.9
      {48, 44, kWhite},
      {48, 38, kBlack},  // round: up to y 40
      {80, 44, kWhite},
      {80, 38, kWhite},
      {80, 36, kBlack}}},  // bevel: flat at y 37.3

    {"miter_limit",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       c("SetLineWidth", {8.0f});
       const float limits[] = {10, 3, 2.9f};  // the miter is 2.97 widths long
       for (int i = 0; i < 3; ++i) {
         c("SetMiterLimit", {limits[i]});
         Chevron(c, 16.0f + 32 * i);
       }
     },
     {{16, 44, kBlack}, {48, 44, kBlack}, {80, 44, kWhite}, {80, 36, kBlack}}},

    {"dashes",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       c("SetLineWidth", {6.0f});
       c("SetLineDash", {0.0, c.Floats({12, 6}), int32_t(2)});
       c.Line(8, 52, 88, 52);  // dashes from x 8, 26, 44 ...
       c("SetLineDash", {6.0, c.Floats({12, 6}), int32_t(2)});
       c.Line(8, 36, 88, 36);  // 6 into the pattern: dashes from x 8 (6 long), 20, 38 ...
       c("SetLineDash", {0.0, c.Floats({10, 4, 2, 4}), int32_t(4)});
       c.Line(8, 20, 88, 20);  // dashes from x 8, 22, 28, 42 ...
       c("SetLineDash", {0.0, Value::nil(), int32_t(0)});
       c.Line(8, 6, 88, 6);  // solid again
     },
     {{10, 52, kBlack},
      {22, 52, kWhite},
      {28, 52, kBlack},
      {10, 36, kBlack},
      {16, 36, kWhite},
      {22, 36, kBlack},
      {34, 36, kWhite},
      {20, 20, kWhite},
      {22, 20, kBlack},
      {25, 20, kWhite},
      {30, 20, kBlack},
      {16, 6, kBlack},
      {23, 6, kBlack}}},

    {"dashed_rectangle",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       // A rectangle runs right from its origin, then up, left and down. Dashes of 12 every 16,
       // 2 into the pattern: the fifth dash, from 62 to 74, turns the bottom-right corner and is
       // joined there (miter), not cut.
       c("SetLineWidth", {4.0f});
       c("SetLineDash", {2.0, c.Floats({12, 4}), int32_t(2)});
       c("StrokeRect", {c.Rect(16, 16, 64, 32)});
     },
     {{20, 16, kBlack},
      {27, 16, kWhite},
      {32, 16, kBlack},
      {81, 14, kBlack},
      {80, 24, kBlack},
      {80, 27, kWhite},
      {80, 32, kBlack}}},

    {"curves",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       c("SetLineWidth", {3.0f});
       c.Stroke(1, 0, 0);
       c("MoveToPoint", {8.0f, 8.0f});
       c("AddCurveToPoint", {8.0f, 56.0f, 88.0f, 56.0f, 88.0f, 8.0f});  // a hump, top at y 44
       c("StrokePath");
       c.Stroke(0, 0, 1);
       c("MoveToPoint", {8.0f, 56.0f});
       c("AddQuadCurveToPoint", {48.0f, 8.0f, 88.0f, 56.0f});  // a dip, bottom at y 32
       c("StrokePath");
     },
     {{48, 43, kRed}, {48, 48, kWhite}, {48, 31, kBlue}, {48, 26, kWhite}, {8, 40, kWhite}}},

    {"arcs",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       // Quarter pies from angle 0 to pi/2: counter-clockwise covers the upper right quarter,
       // clockwise the other three.
       const bool clockwise[] = {false, true};
       for (int i = 0; i < 2; ++i) {
         const float x = 24.0f + 48 * i;
         i ? c.Fill(0, 0, 1) : c.Fill(1, 0, 0);
         c("MoveToPoint", {x, 32.0f});
         c("AddArc", {x, 32.0f, 20.0f, 0.0f, kPi / 2, clockwise[i]});
         c("ClosePath");
         c("FillPath");
       }
     },
     {{32, 40, kRed},
      {16, 40, kWhite},
      {16, 24, kWhite},
      {32, 24, kWhite},
      {80, 40, kWhite},
      {64, 40, kBlue},
      {64, 24, kBlue},
      {80, 24, kBlue}}},

    {"arc_to_point",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       // Up the left side, round the top-left corner with radius 20 and the top-right with 12,
       // down the right side.
       c("SetLineWidth", {4.0f});
       c("MoveToPoint", {16.0f, 8.0f});
       c("AddArcToPoint", {16.0f, 56.0f, 80.0f, 56.0f, 20.0f});
       c("AddArcToPoint", {80.0f, 56.0f, 80.0f, 8.0f, 12.0f});
       c("AddLineToPoint", {80.0f, 8.0f});
       c("StrokePath");
     },
     {{16, 20, kBlack},
      {21, 50, kBlack},
      {16, 55, kWhite},
      {48, 56, kBlack},
      {76, 52, kBlack},
      {79, 55, kWhite},
      {80, 20, kBlack}}},

    {"ellipses",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       c.Fill(1, 0, 0);
       c("FillEllipseInRect", {c.Rect(8, 8, 48, 24)});
       c.Stroke(0, 0, 1);
       c("SetLineWidth", {2.0f});
       c("StrokeEllipseInRect", {c.Rect(64, 8, 24, 48)});
       c.Fill(0, 1, 0);
       c("AddEllipseInRect", {c.Rect(8, 40, 48, 16)});
       c("AddEllipseInRect", {c.Rect(20, 44, 24, 8)});
       c("EOFillPath");  // a ring
     },
     {{32, 20, kRed},
      {52, 20, kRed},
      {9, 9, kWhite},
      {76, 32, kWhite},
      {76, 55, kBlue, 12},
      {32, 48, kWhite},
      {16, 48, kGreen}}},

    {"fill_rules",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       // Left the winding rule (red), right even-odd (blue); nested rectangles above, a star below.
       c.Fill(1, 0, 0);
       NestedRects(c, 8, 36);
       Star(c, 24, 18);
       c("FillPath");
       c.Fill(0, 0, 1);
       NestedRects(c, 56, 36);
       Star(c, 72, 18);
       c("EOFillPath");
     },
     {{24, 48, kRed},
      {10, 38, kRed},
      {72, 48, kWhite},
      {58, 38, kBlue},
      {24, 18, kRed},
      {24, 27, kRed},
      {72, 18, kWhite},
      {72, 27, kBlue}}},

    {"draw_path_modes",
     96,
     40,
     Backdrop::White,
     [](Canvas &c) {
       // Fill then stroke with one call: all of both outlines shows over the fill.
       c.Fill(1, 0, 0);
       c.Stroke(0, 0, 0);
       c("SetLineWidth", {2.0f});
       NestedRects(c, 8, 8);
       c("DrawPath", {int32_t(3)});  // kCGPathFillStroke
       NestedRects(c, 56, 8);
       c("DrawPath", {int32_t(4)});  // kCGPathEOFillStroke
     },
     {{24, 20, kRed},
      {72, 20, kWhite},
      {60, 20, kRed},
      {16, 20, kBlack},
      {64, 20, kBlack},
      {8, 20, kBlack}}},

    {"clip_to_rect",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       c("ClipToRect", {c.Rect(16, 16, 64, 32)});
       c.Fill(1, 0, 0);
       c.FillRect(0, 0, 96, 64);
       c("ClipToRect", {c.Rect(48, 0, 48, 64)});  // narrows the clip to the intersection
       c.Fill(0, 0, 1);
       c.FillRect(0, 0, 96, 64);
     },
     {{10, 10, kWhite}, {20, 20, kRed}, {60, 30, kBlue}, {85, 30, kWhite}, {60, 52, kWhite}}},

    {"clip_to_path",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       c("AddEllipseInRect", {c.Rect(16, 8, 64, 48)});
       c("Clip");
       c.Fill(0, 0, 0);
       for (int y = 0; y < 64; y += 8) c.FillRect(0, float(y), 96, 4);
       c("FillPath");  // the clip used the path up: nothing more is drawn
     },
     {{48, 9, kBlack}, {48, 13, kWhite}, {30, 9, kWhite}, {20, 33, kBlack}, {10, 33, kWhite}}},

    {"clip_rules",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       c("SaveGState");
       NestedRects(c, 8, 20);
       c("Clip");
       c.Fill(1, 0, 0);
       c.FillRect(0, 0, 96, 64);
       c("RestoreGState");
       NestedRects(c, 56, 20);
       c("EOClip");
       c.Fill(0, 0, 1);
       c.FillRect(0, 0, 96, 64);
     },
     {{24, 32, kRed},
      {10, 22, kRed},
      {44, 32, kWhite},
      {72, 32, kWhite},
      {58, 32, kBlue},
      {72, 10, kWhite}}},

    {"nested_clips",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       c("SaveGState");
       c("ClipToRect", {c.Rect(8, 8, 56, 48)});
       c.Fill(1, 0, 0);
       c.FillRect(0, 0, 96, 64);
       c("SaveGState");
       c("ClipToRect", {c.Rect(32, 24, 56, 32)});
       c.Fill(0, 0, 1);
       c.FillRect(0, 0, 96, 64);
       c("RestoreGState");  // back to the first clip
       c.Fill(0, 1, 0);
       c.FillRect(0, 0, 96, 16);
       c("RestoreGState");  // no clip at all
       c.Fill(0, 0, 0);
       c.FillRect(80, 0, 16, 8);
     },
     {{12, 40, kRed},
      {40, 40, kBlue},
      {70, 40, kWhite},
      {40, 10, kGreen},
      {4, 10, kWhite},
      {84, 12, kWhite},
      {84, 4, kBlack},
      {70, 4, kWhite}}},

    {"clear_rect",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       // Clearing leaves transparent pixels, within the clip only.
       c("ClearRect", {c.Rect(8, 8, 32, 48)});
       c("SaveGState");
       c("ClipToRect", {c.Rect(56, 0, 40, 32)});
       c("ClearRect", {c.Rect(48, 8, 40, 48)});
       c("RestoreGState");
     },
     {{20, 30, kClear, 0},
      {4, 30, kWhite, 0},
      {50, 20, kWhite, 0},
      {60, 20, kClear, 0},
      {60, 40, kWhite, 0},
      {90, 20, kWhite, 0}}},

    {"alpha",
     96,
     64,
     Backdrop::Clear,
     [](Canvas &c) {
       // Red bars over opaque blue (left) and over nothing (right): colour alpha 0.5 at the top,
       // context alpha 0.5 in the middle, both at the bottom.
       c.Fill(0, 0, 1);
       c.FillRect(0, 0, 48, 64);
       c.Fill(1, 0, 0, 0.5f);
       c.FillRect(0, 44, 96, 12);
       c("SetAlpha", {0.5f});
       c.Fill(1, 0, 0);
       c.FillRect(0, 26, 96, 12);
       c.Fill(1, 0, 0, 0.5f);
       c.FillRect(0, 8, 96, 12);
     },
     {{24, 50, 0x800080FF, 2},
      {72, 50, 0x80000080, 2},
      {24, 32, 0x800080FF, 2},
      {72, 32, 0x80000080, 2},
      {24, 14, 0x4000C0FF, 2},
      {72, 14, 0x40000040, 2},
      {72, 60, kClear, 0},
      {24, 60, kBlue, 0}}},

    {"transforms",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       const auto placed = [&c](const std::function<void()> &transform) {
         c("SaveGState");
         transform();
         Flag(c);
         c("RestoreGState");
       };
       placed([&] { c("TranslateCTM", {8.0f, 40.0f}); });
       placed([&] {  // a quarter turn counter-clockwise: the pole lies along -x
         c("TranslateCTM", {44.0f, 40.0f});
         c("RotateCTM", {kPi / 2});
       });
       placed([&] {
         c("TranslateCTM", {56.0f, 40.0f});
         c("ScaleCTM", {2.0f, 0.5f});
       });
       placed([&] {  // mirrored: the flag points left
         c("TranslateCTM", {24.0f, 8.0f});
         c("ScaleCTM", {-1.0f, 1.0f});
       });
       placed([&] { c("ConcatCTM", {c.Transform(1, 0, 0.5f, 1, 40, 8)}); });  // sheared right
     },
     {{14, 52, kRed},
      {14, 44, kWhite},
      {30, 48, kRed},
      {40, 48, kWhite},
      {42, 41, kBlack},
      {70, 46, kRed},
      {70, 50, kWhite},
      {60, 42, kBlack},
      {14, 20, kRed},
      {22, 12, kBlack},
      {26, 20, kWhite},
      {54, 20, kRed},
      {41, 9, kBlack},
      {48, 22, kBlack}}},

    {"scaled_stroke",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       // The pen goes through the CTM too: a width of 2 is 8 across and 2 up and down.
       c("ScaleCTM", {4.0f, 1.0f});
       c("SetLineWidth", {2.0f});
       c("StrokeEllipseInRect", {c.Rect(6, 16, 12, 32)});
     },
     {{21, 32, kBlack},
      {26, 32, kBlack},
      {18, 32, kWhite},
      {30, 32, kWhite},
      {48, 47, kBlack},
      {48, 50, kWhite},
      {48, 45, kWhite}}},

    {"no_antialiasing",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       c("SetShouldAntialias", {false});
       c.Fill(1, 0, 0);
       c("FillEllipseInRect", {c.Rect(8, 8, 40, 48)});
       c("SetLineWidth", {3.0f});
       c.Line(56, 8, 88, 56);
     },
     {{28, 32, kRed}, {9, 9, kWhite}, {72, 32, kBlack}}},

    {"colours",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       // Rows from the top: gray, RGB, CMYK; three fills, then a stroked frame.
       const float grays[] = {0, 0.25f, 0.75f};
       for (int i = 0; i < 3; ++i) {
         c("SetGrayFillColor", {grays[i], 1.0f});
         c.FillRect(4.0f + 20 * i, 46, 16, 14);
       }
       c("SetGrayStrokeColor", {0.5f, 1.0f});
       c("StrokeRectWithWidth", {c.Rect(66, 48, 24, 10), 4.0f});
       const float rgbs[3][3] = {{1, 0, 0}, {0, 1, 0}, {0.2f, 0.4f, 0.6f}};
       for (int i = 0; i < 3; ++i) {
         c.Fill(rgbs[i][0], rgbs[i][1], rgbs[i][2]);
         c.FillRect(4.0f + 20 * i, 25, 16, 14);
       }
       c.Stroke(0, 0, 1);
       c("StrokeRectWithWidth", {c.Rect(66, 27, 24, 10), 4.0f});
       const float cmyks[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};
       for (int i = 0; i < 3; ++i) {
         c("SetCMYKFillColor", {cmyks[i][0], cmyks[i][1], cmyks[i][2], cmyks[i][3], 1.0f});
         c.FillRect(4.0f + 20 * i, 4, 16, 14);
       }
       c("SetCMYKStrokeColor", {0.0f, 0.0f, 1.0f, 0.0f, 1.0f});
       c("StrokeRectWithWidth", {c.Rect(66, 6, 24, 10), 4.0f});
     },
     {{10, 52, kBlack},
      {30, 52, 0x404040FF},
      {50, 52, 0xBFBFBFFF},
      {66, 48, 0x808080FF},
      {10, 31, kRed},
      {30, 31, kGreen},
      {50, 31, 0x336699FF},
      {66, 27, kBlue}}},

    {"add_path",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       // A half-stadium: along the bottom, round the right side counter-clockwise, back along
       // the top; and a square added through a translation.
       Object path = c.MutablePath();
       c.rt.call(path, "MoveToPoint", {Value::nil(), 0.0f, 0.0f});
       c.rt.call(path, "AddLineToPoint", {Value::nil(), 16.0f, 0.0f});
       c.rt.call(path, "AddArc", {Value::nil(), 16.0f, 8.0f, 8.0f, -kPi / 2, kPi / 2, false});
       c.rt.call(path, "AddLineToPoint", {Value::nil(), 0.0f, 16.0f});
       c.rt.call(path, "CloseSubpath");
       c.rt.call(path, "AddRect",
                 {c.Global("CGAffineTransformMakeTranslation", {30.0f, 0.0f}), c.Rect(0, 0, 8, 8)});
       c("TranslateCTM", {8.0f, 8.0f});
       c("AddPath", {path});
       c.Fill(1, 0, 0);
       c("FillPath");
       c("TranslateCTM", {0.0f, 32.0f});  // the path is placed by the CTM at the time it is added
       c("ScaleCTM", {1.5f, 1.0f});
       c("AddPath", {path});
       c("AddPath", {Value::nil()});
       c.Fill(0, 0, 1);
       c("FillPath");
     },
     {{12, 16, kRed},
      {28, 16, kRed},
      {30, 22, kWhite},
      {42, 12, kRed},
      {35, 12, kWhite},
      {38, 48, kBlue},
      {60, 44, kBlue},
      {50, 44, kWhite}}},

    {"stroked_path",
     96,
     64,
     Backdrop::White,
     [](Canvas &c) {
       // The outline of a stroke, filled: a round-capped line, and a square frame whose two
       // outlines make a hole under even-odd.
       c("SetLineWidth", {10.0f});
       c("SetLineCap", {int32_t(1)});
       c("MoveToPoint", {16.0f, 48.0f});
       c("AddLineToPoint", {80.0f, 48.0f});
       c("ReplacePathWithStrokedPath");
       c("SetLineWidth", {1.0f});  // the fill below does not depend on it any more
       c.Fill(1, 0, 0);
       c("FillPath");
       c("SetLineWidth", {8.0f});
       c("SetLineCap", {int32_t(0)});
       c("AddRect", {c.Rect(16, 8, 64, 24)});
       c("ReplacePathWithStrokedPath");
       c.Fill(0, 0, 1);
       c("EOFillPath");
     },
     {{12, 48, kRed},
      {48, 52, kRed},
      {48, 54, kWhite},
      {10, 52, kWhite},
      {48, 20, kWhite},
      {14, 20, kBlue},
      {48, 30, kBlue},
      {8, 20, kWhite},
      // The corners of the frame, inside the centre line: covered once by the outline.
      {17, 9, kBlue},
      {77, 9, kBlue},
      {17, 29, kBlue},
      {77, 29, kBlue}}},

    {"blend_modes", 96, 64, Backdrop::White, BlendTiles, BlendProbes()},
    {"composite_modes", 96, 48, Backdrop::Clear, CompositeTiles, CompositeProbes()},
};

class ScenePicture : public SceneTest, public ::testing::WithParamInterface<Scene> {};

TEST_P(ScenePicture, MatchesReference) {
  const Scene &scene = GetParam();
  Object context;
  Bitmap bitmap =
      MakeBitmap(scene.width, scene.height, qortest::Layout::RGBA, scene.backdrop, &context);
  ASSERT_FALSE(context.isNil());
  {
    Canvas canvas{rt, context};
    scene.draw(canvas);
  }
  for (const Probe &probe : scene.probes) {
    const uint32_t got = bitmap.At(probe.x, probe.y);
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
      worst = std::max(worst, std::abs(int(got >> shift & 0xFF) - int(probe.rgba >> shift & 0xFF)));
    EXPECT_LE(worst, probe.slack) << "pixel (" << probe.x << ", " << probe.y << ") is " << std::hex
                                  << got << ", not " << probe.rgba;
  }
  // A drawing the probes refuse is never made a reference, not even when regenerating.
  EXPECT_TRUE(qortest::MatchesReference(bitmap.view(), scene.name, Folders(), kSceneTolerance,
                                        !HasFailure()));
}

// Bytes A, R, G, B in memory are drawn by converting around cairo's own layout: every scene
// must come out pixel for pixel as in the RGBA bitmap.
TEST_P(ScenePicture, ArgbBitmapHoldsTheSamePixels) {
  const Scene &scene = GetParam();
  Object rgbaContext, argbContext;
  Bitmap rgba =
      MakeBitmap(scene.width, scene.height, qortest::Layout::RGBA, scene.backdrop, &rgbaContext);
  Bitmap argb =
      MakeBitmap(scene.width, scene.height, qortest::Layout::ARGB, scene.backdrop, &argbContext);
  ASSERT_FALSE(argbContext.isNil());
  for (const Object &context : {rgbaContext, argbContext}) {
    Canvas canvas{rt, context};
    scene.draw(canvas);
  }
  const std::vector<uint32_t> expected = qortest::ToArgb(rgba.view()),
                              got = qortest::ToArgb(argb.view());
  size_t differing = 0;
  for (size_t i = 0; i < got.size(); ++i) differing += got[i] != expected[i];
  EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ScenePicture, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene> &info) {
                           return std::string(info.param.name);
                         });

// A gray bitmap without alpha: one byte a pixel, gray values stored as drawn, colours of
// other spaces brought to gray.
TEST_F(SceneTest, GrayBitmap) {
  Object context;
  Bitmap bitmap = MakeBitmap(64, 32, qortest::Layout::Gray, Backdrop::White, &context);
  ASSERT_FALSE(context.isNil());
  Canvas c{rt, context};
  c("SetGrayFillColor", {0.5f, 1.0f});
  c.FillRect(4, 4, 12, 24);
  c("SetGrayFillColor", {0.0f, 0.5f});  // half of the white below
  c.FillRect(20, 4, 12, 24);
  c.Fill(1, 0, 0);
  c("FillEllipseInRect", {c.Rect(36, 4, 24, 12)});
  c("SetLineWidth", {3.0f});
  c("SetCMYKStrokeColor", {0.0f, 0.0f, 0.0f, 1.0f, 1.0f});
  c.Line(36, 24, 60, 24);
  const auto gray = [&](int x, int y) { return int(bitmap.At(x, y) >> 24); };
  EXPECT_EQ(gray(8, 16), 128);
  EXPECT_NEAR(gray(24, 16), 128, 1);
  EXPECT_EQ(gray(2, 2), 255);
  EXPECT_LT(gray(48, 24), 0x60) << "the black stroke is dark";
  EXPECT_TRUE(qortest::MatchesReference(bitmap.view(), "gray_bitmap", Folders(), kSceneTolerance,
                                        !HasFailure()));
}

}  // namespace
