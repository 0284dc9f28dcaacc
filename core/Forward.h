// Methods that forward to one platform function: Forward<Receiver, F>::Call is the method of a
// class whose receiver (self) gives F's first argument, and whose other parameters are F's other
// parameters as host code passes them. A parameter that does not convert (a nil geometry object)
// makes the call do nothing and answer 0, false or nil. Use it in a method row:
//   Method<Forward<ContextWrapper, CGContextFillRect>::Call>("FillRect(rect as CGRectQor)")
// where the row's declaration is checked against the forwarder's host types.
#pragma once
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "host/HostTypes.h"

// How a value of a platform type passes between host code and the plug-in: Host is the type the
// host passes it as, Read converts an argument (false: it does not convert), Give a result.
// Types other than these pass as they are; folders add their own value types.
template <class T>
struct HostValue {
  using Host = T;
  static bool Read(Host value, T *out) {
    *out = value;
    return true;
  }
  static Host Give(T value) { return value; }
};

template <>
struct HostValue<bool> {
  using Host = uint8_t;
  static bool Read(Host value, bool *out) {
    *out = value != 0;
    return true;
  }
  static Host Give(bool value) { return value; }
};

template <class Result>
struct HostResultOf {
  using Type = decltype(HostValue<Result>::Give(std::declval<Result>()));
};
template <>
struct HostResultOf<void> {
  using Type = void;
};

template <class Receiver, auto F>
struct Forward;

template <class Receiver, class Result, class Self, class... Parameters,
          Result (*F)(Self, Parameters...)>
struct Forward<Receiver, F> {
  using HostResult = typename HostResultOf<Result>::Type;

  static HostResult Call(REALobject self, typename HostValue<Parameters>::Host... arguments) {
    std::tuple<std::remove_cvref_t<Parameters>...> values;
    bool converted = [&]<size_t... I>(std::index_sequence<I...>) {
      return (HostValue<Parameters>::Read(arguments, &std::get<I>(values)) && ...);
    }
    (std::index_sequence_for<Parameters...>{});
    auto call = [&](auto &...value) { return F(Receiver::Receiver(self), value...); };
    if constexpr (std::is_void_v<Result>) {
      if (converted) std::apply(call, values);
    } else {
      if (!converted) return HostResult{};
      return HostValue<Result>::Give(std::apply(call, values));
    }
  }
};
