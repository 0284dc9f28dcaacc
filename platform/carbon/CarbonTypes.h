// Internal to platform/: the port base class (type ids are in corefoundation/RefTable.h).
#pragma once
#include "carbon/QuickDraw.h"
#include "corefoundation/RefTable.h"

namespace qor {

// Anything a CGrafPtr can name (offscreens now, window ports later): GetPortBounds and the
// current port look ports up through this base.
class GrafPort : public RefObject {
 public:
  using RefObject::RefObject;
  virtual Rect portBounds() const = 0;
};

// The port a reference names, or nullptr.
QOR_API GrafPort *LookupPort(CGrafPtr port);

}  // namespace qor
