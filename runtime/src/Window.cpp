// The host's Window and Application classes. Windows are not backed by the window server yet:
// a Window's Handle is 0 until host code assigns one.
#include "HostServices.h"

namespace qorrt {

namespace {

struct WindowData {
  int32_t handle;
  int32_t left, top, width, height;
  void *title;  // String, held (standard accessor)
};

abi::PropertyRecord kWindowProperties[] = {
    {nullptr, "Handle", "Integer", 0, abi::kFieldAccessor, abi::kFieldAccessor,
     intptr_t(offsetof(WindowData, handle)), nullptr, 0, nullptr},
    {nullptr, "Left", "Integer", 0, abi::kFieldAccessor, abi::kFieldAccessor,
     intptr_t(offsetof(WindowData, left)), nullptr, 0, nullptr},
    {nullptr, "Top", "Integer", 0, abi::kFieldAccessor, abi::kFieldAccessor,
     intptr_t(offsetof(WindowData, top)), nullptr, 0, nullptr},
    {nullptr, "Width", "Integer", 0, abi::kFieldAccessor, abi::kFieldAccessor,
     intptr_t(offsetof(WindowData, width)), nullptr, 0, nullptr},
    {nullptr, "Height", "Integer", 0, abi::kFieldAccessor, abi::kFieldAccessor,
     intptr_t(offsetof(WindowData, height)), nullptr, 0, nullptr},
    {nullptr, "Title", "String", 0, abi::kFieldAccessor, abi::kFieldAccessor,
     intptr_t(offsetof(WindowData, title)), nullptr, 0, nullptr},
};

// The one Application object, made on first use and dropped at shutdown.
void *app() {
  Runtime::State *s = currentState();
  if (!s || !s->host.application) return nullptr;
  if (!s->app) s->app = newObject(s->host.application);
  lockObject(s->app);
  return s->app;
}
abi::MethodRecord kAppGlobal = {QOR_FN(app), nullptr, "App as Application", 0};

abi::ClassRecord kWindowClass =
    hostClassRecord("Window", nullptr, sizeof(WindowData), nullptr, nullptr, kWindowProperties,
                    QOR_COUNT(kWindowProperties), nullptr, 0);
abi::ClassRecord kApplicationClass =
    hostClassRecord("Application", nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, 0);

}  // namespace

void registerWindowClasses() {
  Runtime::State &s = *currentState();
  registerClass(&kWindowClass, false);
  registerClass(&kApplicationClass, false);
  s.host.window = s.classesByName["window"];
  s.host.application = s.classesByName["application"];
  registerGlobalMethod(&kAppGlobal);
}

}  // namespace qorrt
