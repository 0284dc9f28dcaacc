// Functions whose values a caller's callback computes: the domain and range clip what goes in
// and out, and the callback always sees arrays of the function's own, which live as long as the
// function and are registered as handed out, so that a view a caller makes of them knows its
// size and keeps the function (and so the memory) alive.
#include <algorithm>
#include <cmath>
#include <string>

#include "quartz/CGShadingInternal.h"

namespace qor {
namespace {

constexpr const char *kLayer = "quartz function";

thread_local bool gStopEvaluating = false;

// Intervals of a minimum and a maximum each: none may be reversed or not a number.
bool IntervalsValid(const CGFloat *intervals, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    CGFloat low = intervals[2 * i], high = intervals[2 * i + 1];
    if (std::isnan(low) || std::isnan(high) || low > high) return false;
  }
  return true;
}

}  // namespace

Function::Function(size_t domainDimension, size_t rangeDimension)
    : RefObject(kType),
      domainDimension_(domainDimension),
      rangeDimension_(rangeDimension),
      input_(new CGFloat[domainDimension]()),
      output_(new CGFloat[rangeDimension]()) {}

Function::~Function() {
  inputEntry_.reset();
  outputEntry_.reset();
  if (callbacks.releaseInfo) callbacks.releaseInfo(info);
}

std::string Function::describe() const {
  return std::to_string(domainDimension_) + " in, " + std::to_string(rangeDimension_) + " out";
}

void Function::handOutArrays() {
  inputEntry_.handOut(input_.get(), domainDimension_ * sizeof(CGFloat), ref());
  outputEntry_.handOut(output_.get(), rangeDimension_ * sizeof(CGFloat), ref());
}

void Function::evaluate(const CGFloat *in, CGFloat *out) {
  for (size_t i = 0; i < domainDimension_; ++i) {
    CGFloat v = in[i];
    if (!domain.empty())
      v = std::isnan(v) ? domain[2 * i] : std::clamp(v, domain[2 * i], domain[2 * i + 1]);
    input_[i] = v;
  }
  std::fill_n(output_.get(), rangeDimension_, CGFloat(0));
  if (callbacks.evaluate) callbacks.evaluate(info, input_.get(), output_.get());
  for (size_t i = 0; i < rangeDimension_; ++i) {
    CGFloat v = output_[i];
    if (!range.empty())
      v = std::isnan(v) ? range[2 * i] : std::clamp(v, range[2 * i], range[2 * i + 1]);
    else if (std::isnan(v))
      v = 0;
    out[i] = v;
  }
}

void Function::addUser() {
  if (users_++ == 0 && usersCallback) usersCallback(info, true);
}

void Function::removeUser() {
  if (users_ > 0 && --users_ == 0 && usersCallback) usersCallback(info, false);
}

Function *LookupFunction(CGFunctionRef function) {
  Function *f = LookupAs<Function>(function);
  if (!f && function) Refuse(kLayer, "not a function");
  return f;
}

bool TakeStopEvaluating() { return std::exchange(gStopEvaluating, false); }

}  // namespace qor

using qor::Function;

extern "C" {

CFTypeID CGFunctionGetTypeID(void) { return qor::kTypeFunction; }

CGFunctionRef CGFunctionCreate(void *info, size_t domainDimension, const CGFloat *domain,
                               size_t rangeDimension, const CGFloat *range,
                               const CGFunctionCallbacks *callbacks) {
  if (!callbacks) return qor::RefuseWith<CGFunctionRef>(0, qor::kLayer, "no callbacks");
  if (callbacks->version != 0)
    return qor::RefuseWith<CGFunctionRef>(0, qor::kLayer, "callbacks of an unknown version");
  if (domainDimension == 0 || rangeDimension == 0 || domainDimension > kQorMaxFunctionDimension ||
      rangeDimension > kQorMaxFunctionDimension)
    return qor::RefuseWith<CGFunctionRef>(0, qor::kLayer, "dimension out of range");
  if ((domain && !qor::IntervalsValid(domain, domainDimension)) ||
      (range && !qor::IntervalsValid(range, rangeDimension)))
    return qor::RefuseWith<CGFunctionRef>(0, qor::kLayer, "an interval is reversed");
  auto made = std::make_unique<Function>(domainDimension, rangeDimension);
  if (domain) made->domain.assign(domain, domain + 2 * domainDimension);
  if (range) made->range.assign(range, range + 2 * rangeDimension);
  Function *function = made.get();
  CFTypeRef ref = qor::Issue(std::move(made));
  // The callbacks are set only once the function exists: one that could not be made never
  // calls its release callback.
  if (!ref) return qor::RefuseWith<CGFunctionRef>(0, qor::kLayer, "reference table full");
  function->info = info;
  function->callbacks = *callbacks;
  function->handOutArrays();
  return ref;
}

CGFunctionRef CGFunctionRetain(CGFunctionRef function) {
  return qor::LookupFunction(function) ? CFRetain(function) : 0;
}

void CGFunctionRelease(CGFunctionRef function) {
  if (qor::LookupFunction(function)) CFRelease(function);
}

bool QorFunctionEvaluate(CGFunctionRef function, const CGFloat *in, CGFloat *out) {
  Function *f = qor::LookupFunction(function);
  if (!f || !in || !out) return false;
  // The callback may release the function's last reference: it stays until the call is over.
  qor::HeldRef keep = qor::HeldRef::Of(function);
  f->evaluate(in, out);
  return true;
}

void QorFunctionStopEvaluating(void) { qor::gStopEvaluating = true; }

void QorFunctionSetUsersCallback(CGFunctionRef function, QorFunctionUsersCallback callback) {
  if (Function *f = qor::LookupFunction(function)) f->usersCallback = callback;
}

}  // extern "C"
