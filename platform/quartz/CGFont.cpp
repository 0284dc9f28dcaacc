#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>

#include "corefoundation/Refuse.h"
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_LCD_FILTER_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quartz/CGContextInternal.h"
#include "quartz/CGFontInternal.h"

namespace qor {
namespace {

// The base 35 PostScript faces by their Adobe names, and the families Mac programs name them
// by, with the URW faces that stand in for them.
struct StandardFace {
  const char *name;
  const char *urwName;
};
const StandardFace kStandardFaces[] = {
    {"Helvetica", "NimbusSans-Regular"},
    {"Helvetica-Bold", "NimbusSans-Bold"},
    {"Helvetica-Oblique", "NimbusSans-Italic"},
    {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
    {"Helvetica-Narrow", "NimbusSansNarrow-Regular"},
    {"Helvetica-Narrow-Bold", "NimbusSansNarrow-Bold"},
    {"Helvetica-Narrow-Oblique", "NimbusSansNarrow-Oblique"},
    {"Helvetica-Narrow-BoldOblique", "NimbusSansNarrow-BoldOblique"},
    {"Times", "NimbusRoman-Regular"},
    {"Times-Roman", "NimbusRoman-Regular"},
    {"Times-Bold", "NimbusRoman-Bold"},
    {"Times-Italic", "NimbusRoman-Italic"},
    {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
    {"Courier", "NimbusMonoPS-Regular"},
    {"Courier-Bold", "NimbusMonoPS-Bold"},
    {"Courier-Oblique", "NimbusMonoPS-Italic"},
    {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic"},
    {"Symbol", "StandardSymbolsPS"},
    {"ZapfDingbats", "D050000L"},
    {"AvantGarde-Book", "URWGothic-Book"},
    {"AvantGarde-BookOblique", "URWGothic-BookOblique"},
    {"AvantGarde-Demi", "URWGothic-Demi"},
    {"AvantGarde-DemiOblique", "URWGothic-DemiOblique"},
    {"Bookman-Light", "URWBookman-Light"},
    {"Bookman-LightItalic", "URWBookman-LightItalic"},
    {"Bookman-Demi", "URWBookman-Demi"},
    {"Bookman-DemiItalic", "URWBookman-DemiItalic"},
    {"NewCenturySchlbk-Roman", "C059-Roman"},
    {"NewCenturySchlbk-Bold", "C059-Bold"},
    {"NewCenturySchlbk-Italic", "C059-Italic"},
    {"NewCenturySchlbk-BoldItalic", "C059-BdIta"},
    {"Palatino", "P052-Roman"},
    {"Palatino-Roman", "P052-Roman"},
    {"Palatino-Bold", "P052-Bold"},
    {"Palatino-Italic", "P052-Italic"},
    {"Palatino-BoldItalic", "P052-BoldItalic"},
    {"ZapfChancery-MediumItalic", "Z003-MediumItalic"},
};

// Mac Roman 0x80..0xFF (the euro sign at 0xDB, the Apple logo at 0xF0).
const uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// Characters that fonts often carry under a neighbouring code point only.
uint32_t unicodeAlternative(uint32_t c) {
  switch (c) {
    case 0x2206:
      return 0x0394;  // increment: Greek capital delta
    case 0x03A9:
      return 0x2126;  // Greek capital omega: ohm sign
    case 0x00B5:
      return 0x03BC;  // micro sign: Greek small mu
    case 0x00A0:
      return 0x0020;  // no-break space: space
    default:
      return 0;
  }
}

FT_Library freeType() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return library;
}

struct FontFile {
  std::string path;
  int index = 0;
};

// Type 1 files first: their built-in encoding is the font-specific encoding as PostScript
// printers and Quartz know it (OpenType wrappings of the same faces can lose it).
int formatRank(const FcChar8 *format) {
  if (!format) return 3;
  if (std::strcmp(reinterpret_cast<const char *>(format), "Type 1") == 0) return 0;
  if (std::strcmp(reinterpret_cast<const char *>(format), "CFF") == 0) return 1;
  return 2;
}

// The best file among the fonts whose `property` is `value`: for a family, its upright face of
// regular weight and width. Empty path when there is none.
FontFile listFonts(const char *property, const char *value) {
  FontFile best;
  Holder<FcPattern, FcPatternDestroy> pattern(FcPatternCreate());
  if (!pattern) return best;
  FcPatternAddString(pattern.get(), property, reinterpret_cast<const FcChar8 *>(value));
  Holder<FcObjectSet, FcObjectSetDestroy> objects(FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FONTFORMAT,
                                                                   FC_WEIGHT, FC_SLANT, FC_WIDTH,
                                                                   static_cast<char *>(nullptr)));
  if (!objects) return best;
  Holder<FcFontSet, FcFontSetDestroy> set(FcFontList(nullptr, pattern.get(), objects.get()));
  long bestScore = 0;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern *font = set->fonts[i];
    FcChar8 *file = nullptr, *format = nullptr;
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcPatternGetString(font, FC_FONTFORMAT, 0, &format);
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    FcPatternGetInteger(font, FC_WIDTH, 0, &width);
    long score = (std::abs(weight - FC_WEIGHT_REGULAR) + std::abs(slant - FC_SLANT_ROMAN) * 4 +
                  std::abs(width - FC_WIDTH_NORMAL) * 2) *
                     4 +
                 formatRank(format);
    std::string path = reinterpret_cast<const char *>(file);
    if (best.path.empty() || score < bestScore || (score == bestScore && path < best.path)) {
      best = {path, index};
      bestScore = score;
    }
  }
  return best;
}

FontFile locate(const char *name) {
  if (!FcInit()) return {};
  const char *postScriptName = name;
  for (const StandardFace &face : kStandardFaces)
    if (std::strcmp(face.name, name) == 0) postScriptName = face.urwName;
  FontFile file = listFonts(FC_POSTSCRIPT_NAME, postScriptName);
  if (file.path.empty()) file = listFonts(FC_FAMILY, name);
  return file;
}

// The charmap of the font's own encoding: the built-in encoding of a PostScript font, else the
// Mac Roman table of an sfnt, else a symbol table; null when there is only Unicode (bytes are
// then taken as Latin-1 code points). `offset` is added to each byte (symbol tables sit at
// U+F000).
FT_CharMap builtInCharmap(FT_Face face, uint32_t *offset) {
  *offset = 0;
  auto mapsAnything = [&](FT_CharMap map, uint32_t base) {
    if (FT_Set_Charmap(face, map) != 0) return false;
    for (uint32_t code = 32; code < 256; ++code)
      if (FT_Get_Char_Index(face, base + code) != 0) return true;
    return false;
  };
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < face->num_charmaps; ++i) {
      FT_CharMap map = face->charmaps[i];
      bool wanted = pass == 0   ? map->platform_id == 7
                    : pass == 1 ? map->platform_id == 1 && map->encoding_id == 0
                                : map->platform_id == 3 && map->encoding_id == 0;
      uint32_t base = pass == 2 ? 0xF000 : 0;
      if (wanted && mapsAnything(map, base)) {
        *offset = base;
        return map;
      }
    }
  }
  return nullptr;
}

bool selectUnicode(FT_Face face) { return FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0; }

void fillTable(FT_Face face, Font *font, int encoding, const uint32_t codes[256]) {
  for (int byte = 0; byte < 256; ++byte) {
    FT_UInt glyph = FT_Get_Char_Index(face, codes[byte]);
    if (glyph == 0 && encoding == kCGEncodingMacRoman) {
      if (uint32_t other = unicodeAlternative(codes[byte])) glyph = FT_Get_Char_Index(face, other);
    }
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) advance = 0;
    double em = face->units_per_EM ? face->units_per_EM : 1000;
    font->glyphs[encoding][byte] = glyph;
    font->advances[encoding][byte] = double(advance) / em;
    float *box = font->inkBoxes[encoding][byte];
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
      const FT_Glyph_Metrics &m = face->glyph->metrics;
      if (m.width > 0 && m.height > 0) {
        box[0] = float(m.horiBearingX / em), box[1] = float((m.horiBearingY - m.height) / em);
        box[2] = float((m.horiBearingX + m.width) / em), box[3] = float(m.horiBearingY / em);
      }
    }
  }
}

void doneFace(void *face) { FT_Done_Face(static_cast<FT_Face>(face)); }

using HeldFace = Holder<FT_FaceRec_, FT_Done_Face>;

HeldFace openFace(const FontFile &file) {
  FT_Face face = nullptr;
  if (!freeType() || FT_New_Face(freeType(), file.path.c_str(), file.index, &face) != 0)
    return nullptr;
  return HeldFace(face);
}

std::unique_ptr<Font> load(const char *name) {
  FontFile file = locate(name);
  if (file.path.empty()) {
    Refuse("quartz font", "no font named", name);
    return nullptr;
  }
  HeldFace face = openFace(file);
  auto font = std::make_unique<Font>();
  font->outlines = openFace(file);
  if (!face || !font->outlines) {
    Refuse("quartz font", "cannot open the font file of", name);
    return nullptr;
  }
  if (const char *ps = FT_Get_Postscript_Name(face.get())) font->postScriptName = ps;

  uint32_t codes[256];
  uint32_t offset = 0;
  FT_CharMap builtIn = builtInCharmap(face.get(), &offset);
  if (builtIn) {
    FT_Set_Charmap(face.get(), builtIn);
  } else {
    selectUnicode(face.get());
  }
  for (uint32_t byte = 0; byte < 256; ++byte) codes[byte] = offset + byte;
  fillTable(face.get(), font.get(), kCGEncodingFontSpecific, codes);

  bool hasLetters = false;
  if (selectUnicode(face.get())) {
    for (uint32_t byte = 0; byte < 256; ++byte) codes[byte] = MacRomanToUnicode(byte);
    fillTable(face.get(), font.get(), kCGEncodingMacRoman, codes);
    for (int letter = 0; letter < 26; ++letter)
      hasLetters |= font->glyphs[kCGEncodingMacRoman]['A' + letter] ||
                    font->glyphs[kCGEncodingMacRoman]['a' + letter];
  }
  if (!hasLetters) {
    // A symbol font: as on the Mac, its own codes stand whatever the encoding.
    std::memcpy(font->glyphs[1], font->glyphs[0], sizeof font->glyphs[0]);
    std::memcpy(font->advances[1], font->advances[0], sizeof font->advances[0]);
    std::memcpy(font->inkBoxes[1], font->inkBoxes[0], sizeof font->inkBoxes[0]);
  }

  // Quartz does not hint: outlines at their design shapes, placed at their design advances.
  Holder<cairo_font_face_t, cairo_font_face_destroy> cairoFace(
      cairo_ft_font_face_create_for_ft_face(face.get(), FT_LOAD_NO_HINTING));
  static const cairo_user_data_key_t kFaceKey = {};
  if (cairo_font_face_status(cairoFace.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(cairoFace.get(), &kFaceKey, face.get(), doneFace) !=
          CAIRO_STATUS_SUCCESS) {
    Refuse("quartz font", "cairo refused the font", name);
    return nullptr;
  }
  face.release();  // cairo's now: it closes the face with its last reference
  font->face = cairoFace.release();
  return font;
}

// Glyph images: an FT_Matrix entry is 16.16 fixed point, so no larger than this.
constexpr double kMaxFixed = 32767.0;

FT_Fixed toFixed(double v) { return FT_Fixed(std::lround(v * 65536.0)); }

// Copies the rendered bitmap of slot; three bytes a pixel for subpixel coverage.
GlyphImage copyBitmap(const FT_GlyphSlot slot, GlyphCoverage coverage) {
  GlyphImage image;
  const FT_Bitmap &bitmap = slot->bitmap;
  const int channels = int(coverage);
  image.width = int(bitmap.width) / channels;
  image.height = int(bitmap.rows);
  if (image.width <= 0 || image.height <= 0 || !bitmap.buffer) return GlyphImage{};
  image.left = slot->bitmap_left;
  image.top = -slot->bitmap_top;  // FreeType's rows count down from the top, y up
  const size_t rowBytes = size_t(image.width) * channels;
  image.stride = (rowBytes + 7 + 7) / 8 * 8;
  image.coverage.assign(image.stride * image.height, 0);
  for (int y = 0; y < image.height; ++y) {
    const unsigned char *row = bitmap.buffer + ptrdiff_t(y) * bitmap.pitch;
    if (bitmap.pitch < 0) row = bitmap.buffer + ptrdiff_t(image.height - 1 - y) * -bitmap.pitch;
    std::memcpy(&image.coverage[image.stride * y], row, rowBytes);
  }
  return image;
}

// Every strike's images together stay under this many bytes (and strikes under this count):
// past it they are all dropped and rendered again as they are needed.
constexpr size_t kStrikeBudget = size_t(8) << 20;
constexpr size_t kMaxStrikes = 64;

}  // namespace

GlyphStrike::GlyphStrike(const Font &font, const cairo_matrix_t &glyphs, GlyphCoverage coverage)
    : font_(&font), glyphs_(glyphs), coverage_(coverage) {
  FT_Face face = font.outlines.get();
  // Font units to 26.6 device pixels, both y up in FreeType where cairo has both y down: the
  // matrix is cairo's turned over on both sides.
  const double units = face->units_per_EM ? face->units_per_EM : 1000;
  double m[4] = {glyphs.xx * 64 / units, -glyphs.xy * 64 / units, -glyphs.yx * 64 / units,
                 glyphs.yy * 64 / units};
  // Only sizes far below one that does not fit have images made (larger glyphs are outlines).
  renderable_ =
      std::max({std::fabs(m[0]), std::fabs(m[1]), std::fabs(m[2]), std::fabs(m[3])}) <= kMaxFixed;
  if (renderable_)
    unitsToPixels_ = FT_Matrix{toFixed(m[0]), toFixed(m[1]), toFixed(m[2]), toFixed(m[3])};
  images_.resize(64);
}

bool GlyphStrike::matches(const Font &font, const cairo_matrix_t &glyphs,
                          GlyphCoverage coverage) const {
  return font_ == &font && coverage_ == coverage && glyphs_.xx == glyphs.xx &&
         glyphs_.yx == glyphs.yx && glyphs_.xy == glyphs.xy && glyphs_.yy == glyphs.yy;
}

GlyphImage GlyphStrike::render(uint32_t glyph, int phaseX, int phaseY) const {
  FT_Face face = font_->outlines.get();
  if (!renderable_ || FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0 ||
      face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return GlyphImage{};
  FT_Outline *outline = &face->glyph->outline;
  FT_Outline_Transform(outline, &unitsToPixels_);
  // A quarter pixel is 16 in 26.6; down on the device is down in FreeType's y-up pixels too.
  FT_Outline_Translate(outline, FT_Pos(phaseX) * (64 / kSubpixelPhases),
                       -FT_Pos(phaseY) * (64 / kSubpixelPhases));
  if (coverage_ == GlyphCoverage::kGray) {
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return GlyphImage{};
    return copyBitmap(face->glyph, coverage_);
  }
  // The filter that shares each subpixel's coverage with its neighbours, against colour fringes,
  // is the library's: set for this glyph only, as cairo does for its own glyphs on the same
  // library, and the same one cairo's default options pick, the one inside each pixel.
  FT_Library_SetLcdFilter(face->glyph->library, FT_LCD_FILTER_LEGACY);
  const FT_Error error = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LCD);
  FT_Library_SetLcdFilter(face->glyph->library, FT_LCD_FILTER_NONE);
  return error ? GlyphImage{} : copyBitmap(face->glyph, coverage_);
}

void GlyphStrike::grow() {
  std::vector<std::pair<uint64_t, GlyphImage>> old(images_.size() * 2);
  old.swap(images_);
  const size_t mask = images_.size() - 1;
  for (auto &slot : old) {
    if (!slot.first) continue;
    size_t i = (slot.first * 0x9E3779B97F4A7C15ull) >> 40 & mask;
    while (images_[i].first) i = (i + 1) & mask;
    images_[i] = std::move(slot);
  }
}

const GlyphImage &GlyphStrike::image(uint32_t glyph, int phaseX, int phaseY) {
  const uint64_t key = (uint64_t(glyph) << 8 | uint64_t(phaseX) << 4 | uint64_t(phaseY)) + 1;
  size_t mask = images_.size() - 1;
  size_t i = (key * 0x9E3779B97F4A7C15ull) >> 40 & mask;
  for (; images_[i].first; i = (i + 1) & mask)
    if (images_[i].first == key) return images_[i].second;
  if (2 * (count_ + 1) > images_.size()) {
    grow();
    return image(glyph, phaseX, phaseY);
  }
  images_[i] = {key, render(glyph, phaseX, phaseY)};
  ++count_;
  bytes_ += images_[i].second.coverage.size() + sizeof images_[i];
  return images_[i].second;
}

GlyphStrike &FindStrike(const Font &font, const cairo_matrix_t &glyphs, GlyphCoverage coverage) {
  // Never destroyed, as the fonts are not.
  static auto *strikes = new std::vector<std::unique_ptr<GlyphStrike>>;
  size_t bytes = 0;
  for (const auto &strike : *strikes) bytes += strike->bytes();
  if (bytes > kStrikeBudget) strikes->clear();
  for (size_t i = 0; i < strikes->size(); ++i) {
    if ((*strikes)[i]->matches(font, glyphs, coverage)) {
      // Most text draws with the strike it drew with last: keep that one first.
      if (i) std::swap((*strikes)[0], (*strikes)[i]);
      return *(*strikes)[0];
    }
  }
  if (strikes->size() >= kMaxStrikes) strikes->pop_back();  // the one used longest ago
  strikes->insert(strikes->begin(), std::make_unique<GlyphStrike>(font, glyphs, coverage));
  return *strikes->front();
}

uint32_t MacRomanToUnicode(unsigned char byte) {
  return byte < 0x80 ? byte : kMacRomanHigh[byte - 0x80];
}

const Font *FindFont(const char *name) {
  if (!name || !*name) return nullptr;
  // Never destroyed: contexts hold plain pointers to the fonts of their states.
  static auto *fonts = new std::map<std::string, std::unique_ptr<Font>>;
  auto found = fonts->find(name);
  if (found == fonts->end()) found = fonts->emplace(name, load(name)).first;
  return found->second.get();
}

}  // namespace qor
