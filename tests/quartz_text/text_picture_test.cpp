// One small scene per text behaviour, compared with its reference picture.
#include <cmath>
#include <cstring>
#include <functional>

#include "text_fixture.h"

namespace {

struct Scene {
  const char *name;
  std::function<void(CGContextRef)> draw;
};

void show(CGContextRef c, const char *text, CGFloat x = 6, CGFloat y = 12) {
  CGContextShowTextAtPoint(c, x, y, text, std::strlen(text));
}

// Green stripes over the whole bitmap: what a text clip lets through.
void stripes(CGContextRef c) {
  CGContextSetRGBFillColor(c, 0, 0.6, 0, 1);
  for (int y = 0; y < 40; y += 3) CGContextFillRect(c, CGRectMake(0, y, 120, 2));
}

void clipScene(CGContextRef c, CGTextDrawingMode mode) {
  CGContextSetTextDrawingMode(c, mode);
  CGContextSetRGBFillColor(c, 0.7, 0.7, 1, 1);
  CGContextSetLineWidth(c, 2);
  show(c, "Qorg");
  stripes(c);
}

const Scene kScenes[] = {
    {"fill",
     [](CGContextRef c) {
       CGContextSetRGBFillColor(c, 0.8, 0, 0, 1);
       show(c, "Qorg");
     }},
    {"stroke",
     [](CGContextRef c) {
       CGContextSetTextDrawingMode(c, kCGTextStroke);
       CGContextSetRGBStrokeColor(c, 0, 0, 0.9, 1);
       show(c, "Qorg");
     }},
    {"fill_stroke",
     [](CGContextRef c) {
       CGContextSetTextDrawingMode(c, kCGTextFillStroke);
       CGContextSetRGBFillColor(c, 1, 0.8, 0, 1);
       CGContextSetLineWidth(c, 1.5);
       show(c, "Qorg");
     }},
    {"invisible_advances",  // the invisible word leaves its gap before the visible one
     [](CGContextRef c) {
       CGContextSetTextDrawingMode(c, kCGTextInvisible);
       show(c, "Qo");
       CGContextSetTextDrawingMode(c, kCGTextFill);
       CGContextShowText(c, "rg", 2);
     }},
    {"fill_clip", [](CGContextRef c) { clipScene(c, kCGTextFillClip); }},
    {"stroke_clip", [](CGContextRef c) { clipScene(c, kCGTextStrokeClip); }},
    {"fill_stroke_clip", [](CGContextRef c) { clipScene(c, kCGTextFillStrokeClip); }},
    {"clip", [](CGContextRef c) { clipScene(c, kCGTextClip); }},
    {"text_matrix_and_ctm",  // turned up a quarter radian, then slanted, then upside down
     [](CGContextRef c) {
       CGContextScaleCTM(c, 1.25, 1);
       CGContextSelectFont(c, "Helvetica", 14, kCGEncodingMacRoman);
       CGContextSetTextMatrix(c, CGAffineTransformMakeRotation(0.25));
       show(c, "Up", 2, 4);
       CGContextSetTextMatrix(c, CGAffineTransformMake(1, 0, 0.4, 1, 36, 14));
       CGContextShowText(c, "Sl", 2);
       CGPoint p = CGContextGetTextPosition(c);
       CGContextSetTextMatrix(c, CGAffineTransformMake(1, 0, 0, -1, p.x + 4, 30));
       CGContextShowText(c, "Fy", 2);
     }},
    {"character_spacing",
     [](CGContextRef c) {
       CGContextSetCharacterSpacing(c, 6);
       show(c, "abc");
       CGContextSetCharacterSpacing(c, -3);
       CGContextShowText(c, "def", 3);
     }},
    {"mac_roman_bullet",  // byte 0xA5 is the bullet
     [](CGContextRef c) {
       show(c,
            "a\xA5"
            "b\xA5");
     }},
    {"font_specific",  // Symbol's own codes give Greek; Helvetica's give ’ ‘ ¥
     [](CGContextRef c) {
       CGContextSelectFont(c, "Symbol", 20, kCGEncodingFontSpecific);
       show(c, "abg", 4, 12);
       CGContextSelectFont(c, "Helvetica", 20, kCGEncodingFontSpecific);
       CGContextShowText(c, "\x27\x60\xA5", 3);
     }},
    {"smoothing",  // font smoothing colours the edges, subpixel by subpixel
     [](CGContextRef c) {
       CGContextSetShouldSmoothFonts(c, true);
       show(c, "Qorg");
     }},
    {"alpha_and_blend_mode",
     [](CGContextRef c) {
       CGContextSetRGBFillColor(c, 0, 0, 1, 1);
       CGContextFillRect(c, CGRectMake(0, 0, 120, 20));
       CGContextSetAlpha(c, 0.5);
       CGContextSetRGBFillColor(c, 1, 0, 0, 1);
       show(c, "Qo", 6, 12);
       CGContextSetAlpha(c, 1);
       CGContextSetBlendMode(c, kCGBlendModeMultiply);
       CGContextSetRGBFillColor(c, 0, 1, 0, 1);
       CGContextShowText(c, "rg", 2);
     }},
};

void PrintTo(const Scene &scene, std::ostream *out) { *out << scene.name; }

class TextPicture : public TextBitmap, public ::testing::WithParamInterface<Scene> {};

TEST_P(TextPicture, MatchesReference) {
  make(120, 40);
  CGContextSelectFont(context_, "Helvetica", 24, kCGEncodingMacRoman);
  GetParam().draw(context_);
  EXPECT_TRUE(matchesReference(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Scenes, TextPicture, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
