// The global creators of the colour spaces that are not device spaces.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/HostTypes.h"

REALobject Global_CGColorSpaceCreateCalibratedGrayQor(REALmemoryBlock whitePoints,
                                                      REALmemoryBlock blackPoints, float gamma);
REALobject Global_CGColorSpaceCreateCalibratedRGBQor(REALmemoryBlock whitePoints,
                                                     REALmemoryBlock blackPoints,
                                                     REALmemoryBlock gamma, REALmemoryBlock matrix);
REALobject Global_CGColorSpaceCreateLabQor(REALmemoryBlock whitePoints, REALmemoryBlock blackPoints,
                                           REALmemoryBlock range);
REALobject Global_CGColorSpaceCreateICCBasedQor(int32_t nComponents, REALmemoryBlock range,
                                                REALobject profile, REALobject alternateSpace);
REALobject Global_CGColorSpaceCreateIndexedQor(REALobject basespace, int32_t lastindex,
                                               REALmemoryBlock colorTable);
REALobject Global_CGColorSpaceCreatePatternQor(REALobject basespace);
REALobject Global_CGColorSpaceCreateWithPlatformColorSpaceQor(int32_t colorsyncProfileHandle);
