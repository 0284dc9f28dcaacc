// Everything of platform/quartz.
#pragma once
#include "quartz/CGBitmapContext.h"
#include "quartz/CGColor.h"
#include "quartz/CGColorSpace.h"
#include "quartz/CGContext.h"
#include "quartz/CGDataConsumer.h"
#include "quartz/CGDataProvider.h"
#include "quartz/CGGeometry.h"
#include "quartz/CGImage.h"
#include "quartz/CGPDFContext.h"
#include "quartz/CGPath.h"
