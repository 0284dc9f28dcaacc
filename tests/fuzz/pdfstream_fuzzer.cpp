// PDF stream decoding: the input's first byte picks a filter chain (with predictor parameters),
// the rest becomes the data of a stream in an otherwise sound document, which is then decoded.
#include <cstdio>
#include <string>

#include "FuzzSupport.h"

namespace {

// Wraps the input in a small PDF built in memory and decodes it through the public document calls.
// The first byte selects an entry of this table, whose text goes straight into the stream's
// dictionary, and the remaining bytes become the stream's raw data. DocumentWithStream computes
// the length and the cross-reference offsets, so the input's faults stay inside the stream. The
// entry point then opens the document, fetches the stream from the catalog, decodes it once and
// drops the result. The order of the entries decides what a saved input means, so inserting one
// shifts the others.
const char *const kFilters[] = {
    "",
    "/Filter /FlateDecode",
    "/Filter /LZWDecode",
    "/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>",
    "/Filter /ASCIIHexDecode",
    "/Filter /ASCII85Decode",
    "/Filter /RunLengthDecode",
    "/Filter /DCTDecode",
    "/Filter /JPXDecode",
    "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /BitsPerComponent 8 /Columns 4 >>",
    "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 1 /BitsPerComponent 8 /Columns 5 >>",
    "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 4 /BitsPerComponent 16 /Columns 3 >>",
    "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 1 /BitsPerComponent 1 /Columns 7 >>",
    "/Filter /LZWDecode /DecodeParms << /Predictor 11 /Colors 2 /BitsPerComponent 4 /Columns 9 >>",
    "/Filter [/ASCIIHexDecode /FlateDecode]",
    "/Filter [/ASCII85Decode /LZWDecode /RunLengthDecode]",
    "/Filter [/FlateDecode /FlateDecode]",
    "/Filter [/ASCIIHexDecode /DCTDecode]",
    "/Filter /CCITTFaxDecode",
    "/Filter /JBIG2Decode",
    "/Filter /Crypt",
    "/Filter /NoSuchFilter",
    "/Filter [/FlateDecode /ASCIIHexDecode /ASCII85Decode /LZWDecode /RunLengthDecode]",
    "/Filter /FlateDecode /DecodeParms << /Predictor 99 /Columns -1 >>",
};

// A document whose catalog holds the stream under /Data, with a correct cross-reference table.
std::string DocumentWithStream(const char *filter, const uint8_t *data, size_t size) {
  std::string pdf = "%PDF-1.7\n";
  // Indexed by object number; slot 0 stays unset because the entry of object 0 is written by hand
  // below.
  size_t offsets[4];
  // An offset is the length so far, taken just before the object is appended: the 9 byte header
  // puts object 1 at 9.
  offsets[1] = pdf.size();
  pdf += "1 0 obj << /Type /Catalog /Pages 2 0 R /Data 3 0 R >> endobj\n";
  offsets[2] = pdf.size();
  pdf += "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
  offsets[3] = pdf.size();
  pdf += "3 0 obj << /Length " + std::to_string(size) + " " + filter + " >> stream\n";
  // Appending with an explicit size keeps zero bytes, which would end a C string early.
  pdf.append(reinterpret_cast<const char *>(data), size);
  pdf += "\nendstream endobj\n";
  size_t xref = pdf.size();
  pdf += "xref\n0 4\n0000000000 65535 f \n";
  for (int i = 1; i < 4; ++i) {
    char line[32];
    // Each entry must be exactly 20 bytes, line end included: object 1 gives "0000000009 00000 n",
    // a space and a newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
    pdf += line;
  }
  pdf += "trailer << /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The selector byte is required; an input of one byte is valid and makes a stream of length 0.
  if (size < 1) return 0;
  // With 24 entries, a first byte of 25 picks entry 1, plain FlateDecode.
  const char *filter = kFilters[data[0] % (sizeof kFilters / sizeof kFilters[0])];
  std::string pdf = DocumentWithStream(filter, data + 1, size - 1);
  CGDataProviderRef provider = qorfuzz::ProviderOver(reinterpret_cast<const uint8_t *>(pdf.data()),
                                                     pdf.size());
  CGPDFDocumentRef document = CGPDFDocumentCreateWithProvider(provider);
  CGDataProviderRelease(provider);
  if (!document) return 0;
  CGPDFStreamRef stream = 0;
  // The stream belongs to the document, so it is not released here and must not be used after the
  // document goes.
  if (CGPDFDictionaryGetStream(CGPDFDocumentGetCatalog(document), "Data", &stream)) {
    CGPDFDataFormat format;
    if (CFDataRef decoded = CGPDFStreamCopyData(stream, &format)) CFRelease(decoded);
  }
  CGPDFDocumentRelease(document);
  return 0;
}
