// Internal to platform/: the reference-table type ids of Carbon objects, and the port base class.
// Carbon owns kTypeFirstNonCF + 0 .. + 9:
//   +0 GWorld, +1 pixel map, +2 .. +9 free for the window server and Carbon events.
#pragma once
#include "carbon/QuickDraw.h"
#include "corefoundation/RefTable.h"

namespace qor {

enum CarbonTypeID : CFTypeID {
  kTypeGWorld = kTypeFirstNonCF + 0,
  kTypePixMap = kTypeFirstNonCF + 1,
  kTypeCarbonLast = kTypeFirstNonCF + 9,
};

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
