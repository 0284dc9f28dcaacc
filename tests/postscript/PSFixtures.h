// PostScript programs the converter tests feed in, and the outside tools that check what comes
// out: Ghostscript run directly on the same program, pdfinfo, qpdf --check and pdftoppm.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pstest {

// Three pages of different sizes: a black bar, text and a curve; a curve; text.
inline const std::string kThreePages =
    "%!PS-Adobe-3.0\n"
    "<< /PageSize [300 200] >> setpagedevice\n"
    "0 setgray 50 50 100 50 rectfill\n"
    "/Helvetica findfont 18 scalefont setfont 40 150 moveto (Page one) show\n"
    "4 setlinewidth 20 20 moveto 100 180 200 0 280 120 curveto stroke\n"
    "showpage\n"
    "<< /PageSize [400 300] >> setpagedevice\n"
    "3 setlinewidth 10 10 moveto 100 290 300 10 390 290 curveto stroke showpage\n"
    "<< /PageSize [200 250] >> setpagedevice\n"
    "/Times-Roman findfont 24 scalefont setfont 20 100 moveto (Three) show showpage\n";

// An EPS drawing a black square over the left half of its bounding box, with no showpage.
inline const std::string kEPS =
    "%!PS-Adobe-3.0 EPSF-3.0\n"
    "%%BoundingBox: 100 200 300 300\n"
    "%%EndComments\n"
    "0 setgray 100 200 100 100 rectfill\n";

inline std::string ReadWhole(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteWhole(const std::filesystem::path &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The standard output of a shell command, and its exit status.
inline std::string Run(const std::string &command, int *status = nullptr) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int code = pclose(pipe);
  if (status) *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
  return out;
}

inline bool QpdfAccepts(const std::filesystem::path &pdf) {
  int status = -1;
  Run("qpdf --check '" + pdf.string() + "' >/dev/null 2>&1", &status);
  return status == 0;
}

// "300x200 400x300" for each page, as pdfinfo reads them.
inline std::string PageSizes(const std::filesystem::path &pdf) {
  std::istringstream lines(Run("pdfinfo -f 1 -l 9999 '" + pdf.string() + "' 2>/dev/null"));
  std::string line, sizes;
  while (std::getline(lines, line)) {
    double w, h;
    int page;
    if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &page, &w, &h) == 3) {
      char text[64];
      std::snprintf(text, sizeof text, "%s%gx%g", sizes.empty() ? "" : " ", w, h);
      sizes += text;
    }
  }
  return sizes;
}

// The page sizes of what Ghostscript makes of the same program by itself (EPS cropped to its
// bounding box, as the converter does).
inline std::string GhostscriptPageSizes(const std::filesystem::path &folder,
                                        const std::string &program, bool eps) {
  std::filesystem::path in = folder / (eps ? "direct.eps" : "direct.ps");
  std::filesystem::path out = folder / "direct.pdf";
  WriteWhole(in, program);
  Run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite " + std::string(eps ? "-dEPSCrop " : "") +
      "-sOutputFile='" + out.string() + "' '" + in.string() + "' >/dev/null 2>&1");
  return PageSizes(out);
}

// Page 1 at 72 dpi in gray, as pdftoppm renders it: rows from the top.
struct Gray {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  int at(int x, int yFromBottom) const {
    int y = height - 1 - yFromBottom;
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    return pixels[size_t(y) * size_t(width) + size_t(x)];
  }
};

inline Gray RenderFirstPage(const std::filesystem::path &pdf) {
  std::filesystem::path base = pdf.parent_path() / "render";
  Run("pdftoppm -f 1 -l 1 -r 72 -gray -singlefile '" + pdf.string() + "' '" + base.string() +
      "' 2>/dev/null");
  std::string pgm = ReadWhole(base.string() + ".pgm");
  Gray gray;
  int maxValue = 0, consumed = 0;
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &gray.width, &gray.height, &maxValue, &consumed) !=
      3)
    return {};
  size_t start = size_t(consumed) + 1, count = size_t(gray.width) * size_t(gray.height);
  if (pgm.size() < start + count) return {};
  gray.pixels.assign(pgm.begin() + long(start), pgm.begin() + long(start + count));
  return gray;
}

}  // namespace pstest
