// Everything of platform/quartz.
#pragma once
#include "quartz/CGBitmapContext.h"
#include "quartz/CGColorSpace.h"
#include "quartz/CGContext.h"
#include "quartz/CGGeometry.h"
