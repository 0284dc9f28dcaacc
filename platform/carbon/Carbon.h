// Everything of platform/carbon.
#pragma once
#include "carbon/Debugging.h"
#include "carbon/Files.h"
#include "carbon/MacErrors.h"
#include "carbon/QuickDraw.h"
#include "carbon/QuickDrawImages.h"
