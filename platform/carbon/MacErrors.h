// Result codes shared by the Carbon calls of this platform.
#pragma once
#include "corefoundation/CFBase.h"

enum {
  noErr = 0,
  bdNamErr = -37,  // a name that is empty, too long, or not representable
  fnfErr = -43,    // the item does not exist
  paramErr = -50,  // a missing or invalid argument (also a bogus reference)
  memFullErr = -108,
  dirNFErr = -120,  // the parent folder does not exist or is not a folder
  cDepthErr = -157  // a pixel depth QuickDraw does not offer
};
