// Services implemented by the runtime's own host classes (folder items, pictures, graphics),
// and the helpers those classes share.
#pragma once
#include <cstdint>

#include "Internal.h"
#include "carbon/Files.h"
#include "carbon/QuickDraw.h"

namespace qorrt {

uint8_t REALFSRefFromFolderItem(void *item, FSRef *ref, HFSUniStr255 *nameOrNull);
uint8_t REALFSSpecFromFolderItem(FSSpec *spec, void *item);
void lockPictureDescription(void *picture, abi::PictureDescription *description);
void unlockPictureDescription(void *picture);
void *REALBuildPictureFromGWorld(GWorldPtr world, uint8_t giveOwnership);
void *newPicture(int32_t width, int32_t height, int32_t depth);
void *pluginPictureGraphicsGetter(void *picture);
void *REALGetPictureMask(void *picture, uint8_t create);
void SelectGraphics(void *graphics);

// Each host class file registers its class records.
void registerMemoryBlockClass();
void registerFolderItemClasses();  // FolderItem, BinaryStream, GetFolderItem
void registerPictureClasses();     // Picture, Graphics
void registerWindowClasses();      // Window, Application
// What the program leaves in the window server (events it never dispatched) goes with it.
void endWindowServerUse();
// The application's event loop (Runtime::applicationRunning, runApplicationEvents).
bool applicationRunning();
void runApplicationEvents(int timeoutMs);
void registerColorSyncGlobals();   // OpenColorSyncProfile, CloseColorSyncProfile

// The data of one host class inside an object.
template <class T>
T *hostData(void *object, const Class *cls) {
  return object && cls && classOf(object)->isSubclassOf(cls)
             ? reinterpret_cast<T *>(classData(object, cls))
             : nullptr;
}

// A FolderItem for a path (made absolute); one reference for the caller.
void *newFolderItem(const std::string &path);
// The absolute path of a folder item, or nullptr.
const std::string *folderItemPath(void *item);

inline abi::ClassRecord hostClassRecord(const char *name, const char *super, intptr_t dataSize,
                                        void *ctor, void *dtor, abi::PropertyRecord *props,
                                        intptr_t propCount, abi::MethodRecord *methods,
                                        intptr_t methodCount) {
  abi::ClassRecord r{};
  r.version = 9;
  r.name = name;
  r.superName = super;
  r.dataSize = dataSize;
  r.constructor = ctor;
  r.destructor = dtor;
  r.properties = props;
  r.propertyCount = propCount;
  r.methods = methods;
  r.methodCount = methodCount;
  return r;
}

// A property that the host reads and writes itself, in the class's data at offset.
inline abi::PropertyRecord fieldProperty(const char *name, const char *type, size_t offset) {
  return {nullptr,          name,    type, 0,      abi::kFieldAccessor, abi::kFieldAccessor,
          intptr_t(offset), nullptr, 0,    nullptr};
}

// Registers one of the runtime's own classes and gives its class, for the host's table.
inline const Class *registerHostClass(abi::ClassRecord *record) {
  registerClass(record, false);
  return currentState()->classesByName[lowercase(record->name)];
}

#define QOR_FN(f) reinterpret_cast<void *>(&f)
#define QOR_COUNT(a) intptr_t(sizeof(a) / sizeof((a)[0]))

}  // namespace qorrt
