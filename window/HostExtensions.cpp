// What the plug-in adds to the host's Graphics, Window and Application classes: drawing Quartz
// images and PDF pages into host graphics, a Quartz context for a window, and the Dock tiles.
#include "carbon/Dock.h"
#include "carbon/MacWindows.h"
#include "context/Context.h"
#include "context/PictureBridge.h"
#include "core/TypedRecords.h"
#include "core/Wrapper.h"
#include "geometry/Geometry.h"
#include "host/HostServices.h"
#include "image/Image.h"
#include "quartz/CGPDFDocument.h"
#include "quartz/CGShading.h"
#include "window/Window.h"

namespace {

// The Handle of a document object: its class keeps the common wrapper record right after the
// host's header, whether or not its record is linked into this module.
uint32_t DocumentHandleOf(REALobject pdf) { return WrapperHandleOf(pdf, nullptr); }

// Makes graphics' port current and draws with a Quartz context for it; the port stays current.
template <class Draw>
void DrawIntoGraphics(REALgraphics graphics, Draw draw) {
  // The order matters: GetPort reads whatever port is current, so the graphics has to be selected
  // before its port can be fetched.
  SelectGraphics(graphics);
  CGrafPtr port = 0;
  GetPort(&port);
  CGContextRef context = 0;
  // When the bracket cannot be opened, the drawing is skipped and the caller is told nothing. Once
  // it is open, draw must come back here normally so that QDEndCGContext closes it.
  if (QDBeginCGContext(port, &context) != noErr) return;
  draw(context);
  QDEndCGContext(port, &context);
}

// Draws one page into r. A nil pdf, or an r that gives no rectangle, ends the call before the port
// is touched; page is handed on as it came.
void Graphics_DrawCGPDFDocumentQor(REALobject graphics, REALobject pdf, REALobject r,
                                   int32_t page) {
  CGRect rect;
  if (!RectValue::From(r, &rect) || !pdf) return;
  uint32_t document = DocumentHandleOf(pdf);
  DrawIntoGraphics(graphics,
                   [&](CGContextRef c) { CGContextDrawPDFDocument(c, rect, document, page); });
}

void Graphics_DrawCGImageQor(REALobject graphics, REALobject image, REALobject r) {
  CGRect rect;
  if (!image || !RectValue::From(r, &rect)) return;
  CGImageRef handle = ImageWrapper::Handle(image);
  if (!handle) return;
  DrawIntoGraphics(graphics, [&](CGContextRef c) { CGContextDrawImage(c, rect, handle); });
}

// Scales the image to w by h: 10, 20, 100, 50 fills x 10 to 110 and y 20 to 70. Scripts call this
// and the unscaled form by the same name, and the parameter list tells them apart.
void Graphics_DrawCGImageXYWHQor(REALobject graphics, REALobject image, int32_t x, int32_t y,
                                 int32_t w, int32_t h) {
  CGImageRef handle = image ? ImageWrapper::Handle(image) : 0;
  if (!handle) return;
  CGRect rect = CGRectMake(float(x), float(y), float(w), float(h));
  DrawIntoGraphics(graphics, [&](CGContextRef c) { CGContextDrawImage(c, rect, handle); });
}

void Graphics_DrawCGImageXYQor(REALobject graphics, REALobject image, int32_t x, int32_t y) {
  CGImageRef handle = image ? ImageWrapper::Handle(image) : 0;
  if (!handle) return;
  // The natural size in pixels.
  CGRect rect = CGRectMake(float(x), float(y), float(CGImageGetWidth(handle)),
                           float(CGImageGetHeight(handle)));
  DrawIntoGraphics(graphics, [&](CGContextRef c) { CGContextDrawImage(c, rect, handle); });
}

// A context drawing into the window: the port's Quartz bracket when it is free (ended by the
// object's destructor), else a context of the object's own.
REALobject Window_CGContextQor(REALobject window) {
  WindowRef ref = WindowRef(IntegerPropertyOf(window, "Handle"));
  if (ref == 0) return nullptr;
  CGrafPtr port = GetWindowPort(ref);
  CGContextRef context = 0;
  // The bracket opened here outlives this call, so each path below either hands it to an object or
  // has nothing to hand over.
  if (QDBeginCGContext(port, &context) == noErr) {
    if (!context) return nullptr;
    REALobject object = PluginNewInstance(CGContextQorClass.name);
    if (!object) {
      // Nobody would end the bracket: it is ended here.
      QDEndCGContext(port, &context);
      return nullptr;
    }
    ContextData *data = ContextWrapper::DataOf(object);
    data->release = 1;
    // Recording the port ties the object to the bracket, which needs both port and context to be
    // ended. The fallback path below leaves this field alone.
    data->port = port;
    data->handle = context;
    return object;
  }
  // Reached only when the port refuses a bracket. This context belongs to the caller, so it is
  // released if no object can be made to hold it.
  if (CreateCGContextForPort(GetWindowPort(ref), &context) != noErr || !context) return nullptr;
  REALobject object = PluginNewInstance(CGContextQorClass.name);
  if (!object) {
    CGContextRelease(context);
    return nullptr;
  }
  ContextData *data = ContextWrapper::DataOf(object);
  data->release = 1;
  data->handle = context;
  return object;
}

// Returns -1 for a missing window handle or image, otherwise the system's status, where 0 means
// success.
int32_t Window_DrawIntoDockTileQor(REALobject window, REALobject pic, bool clearBeforeDrawing) {
  WindowRef ref = WindowRef(IntegerPropertyOf(window, "Handle"));
  CGImageRef image = pic ? ImageWrapper::Handle(pic) : 0;
  if (ref == 0 || image == 0) return -1;
  CGrafPtr port = 0;
  // Any status but 0 leaves here at once. After success the port is borrowed and has to go back
  // through the release call at the end.
  if (OSStatus status = CreateQDContextForCollapsedWindowDockTile(ref, &port)) return status;
  CGContextRef context = 0;
  QDBeginCGContext(port, &context);
  SetPort(port);
  // The image keeps its pixel size at the origin and is not fitted to the tile.
  CGRect rect = CGRectMake(0, 0, float(CGImageGetWidth(image)), float(CGImageGetHeight(image)));
  // Clears just the rectangle the image will cover: a 64 by 64 image leaves the rest of a larger
  // tile as it was.
  if (clearBeforeDrawing) CGContextClearRect(context, rect);
  CGContextDrawImage(context, rect, image);
  // Flushed while the context is still valid, since ending the bracket gives it up.
  CGContextFlush(context);
  QDEndCGContext(port, &context);
  return ReleaseQDContextForCollapsedWindowDockTile(ref, port);
}

// False covers both a missing image and a refusal by the system; the image test comes first, so
// the Dock is never called with 0.
bool Application_SetDockTileImage(REALobject, REALobject pic) {
  CGImageRef image = pic ? ImageWrapper::Handle(pic) : 0;
  return image != 0 && SetApplicationDockTileImage(image) == noErr;
}

bool Application_RestoreDockTileImage(REALobject) {
  return RestoreApplicationDockTileImage() == noErr;
}

// Draws over the present tile instead of replacing it.
bool Application_OverlayDockTileImage(REALobject, REALobject pic) {
  CGImageRef image = pic ? ImageWrapper::Handle(pic) : 0;
  return image != 0 && OverlayApplicationDockTileImage(image) == noErr;
}

// Each string is the declaration scripts see. The function takes the object itself first, then the
// declared parameters in the same order and with matching types, so change both together.
MethodRecord kGraphicsMethods[] = {
    Method<Graphics_DrawCGPDFDocumentQor>(
        "DrawCGPDFDocumentQor(pdf as CGPDFDocumentQor, r as CGRectQor, page as integer)"),
    Method<Graphics_DrawCGImageQor>("DrawCGImageQor(image as CGImageQor, r as CGRectQor)"),
    Method<Graphics_DrawCGImageXYWHQor>("DrawCGImageXYQor(image as CGImageQor, x as integer, y as "
                                        "integer, w as integer, h as integer)"),
    Method<Graphics_DrawCGImageXYQor>(
        "DrawCGImageXYQor(image as CGImageQor, x as integer, y as integer)"),
};

MethodRecord kWindowMethods[] = {
    Method<Window_CGContextQor>("CGContextQor as CGContextQor"),
    Method<Window_DrawIntoDockTileQor>(
        "DrawIntoDockTileQor(pic as CGImageQor, clearbeforedrawing as boolean) as integer"),
};

// Script names come from these strings, so they can differ from the C++ names.
MethodRecord kApplicationMethods[] = {
    Method<Application_SetDockTileImage>(
        "SetApplicationDockTileImageQor(pic as CGImageQor) as boolean"),
    Method<Application_RestoreDockTileImage>("RestoreApplicationDockTileImageQor as boolean"),
    Method<Application_OverlayDockTileImage>(
        "OverlayApplicationDockTileImageQor(pic as CGImageQor) as boolean"),
};

}  // namespace

// The records are defined outside the unnamed namespace so other modules can register them; the
// tables they point to stay private.
ClassRecord WindowExtensionClass = ClassRecordOf({.name = "window", .methods = kWindowMethods});
ClassRecord ApplicationExtensionClass =
    ClassRecordOf({.name = "application", .methods = kApplicationMethods});
ClassRecord GraphicsExtensionClass =
    ClassRecordOf({.name = "graphics", .methods = kGraphicsMethods});
