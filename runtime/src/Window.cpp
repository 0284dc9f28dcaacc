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
    fieldProperty("Handle", "Integer", offsetof(WindowData, handle)),
    fieldProperty("Left", "Integer", offsetof(WindowData, left)),
    fieldProperty("Top", "Integer", offsetof(WindowData, top)),
    fieldProperty("Width", "Integer", offsetof(WindowData, width)),
    fieldProperty("Height", "Integer", offsetof(WindowData, height)),
    fieldProperty("Title", "String", offsetof(WindowData, title)),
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
  s.host.window = registerHostClass(&kWindowClass);
  s.host.application = registerHostClass(&kApplicationClass);
  registerGlobalMethod(&kAppGlobal);
}

}  // namespace qorrt
