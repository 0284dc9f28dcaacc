// Drawing PDF pages: poppler-glib renders a page onto the context's own cairo context, so a page
// drawn into a PDF context stays vector (text stays text) and one drawn into pixels is
// rasterised by cairo with the context's transform, clip and compositing. poppler reads the same
// bytes as qpdf did, opened once per document with the password that unlocked it; fonts a file
// does not embed are found through fontconfig, as for our own text.
#include <poppler.h>

#include <cmath>

#include "quartz/CGContextInternal.h"
#include "quartz/CGPDFInternal.h"

namespace qor {
namespace {

// poppler's reading of one document, kept with the document from its first drawing.
struct Renderer {
  PopplerDocument *document = nullptr;
  std::vector<PopplerPage *> pages;  // by number - 1, loaded when first drawn
  ~Renderer() {
    for (PopplerPage *page : pages)
      if (page) g_object_unref(page);
    if (document) g_object_unref(document);
  }
};

Renderer *RendererOf(PDFDocument &document) {
  if (!document.renderer) {
    auto renderer = std::make_shared<Renderer>();
    // The bytes outlive the renderer: the document destroys its renderer before its bytes.
    GBytes *bytes = g_bytes_new_static(document.bytes.data(), document.bytes.size());
    GError *error = nullptr;
    // No password unless one unlocked the document: poppler tries the empty one itself, and its
    // reading of an /Encrypt it has no handler for fails on a null handler once any password is
    // given (the file stands in tests/fuzz/corpus/pdf).
    const char *password = document.password.empty() ? nullptr : document.password.c_str();
    renderer->document = poppler_document_new_from_bytes(bytes, password, &error);
    g_bytes_unref(bytes);
    if (error) {
      Refuse("quartz pdf", "renderer refused the document", error->message);
      g_error_free(error);
    }
    if (!renderer->document) return nullptr;
    renderer->pages.assign(size_t(std::max(0, poppler_document_get_n_pages(renderer->document))),
                           nullptr);
    document.renderer = renderer;
  }
  return static_cast<Renderer *>(document.renderer.get());
}

PopplerPage *RendererPage(PDFDocument &document, size_t number) {
  Renderer *renderer = RendererOf(document);
  if (!renderer || number < 1 || number > renderer->pages.size()) return nullptr;
  PopplerPage *&page = renderer->pages[number - 1];
  if (!page) page = poppler_document_get_page(renderer->document, int(number - 1));
  return page;
}

// The page turned by rotation degrees clockwise (display space, y up): a page point to display.
cairo_matrix_t DisplayRotation(int rotation) {
  double r = rotation * M_PI / 180.0, c = std::round(std::cos(r)), s = std::round(std::sin(r));
  cairo_matrix_t m;
  cairo_matrix_init(&m, c, -s, s, c, 0, 0);  // (x, y) -> (x c + y s, -x s + y c)
  return m;
}

// The bounds of rect (page space) in display space.
CGRect DisplayBounds(const CGRect &rect, const cairo_matrix_t &rotation) {
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  const double xs[2] = {rect.origin.x, rect.origin.x + rect.size.width};
  const double ys[2] = {rect.origin.y, rect.origin.y + rect.size.height};
  for (double x0 : xs)
    for (double y0 : ys) {
      double x = x0, y = y0;
      cairo_matrix_transform_point(&rotation, &x, &y);
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  return CGRect{{CGFloat(minX), CGFloat(minY)}, {CGFloat(maxX - minX), CGFloat(maxY - minY)}};
}

// Draws page with display space (the page turned by its rotation, y up) mapped into user space
// by displayToUser. poppler draws the crop box, turned, with its top left corner at its origin
// and y down.
void DrawPage(Context *ctx, PDFPage &page, const cairo_matrix_t &displayToUser) {
  cairo_t *cr = ctx->cairo();
  if (!cr) return;
  PopplerPage *rendered = RendererPage(*page.document, page.number);
  if (!rendered) return;
  const PageGeometry &g = page.geometry;
  CGRect crop = DisplayBounds(g.boxes[kCGPDFCropBox], DisplayRotation(g.rotation));
  const double width = crop.size.width, height = crop.size.height;
  cairo_matrix_t outputToDisplay, outputToUser, outputToDevice, device = ctx->deviceMatrix();
  cairo_matrix_init(&outputToDisplay, 1, 0, 0, -1, crop.origin.x, crop.origin.y + height);
  cairo_matrix_multiply(&outputToUser, &outputToDisplay, &displayToUser);
  cairo_matrix_multiply(&outputToDevice, &outputToUser, &device);
  cairo_matrix_t inverse = outputToDevice;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return;
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  const double corners[4][2] = {{0, 0}, {width, 0}, {width, height}, {0, height}};
  for (const auto &corner : corners) {
    double x = corner[0], y = corner[1];
    cairo_matrix_transform_point(&outputToDevice, &x, &y);
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  DeviceBox box = ctx->boxOfDeviceBounds(minX, minY, maxX, maxY);
  const GState &gs = ctx->state();
  const double alpha = std::isnan(gs.alpha) ? 0.0 : std::clamp(gs.alpha, 0.0, 1.0);
  if (alpha == 0) return;
  ctx->draw(box, [&] {
    cairo_save(cr);
    ctx->applyCompositing();
    // poppler sets operators of its own for the page's blend modes: a page drawn with another
    // mode or alpha than Normal and 1 is drawn into a group that is composited as one.
    const bool group = alpha < 1 || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER;
    cairo_set_matrix(cr, &outputToDevice);
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    // Inside cairo_save: this cut lasts for this page only and leaves the tracked clip as it is.
    cairo_clip(cr);
    if (group) cairo_push_group(cr);
    poppler_page_render(rendered, cr);
    if (group) {
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
    cairo_new_path(cr);
  });
}

bool Finite(const CGRect &r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

}  // namespace
}  // namespace qor

using namespace qor;

extern "C" {

void CGContextDrawPDFDocument(CGContextRef c, CGRect rect, CGPDFDocumentRef document,
                              int pageNumber) {
  CONTEXT_OR_RETURN(c);
  PDFDocument *d = LookupPDFDocument(document);
  if (!d || pageNumber < 1 || !Finite(rect) || rect.size.width == 0 || rect.size.height == 0)
    return;
  PDFPage *page = LookupPDFPage(d->page(size_t(pageNumber)));
  if (!page) return;
  // The media box, turned by the page's rotation, onto rect.
  CGRect media =
      DisplayBounds(page->geometry.boxes[kCGPDFMediaBox], DisplayRotation(page->geometry.rotation));
  if (media.size.width <= 0 || media.size.height <= 0) return;
  const double sx = rect.size.width / media.size.width, sy = rect.size.height / media.size.height;
  cairo_matrix_t displayToUser;
  cairo_matrix_init(&displayToUser, sx, 0, 0, sy, rect.origin.x - media.origin.x * sx,
                    rect.origin.y - media.origin.y * sy);
  DrawPage(ctx, *page, displayToUser);
}

void CGContextDrawPDFPage(CGContextRef c, CGPDFPageRef page) {
  CONTEXT_OR_RETURN(c);
  PDFPage *p = LookupPDFPage(page);
  if (!p) return;
  // Page space is user space: display space turned back by the rotation.
  cairo_matrix_t displayToPage = DisplayRotation(p->geometry.rotation);
  cairo_matrix_invert(&displayToPage);
  DrawPage(ctx, *p, displayToPage);
}

}  // extern "C"
