// Internal to platform/: PDF documents over qpdf. A document owns its parse (the file's bytes and
// qpdf's reading of them), its pages and the views of its objects; pages and views are issued
// references that the document holds (qor::Hold), with no reference out, so host code can never
// release them away, and they are freed with the document. Their references then name nothing,
// which is how a view used after its document answers as none.
#pragma once
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "corefoundation/RefTable.h"
#include "quartz/CGPDFDocument.h"
#include "quartz/CGPDFObject.h"

namespace qor {

class PDFDocument;

// The boxes and rotation of a page, worked out once from the page tree.
struct PageGeometry {
  CGRect boxes[5] = {};
  int rotation = 0;
};

class PDFPage : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypePDFPage;
  PDFPage(PDFDocument *document, size_t number, QPDFObjectHandle dictionary,
          const PageGeometry &geometry)
      : RefObject(kType),
        document(document),
        number(number),
        dictionary(std::move(dictionary)),
        geometry(geometry) {}
  const char *typeName() const override { return "CGPDFPage"; }

  PDFDocument *document;  // which owns the page
  size_t number;          // from 1
  QPDFObjectHandle dictionary;
  PageGeometry geometry;
};

// A view of one object of the tree (any type): what CGPDFObjectRef, CGPDFArrayRef and the other
// object references name.
class PDFView : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypePDFObject;
  PDFView(PDFDocument *document, QPDFObjectHandle object)
      : RefObject(kType), document(document), object(std::move(object)) {}
  const char *typeName() const override { return "CGPDFObject"; }

  PDFDocument *document;  // which owns the view
  QPDFObjectHandle object;
  CGPDFObjectType type = kCGPDFObjectTypeNull;
  // A name's text without its slash, or a string's bytes: what the C API lends as pointers
  // valid while the document lives.
  std::string text;
};

// The leaf of the page tree and what it inherits.
struct PageLeaf {
  QPDFObjectHandle dictionary;
  PageGeometry geometry;
};

class PDFDocument : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypePDFDocument;
  PDFDocument() : RefObject(kType) {}
  ~PDFDocument() override;
  const char *typeName() const override { return "CGPDFDocument"; }

  // Reads bytes as a PDF (taking them over); false when they are none, or qpdf refuses them for
  // another reason than a password.
  bool open(std::vector<uint8_t> bytes);
  // Tries the password; true when the document is (now) unlocked.
  bool unlock(const char *password);

  // The view of object (issued the first time); 0 past kQorPDFMaxViews.
  CGPDFObjectRef viewOf(QPDFObjectHandle object);
  // Page number (from 1), issued the first time; 0 out of range.
  CGPDFPageRef page(size_t number);

  std::vector<uint8_t> bytes;
  std::unique_ptr<QPDF> qpdf;  // none while locked
  int majorVersion = 0, minorVersion = 0;
  bool encrypted = false, unlocked = false, ownerUnlocked = false;
  bool allowsPrinting = false, allowsCopying = false;
  // The password that unlocked the document, for the renderer, which opens the same bytes;
  // wiped when the document goes.
  std::string password;
  std::vector<PageLeaf> leaves;
  size_t decodedBytes = 0;
  // The renderer's own reading of the document (CGContextPDF.cpp), made at the first drawing.
  std::shared_ptr<void> renderer;

 private:
  bool readPages();
  std::vector<CGPDFPageRef> pages_;  // by number - 1; 0 until issued
  std::unordered_map<const void *, CGPDFObjectRef> views_;
};

PDFDocument *LookupPDFDocument(CGPDFDocumentRef document);
PDFPage *LookupPDFPage(CGPDFPageRef page);
PDFView *LookupPDFView(CGPDFObjectRef object);

// Runs a qpdf call on outside input: qpdf reports a damaged file with exceptions, which become
// the failure result, refused in the PDF layer.
template <class Result, class Call>
Result Guarded(Result failure, const char *what, Call &&call) {
  try {
    return call();
  } catch (const std::exception &error) {
    Refuse("quartz pdf", what, error.what());
  } catch (...) {
    Refuse("quartz pdf", what);
  }
  return failure;
}

}  // namespace qor
