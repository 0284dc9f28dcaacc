// The host's services, as the plug-in calls them. Each is found by name through the host's
// resolver on its first call and kept in one function pointer, so later calls go straight to
// the host. A service the host cannot supply does nothing and answers 0, false or nil.
#pragma once
#include <cstdint>

#include "carbon/Files.h"
#include "carbon/QuickDraw.h"
#include "host/HostTypes.h"

// How the host hands out its services: by name, nullptr for names it does not know.
typedef void *(*HostResolver)(const char *name);

// Keeps the loader's resolver and asks it for "ResolverPPC", the resolver of every service.
// Called once, by the entry point, before any service is used.
void ConnectToHost(HostResolver loaderResolver);

// The address the host gives for a service name, or nullptr.
void *ResolveHostService(const char *name);

// name, result type, parameter list (with names), argument list
#define QOR_HOST_SERVICES(X)                                                                    \
  X(RegisterPluginVersion, void, (int32_t version), (version))                                  \
  X(REALGetRBVersion, double, (), ())                                                           \
  X(PluginRegisterClass, void, (ClassRecord * record), (record))                                \
  X(PluginRegisterClassExtension, void, (ClassRecord * record), (record))                       \
  X(PluginRegisterMethod, void, (MethodRecord * record), (record))                              \
  X(PluginNewInstance, REALobject, (const char *className), (className))                        \
  X(REALLockObject, void, (REALobject object), (object))                                        \
  X(REALUnlockObject, void, (REALobject object), (object))                                      \
  X(REALBuildString, REALstring, (const char *bytes, int32_t length), (bytes, length))          \
  X(REALLockString, void, (REALstring string), (string))                                        \
  X(REALUnlockString, void, (REALstring string), (string))                                      \
  X(REALGetStringEncoding, uint32_t, (REALstring string), (string))                             \
  X(REALSetStringEncoding, void, (REALstring string, uint32_t encoding), (string, encoding))    \
  X(newMemoryBlock, REALmemoryBlock, (int32_t size), (size))                                    \
  X(memoryBlockGetPtr, void *, (REALmemoryBlock block), (block))                                \
  X(PtrToMemoryBlock, REALmemoryBlock, (void *data), (data))                                    \
  X(RuntimeUBound, int32_t, (REALarray array), (array))                                         \
  X(RuntimeDirectReadObjectArray, REALobject, (REALarray array, int32_t index), (array, index)) \
  X(GetEventInstancePPC, void *, (REALobject object, EventRecord * event), (object, event))     \
  X(REALinRuntime, uint8_t, (), ())                                                             \
  X(RuntimeExceptionPending, uint8_t, (), ())                                                   \
  X(REALGetPropValueInt, uint8_t, (REALobject object, const char *propName, int32_t *value),    \
    (object, propName, value))                                                                  \
  X(REALLoadObjectMethod, void *, (REALobject object, const char *declaration),                 \
    (object, declaration))                                                                      \
  X(REALFSRefFromFolderItem, uint8_t, (REALfolderItem item, FSRef * ref, HFSUniStr255 * name),  \
    (item, ref, name))                                                                          \
  X(REALFSSpecFromFolderItem, uint8_t, (FSSpec * spec, REALfolderItem item), (spec, item))      \
  X(lockPictureDescription, void, (REALpicture picture, PictureDescription * description),      \
    (picture, description))                                                                     \
  X(unlockPictureDescription, void, (REALpicture picture), (picture))                           \
  X(REALBuildPictureFromGWorld, REALpicture, (GWorldPtr offscreen, uint8_t giveOwnership),      \
    (offscreen, giveOwnership))                                                                 \
  X(newPicture, REALpicture, (int32_t width, int32_t height, int32_t depth),                    \
    (width, height, depth))                                                                     \
  X(pluginPictureGraphicsGetter, REALgraphics, (REALpicture picture), (picture))                \
  X(REALGetPictureMask, REALpicture, (REALpicture picture, uint8_t create), (picture, create))  \
  X(SelectGraphics, void, (REALgraphics graphics), (graphics))

// Each service is a function pointer of its own name: PluginNewInstance("CGPointQor").
#define QOR_DECLARE_HOST_SERVICE(name, result, params, args) extern result(*name) params;
QOR_HOST_SERVICES(QOR_DECLARE_HOST_SERVICE)
#undef QOR_DECLARE_HOST_SERVICE
