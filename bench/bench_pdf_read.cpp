// PDF reading, side by side in one run: a busy Letter page (shapes, curves and text) rasterised
// through the plug-in (DrawCGPDFDocument from host code), through the platform's
// CGContextDrawPDFDocument, and by poppler-glib directly into a cairo surface of the same size;
// pdftoppm's time per page of a 20-page document (a process per run, so its start-up is shared by
// 20 pages); opening a 1,000-page document and reading every page's media box; and List of a
// dictionary of 1,000 and 10,000 entries (linear: the time per entry stays the same).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <poppler.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "LoadedModule.h"
#include "corefoundation/CFData.h"
#include "quartz/CoreGraphics.h"

namespace {

// Generates small PDF files as strings and times how different readers open, draw or query them.
// WritePDF turns a list of object bodies into a file, BusyDocument and DocumentWithCatalogOf
// supply the bodies, and OpenBytes opens the result through the platform. The rendering benchmarks
// share the one-page document from BusyPage and clear to white before each drawing, so each pass
// covers the same work. Benchmarks on the plug-in share one HostFixture and call its skip first.
// Opening is timed only in the thousand-page benchmark and inside the pdftoppm process.
constexpr int kWidth = 612, kHeight = 792;
// Works out as 2 + 8192 = 8194.
constexpr int32_t kPremultipliedFirst32Little = 2 | (2 << 12);

// A PDF of the given objects (numbered from 1), catalog first.
std::string WritePDF(const std::vector<std::string> &objects) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, because the cross-reference table needs the position of
    // the first byte of "N 0 obj".
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  // The table also counts the free entry 0, so four objects give "0 5". The trailer's /Size
  // follows the same count.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t offset : offsets) {
    // The format requires entries of exactly 20 bytes: ten digits, a space, five digits, a space,
    // the letter, a space and a newline. Readers find an entry by multiplying, so the width must
    // not change.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string Stream(const std::string &data) {
  // /Length covers data alone, not the newline added before endstream.
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Pages of one busy content stream: 600 filled and stroked shapes, 200 curves, 60 lines of text.
std::string BusyDocument(int pages) {
  std::string content;
  char op[160];
  for (int i = 0; i < 600; ++i) {
    // Every third shape, from i = 0, is stroked and the others are filled. rg sets only the fill
    // colour, so the stroked ones keep the default stroke colour.
    std::snprintf(op, sizeof op, "%.3f %.3f %.3f rg %d %d %d %d re %s\n", (i % 7) / 7.0,
                  (i % 11) / 11.0, (i % 5) / 5.0, (i * 37) % 560, (i * 53) % 740, 10 + i % 40,
                  8 + i % 30, i % 3 ? "f" : "S");
    content += op;
  }
  for (int i = 0; i < 200; ++i) {
    std::snprintf(op, sizeof op, "0 0 0.5 RG 1.5 w %d %d m %d %d %d %d %d %d c S\n", (i * 13) % 600,
                  (i * 29) % 780, (i * 31) % 600, (i * 7) % 780, (i * 17) % 600, (i * 43) % 780,
                  (i * 23) % 600, (i * 3) % 780);
    content += op;
  }
  // Lines are 12 points apart from y = 760, which puts the sixtieth at 760 - 59 * 12 = 52, still
  // on the page.
  content += "BT /F1 10 Tf 0 g 40 760 Td 12 TL\n";
  for (int i = 0; i < 60; ++i)
    content += "(The quick brown fox jumps over the lazy dog, line) Tj T*\n";
  content += "ET\n";
  // Position decides the object number: 1 is the catalog, 2 the page tree, 3 the shared content
  // and 4 the font. The references in the text rely on this order, and the page tree stays empty
  // until its kids are known.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", Stream(content),
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    // Computed before the push, so it is the number the page is about to get: 5 for the first, 6
    // for the next.
    kids += std::to_string(objects.size() + 1) + " 0 R ";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /Contents 3 0 R /Resources << /Font << /F1 4 "
        "0 R >> >> >>");
  }
  // The media box sits on the page tree and each page inherits it.
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
               " /MediaBox [0 0 612 792] >>";
  return WritePDF(objects);
}

// A document whose catalog has `entries` entries of its own.
std::string DocumentWithCatalogOf(int entries) {
  std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
  for (int i = 0; i < entries; ++i) catalog += " /K" + std::to_string(i) + " " + std::to_string(i);
  catalog += " >>";
  return WritePDF({catalog, "<< /Type /Pages /Kids [] /Count 0 >>"});
}

// Each object holds what it needs from the one before, so data and provider are released here. The
// caller owns the document and must release it.
CGPDFDocumentRef OpenBytes(const std::string &bytes) {
  CFDataRef data = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(bytes.data()),
                                CFIndex(bytes.size()));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
  CFRelease(data);
  CGPDFDocumentRef document = CGPDFDocumentCreateWithProvider(provider);
  CGDataProviderRelease(provider);
  return document;
}

const std::string &BusyPage() {
  static const std::string bytes = BusyDocument(1);
  return bytes;
}

void BM_PopplerRenderPage(benchmark::State &state) {
  // GLib does not copy these bytes. They stay valid because BusyPage returns a static string.
  GBytes *bytes = g_bytes_new_static(BusyPage().data(), BusyPage().size());
  PopplerDocument *document = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
  // Poppler counts pages from 0, while the CGPDF calls below count from 1.
  PopplerPage *page = poppler_document_get_page(document, 0);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t *cr = cairo_create(surface);
  for (auto _ : state) {
    // Paints the page white over the previous pass. The save and restore keep the SOURCE operator
    // and the white colour away from poppler's drawing.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_restore(cr);
    poppler_page_render(page, cr);
    // cairo requires a flush before the pixels are read directly.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(page);
  g_object_unref(document);
  g_bytes_unref(bytes);
}
BENCHMARK(BM_PopplerRenderPage)->Unit(benchmark::kMillisecond);

void BM_ContextDrawPDFDocument(benchmark::State &state) {
  CGPDFDocumentRef document = OpenBytes(BusyPage());
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef context =
      CGBitmapContextCreate(nullptr, kWidth, kHeight, 8, 0, rgb, kPremultipliedFirst32Little);
  CGColorSpaceRelease(rgb);
  // Set once, so the FillRect of every pass depends on the fill colour still being white after a
  // page is drawn.
  CGContextSetRGBFillColor(context, 1, 1, 1, 1);
  for (auto _ : state) {
    CGContextFillRect(context, CGRectMake(0, 0, kWidth, kHeight));
    CGContextDrawPDFDocument(context, CGRectMake(0, 0, kWidth, kHeight), document, 1);
    benchmark::DoNotOptimize(CGBitmapContextGetData(context));
  }
  CGContextRelease(context);
  CGPDFDocumentRelease(document);
}
BENCHMARK(BM_ContextDrawPDFDocument)->Unit(benchmark::kMillisecond);

// Holds the bitmap context, document and rectangle for the host benchmarks. ready is set last, so
// a module that did not load, or a nil document or context, leaves it unset.
struct HostFixture : LoadedModule {
  qorrt::Object context, document, rect, page;
  HostFixture() : LoadedModule("libqorcg.so") {
    if (!loaded) return;
    qorrt::Object provider = rt.callGlobal("CGCreateDataProviderWithStringQor",
                                           {qorrt::String::fromBytes(BusyPage(), 0xFFFF)})
                                 .asObject();
    document = rt.callGlobal("CGOpenPDFDocumentQor", {provider}).asObject();
    qorrt::Object rgb = rt.callGlobal("CGColorSpaceCreateDeviceRGBQor").asObject();
    // Room for 612 * 792 pixels of 4 bytes, 1,938,816 bytes, with rows of 2,448 bytes as passed
    // below.
    qorrt::Object block = rt.newInstance("MemoryBlock", {int32_t(kWidth * kHeight * 4)});
    context = rt.callGlobal("CGBitmapContextCreateQor",
                            {block, int32_t(kWidth), int32_t(kHeight), int32_t(8),
                             int32_t(kWidth * 4), rgb, kPremultipliedFirst32Little})
                  .asObject();
    rect = rt.callGlobal("CGMakeRectQor", {0.0f, 0.0f, float(kWidth), float(kHeight)}).asObject();
    if (document.isNil() || context.isNil()) return;
    rt.call(context, "SetRGBFillColor", {1.0f, 1.0f, 1.0f, 1.0f});
    ready = true;
  }
};

HostFixture &host() {
  // Built on first use and then shared by the benchmarks that call host().
  static HostFixture f;
  return f;
}

void BM_HostDrawCGPDFDocument(benchmark::State &state) {
  if (host().skip(state)) return;
  HostFixture &h = host();
  for (auto _ : state) {
    h.rt.call(h.context, "FillRect", {h.rect});
    h.rt.call(h.context, "DrawCGPDFDocument", {h.document, h.rect, int32_t(1)});
  }
}
BENCHMARK(BM_HostDrawCGPDFDocument)->Unit(benchmark::kMillisecond);

// pdftoppm on 20 pages in one process; the time is per page.
void BM_PdftoppmPerPage(benchmark::State &state) {
  constexpr int kPages = 20;
  // The process id keeps simultaneous runs from overwriting each other's file.
  std::string path = "/tmp/qor_bench_pdf_" + std::to_string(getpid()) + ".pdf";
  FILE *f = std::fopen(path.c_str(), "wb");
  std::string bytes = BusyDocument(kPages);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // At 72 dots per inch a point is a pixel, which gives the 612 by 792 size of the other rows.
  std::string command = "pdftoppm -r 72 '" + path + "' > /dev/null 2>&1";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("pdftoppm failed");
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // One run draws all 20 pages, so a run of 0.4 seconds is recorded as 0.02.
    state.SetIterationTime(took.count() / kPages);
  }
  std::remove(path.c_str());
}
// UseManualTime reports the value passed to SetIterationTime, and the count is fixed at five
// process runs.
BENCHMARK(BM_PdftoppmPerPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_OpenThousandPagesReadMediaBoxes(benchmark::State &state) {
  // Static because the library may call this function several times while it settles on an
  // iteration count.
  static const std::string bytes = BusyDocument(1000);
  double sum = 0;
  for (auto _ : state) {
    CGPDFDocumentRef document = OpenBytes(bytes);
    // Page numbers run from 1 to the count inclusive. The pages belong to the document and are not
    // released here.
    for (size_t n = 1, pages = CGPDFDocumentGetNumberOfPages(document); n <= pages; ++n)
      sum += CGPDFPageGetBoxRect(CGPDFDocumentGetPage(document, n), kCGPDFMediaBox).size.width;
    CGPDFDocumentRelease(document);
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_OpenThousandPagesReadMediaBoxes)->Unit(benchmark::kMillisecond);

// List of a catalog of state.range(0) entries, from host code; items are entries listed.
void BM_HostDictionaryList(benchmark::State &state) {
  if (host().skip(state)) return;
  HostFixture &h = host();
  qorrt::Object provider =
      h.rt.callGlobal(
              "CGCreateDataProviderWithStringQor",
              {qorrt::String::fromBytes(DocumentWithCatalogOf(int(state.range(0))), 0xFFFF)})
          .asObject();
  qorrt::Object document = h.rt.callGlobal("CGOpenPDFDocumentQor", {provider}).asObject();
  qorrt::Object catalog = h.rt.call(document, "Catalog").asObject();
  for (auto _ : state) {
    qorrt::Object list = h.rt.call(catalog, "List").asObject();
    benchmark::DoNotOptimize(list);
  }
  // The 2 stands for /Type and /Pages, which every generated catalog has: 1,002 entries for an
  // argument of 1,000.
  state.SetItemsProcessed(state.iterations() * (state.range(0) + 2));
}
BENCHMARK(BM_HostDictionaryList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
