// Internal to platform/: fonts as text drawing uses them. A font is found by PostScript or
// family name through fontconfig, opened with FreeType and handed to cairo; the glyph and the
// advance of every byte in both text encodings are worked out once, when the font is first
// named, so that drawing text is table lookups. Glyph images for pixels come from the font's
// own FreeType face, rendered once per size and quarter-pixel phase (cairo 1.16 puts every glyph
// image on a whole pixel).
#pragma once
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corefoundation/Holders.h"
#include "quartz/CGContext.h"

namespace qor {

struct Font {
  cairo_font_face_t *face = nullptr;  // for cairo's glyph paths, PDF text and aliased glyphs
  Holder<FT_FaceRec_, FT_Done_Face> outlines;  // for glyph images: never shared with cairo
  std::string postScriptName;
  // Indexed by CGTextEncoding (font-specific 0, Mac Roman 1), then by byte.
  uint32_t glyphs[2][256] = {};
  double advances[2][256] = {};  // in ems, unhinted
  // Outline boxes x0, y0, x1, y1 in ems, y up; all zero for a glyph without ink.
  float inkBoxes[2][256][4] = {};
};

// The font a PostScript name ("Helvetica-Bold", "NimbusSans-Regular") or a family name
// ("DejaVu Sans", its regular face) names; nullptr when no installed font answers to it. The
// standard PostScript faces are the URW clones of the base 35. Each name is looked up once;
// fonts stay loaded for the life of the process.
const Font *FindFont(const char *name);

// The Unicode character a Mac Roman byte stands for.
uint32_t MacRomanToUnicode(unsigned char byte);

// Glyph origins are placed to a quarter of a device pixel on each axis, as Quartz quantizes
// subpixel positions.
constexpr int kSubpixelPhases = 4;

// How a glyph image covers its pixels: one byte per pixel, or three (red, green, blue, for
// subpixel font smoothing on a screen whose subpixels run in that order).
enum class GlyphCoverage : uint8_t { kGray = 1, kSubpixel = 3 };

// One glyph's image with its origin at a phase: width x height pixels of channels bytes each,
// the top left one `left`, `top` pixels from the whole-pixel origin, device space (y down).
// Rows are `stride` bytes apart, with zeros after each row's pixels for at least 7 bytes, so that
// coverage can be added eight bytes at a time. Empty for a glyph without ink.
struct GlyphImage {
  int left = 0, top = 0, width = 0, height = 0;
  size_t stride = 0;
  std::vector<uint8_t> coverage;
};

// The glyph images of one font under one glyph matrix (cairo's font matrix: ems, y down, to
// cairo device pixels, y down, without translation), rendered when first asked for. A strike is
// valid until the next FindStrike: the images of all strikes share one memory budget.
class GlyphStrike {
 public:
  GlyphStrike(const Font &font, const cairo_matrix_t &glyphs, GlyphCoverage coverage);
  bool matches(const Font &font, const cairo_matrix_t &glyphs, GlyphCoverage coverage) const;
  GlyphCoverage coverage() const { return coverage_; }
  // The image of glyph with its origin moved right by phaseX and down by phaseY quarters of a
  // pixel; valid until the next call.
  const GlyphImage &image(uint32_t glyph, int phaseX, int phaseY);
  size_t bytes() const { return bytes_; }

 private:
  GlyphImage render(uint32_t glyph, int phaseX, int phaseY) const;
  void grow();

  const Font *font_;
  cairo_matrix_t glyphs_;
  GlyphCoverage coverage_;
  FT_Matrix unitsToPixels_ = {};  // font units to 26.6 device pixels, y up
  bool renderable_ = false;
  // Open addressing on glyph and phases; a key of 0 marks a free slot.
  std::vector<std::pair<uint64_t, GlyphImage>> images_;
  size_t count_ = 0, bytes_ = 0;
};

GlyphStrike &FindStrike(const Font &font, const cairo_matrix_t &glyphs, GlyphCoverage coverage);

}  // namespace qor
