#include "host/HostServices.h"

#include <type_traits>

namespace {

template <class Result>
Result Zero() {
  if constexpr (!std::is_void_v<Result>) return Result{};
}

HostResolver gLoaderResolver = nullptr;
HostResolver gServiceResolver = nullptr;

// Every service the host cannot supply passes through here once, when it is first called: the
// one place to stop at to see what a host lacks.
[[gnu::noinline]] void HostServiceMissing(const char *name) { asm volatile("" : : "r"(name)); }

}  // namespace

void *ResolveHostService(const char *name) {
  return gServiceResolver ? gServiceResolver(name) : nullptr;
}

// Every service pointer starts at a stub that resolves the name, puts the host's function (or,
// when the host has none, a stub answering zero) into the pointer, and forwards the call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define QOR_DEFINE_HOST_SERVICE(name, result, params, args)                        \
  namespace {                                                                      \
  result name##_Missing params { return Zero<result>(); }                          \
  result name##_FirstCall params;                                                  \
  }                                                                                \
  result(*name) params = name##_FirstCall;                                         \
  namespace {                                                                      \
  result name##_FirstCall params {                                                 \
    void *address = ResolveHostService(#name);                                     \
    if (!address) HostServiceMissing(#name);                                       \
    name = address ? reinterpret_cast<result(*) params>(address) : name##_Missing; \
    return name args;                                                              \
  }                                                                                \
  }
QOR_HOST_SERVICES(QOR_DEFINE_HOST_SERVICE)
#undef QOR_DEFINE_HOST_SERVICE
#pragma GCC diagnostic pop

void ConnectToHost(HostResolver loaderResolver) {
  gLoaderResolver = loaderResolver;
  gServiceResolver =
      loaderResolver ? reinterpret_cast<HostResolver>(loaderResolver("ResolverPPC")) : nullptr;
  // A module kept loaded across hosts resolves everything again from the new one.
#define QOR_RESET_HOST_SERVICE(name, result, params, args) name = name##_FirstCall;
  QOR_HOST_SERVICES(QOR_RESET_HOST_SERVICE)
#undef QOR_RESET_HOST_SERVICE
}
