// Everything of platform/carbon.
#pragma once
#include "carbon/CarbonEvents.h"
#include "carbon/Debugging.h"
#include "carbon/Dock.h"
#include "carbon/Files.h"
#include "carbon/MacErrors.h"
#include "carbon/MacWindows.h"
#include "carbon/QuickDraw.h"
#include "carbon/QuickDrawImages.h"
