// Internal to platform/: fonts as text drawing uses them. A font is found by PostScript or
// family name through fontconfig, opened with FreeType and handed to cairo; the glyph and the
// advance of every byte in both text encodings are worked out once, when the font is first
// named, so that drawing text is table lookups.
#pragma once
#include <cairo.h>

#include <cstdint>
#include <string>

#include "quartz/CGContext.h"

namespace qor {

struct Font {
  cairo_font_face_t *face = nullptr;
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

}  // namespace qor
