// 1,000 characters of text, 20 lines of 50, into a 400 x 300 bitmap in cairo's own layout:
// through CGContextShowTextAtPoint, against cairo drawing the same glyphs of the same font file
// at the same places (glyph ids and positions worked out beforehand, and worked out per call
// through cairo's text API).
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cstring>
#include <string>
#include <vector>

#include "quartz/CoreGraphics.h"

namespace {

// Three benchmarks paint the same lines at the same baselines onto pixels that start out white.
// One goes through a CoreGraphics bitmap context; the other two each build a Cairo fixture, whose
// constructor loads the face, sets the rendering options and lays out the glyphs before timing
// begins. Nothing clears the bitmap between passes, so text is drawn over itself. Speed is
// reported in characters, 1,000 per iteration.
constexpr int kWidth = 400, kHeight = 300, kLines = 20, kLineLength = 50;
constexpr double kSize = 10, kLeading = 13;

const char kLine[] = "Sphinx of black quartz, judge my vow! 0123456789 a";
// kLineLength is passed as the byte count of kLine and used for the item totals, so a changed text
// must keep it in step; the 1 taken off is the terminator.
static_assert(sizeof kLine - 1 == kLineLength);

double lineY(int line) { return kHeight - 20 - line * kLeading; }  // y up

// The file the platform picks for Helvetica: the Type 1 URW face.
std::string helveticaFile() {
  FcInit();
  FcPattern *p = FcPatternCreate();
  FcPatternAddString(p, FC_POSTSCRIPT_NAME,
                     reinterpret_cast<const FcChar8 *>("NimbusSans-Regular"));
  FcPatternAddString(p, FC_FONTFORMAT, reinterpret_cast<const FcChar8 *>("Type 1"));
  FcObjectSet *os = FcObjectSetBuild(FC_FILE, static_cast<char *>(nullptr));
  FcFontSet *set = FcFontList(nullptr, p, os);
  std::string best;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8 *file;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
      std::string f = reinterpret_cast<char *>(file);
      // Keeping the smallest path makes the choice independent of the order in which fontconfig
      // lists the files. With no match the result stays empty.
      if (best.empty() || f < best) best = f;
    }
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  return best;
}

struct Cairo {
  // The surface draws into this memory without owning it. As a member it is freed only after the
  // destructor body has destroyed the surface.
  std::vector<unsigned char> pixels = std::vector<unsigned char>(size_t(kWidth) * kHeight * 4, 255);
  cairo_surface_t *surface;
  cairo_t *cr;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  cairo_font_face_t *fontFace = nullptr;
  std::vector<std::vector<cairo_glyph_t>> lines;

  Cairo() {
    surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, kWidth,
                                                  kHeight, kWidth * 4);
    cr = cairo_create(surface);
    FT_Init_FreeType(&library);
    if (FT_New_Face(library, helveticaFile().c_str(), 0, &face) != 0) return;
    fontFace = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
    cairo_set_font_face(cr, fontFace);
    cairo_set_font_size(cr, kSize);
    cairo_font_options_t *o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    // With metrics hinting off cairo does not round advances to whole pixels, in keeping with the
    // fractional positions computed below.
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, o);
    cairo_font_options_destroy(o);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int line = 0; line < kLines; ++line) {
      std::vector<cairo_glyph_t> glyphs;
      double x = 10;
      for (unsigned char ch : std::string(kLine)) {
        FT_UInt g = FT_Get_Char_Index(face, ch);
        FT_Fixed advance = 0;
        FT_Get_Advance(face, g, FT_LOAD_NO_SCALE, &advance);
        glyphs.push_back({g, x, kHeight - lineY(line)});
        // The unscaled advance is in font units: 500 in a 1000-unit em moves x by 5 at size 10.
        x += double(advance) / face->units_per_EM * kSize;
      }
      lines.push_back(glyphs);
    }
  }
  // Order matters: the FreeType face must outlive the cairo font face that uses it, and the
  // library must outlive the face.
  ~Cairo() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(fontFace);  // its last reference: cairo lets go of the face
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
};

void BM_ShowText(benchmark::State &state) {
  std::vector<unsigned char> pixels(size_t(kWidth) * kHeight * 4, 255);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef c =
      CGBitmapContextCreate(pixels.data(), kWidth, kHeight, 8, kWidth * 4, rgb,
                            kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  CGColorSpaceRelease(rgb);
  CGContextSelectFont(c, "Helvetica", kSize, kCGEncodingMacRoman);
  // Asks for plain grey antialiasing, the counterpart of CAIRO_ANTIALIAS_GRAY in the Cairo
  // fixture.
  CGContextSetShouldSmoothFonts(c, false);
  for (auto _ : state) {
    for (int line = 0; line < kLines; ++line)
      CGContextShowTextAtPoint(c, 10, lineY(line), kLine, kLineLength);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kLines * kLineLength);
  CGContextRelease(c);
}
BENCHMARK(BM_ShowText);

void BM_CairoShowGlyphs(benchmark::State &state) {
  Cairo cairo;
  for (auto _ : state) {
    // Each glyph carries its absolute position, so no current point has to be set.
    for (const auto &glyphs : cairo.lines)
      cairo_show_glyphs(cairo.cr, glyphs.data(), int(glyphs.size()));
    benchmark::DoNotOptimize(cairo.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kLines * kLineLength);
}
BENCHMARK(BM_CairoShowGlyphs);

void BM_CairoShowText(benchmark::State &state) {
  Cairo cairo;
  for (auto _ : state) {
    for (int line = 0; line < kLines; ++line) {
      // Needed for every line, because cairo_show_text leaves the current point after the last
      // glyph it drew.
      cairo_move_to(cairo.cr, 10, kHeight - lineY(line));
      cairo_show_text(cairo.cr, kLine);
    }
    benchmark::DoNotOptimize(cairo.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kLines * kLineLength);
}
BENCHMARK(BM_CairoShowText);

}  // namespace

BENCHMARK_MAIN();
