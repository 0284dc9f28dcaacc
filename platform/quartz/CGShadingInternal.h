// Internal to platform/: function and shading objects, for the drawing of shadings.
#pragma once
#include <memory>
#include <vector>

#include "corefoundation/BufferRegistry.h"
#include "corefoundation/Holders.h"
#include "quartz/CGColorSpaceInternal.h"
#include "quartz/CGShading.h"

namespace qor {

class Function : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypeFunction;
  Function(size_t domainDimension, size_t rangeDimension);
  // Calls the release callback: the one place it is called, so exactly once.
  ~Function() override;
  const char *typeName() const override { return "CGFunction"; }
  std::string describe() const override;

  size_t domainDimension() const { return domainDimension_; }
  size_t rangeDimension() const { return rangeDimension_; }
  // QorFunctionEvaluate: clips in to the domain, runs the callback on the function's own arrays
  // and writes the outputs, clipped to the range, to out.
  void evaluate(const CGFloat *in, CGFloat *out);
  // Users other than references (shadings): the users callback hears of the first and the last.
  void addUser();
  void removeUser();

  // Construction, before the function is issued.
  std::vector<CGFloat> domain, range;  // empty: not clipped
  void *info = nullptr;
  CGFunctionCallbacks callbacks = {0, nullptr, nullptr};
  QorFunctionUsersCallback usersCallback = nullptr;
  // Registers the arrays the callback sees as handed out (once the function has its reference).
  void handOutArrays();

 private:
  size_t domainDimension_, rangeDimension_;
  size_t users_ = 0;
  std::unique_ptr<CGFloat[]> input_, output_;
  BufferRegistration inputEntry_, outputEntry_;  // after the arrays: they leave first
};

Function *LookupFunction(CGFunctionRef function);

class Shading : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypeShading;
  Shading() : RefObject(kType) {}
  ~Shading() override;
  const char *typeName() const override { return "CGShading"; }
  std::string describe() const override { return radial ? "radial" : "axial"; }

  bool radial = false;
  CGPoint start = {0, 0}, end = {0, 0};
  CGFloat startRadius = 0, endRadius = 0;
  bool extendStart = false, extendEnd = false;
  HeldRef space, function;
  ColorSpace *spaceObject = nullptr;  // alive while held
  Function *functionObject = nullptr;
  bool countedAsUser = false;
};

Shading *LookupShading(CGShadingRef shading);

// Whether the current drawing was told to stop by an evaluate callback (QorFunctionStopEvaluating);
// reading it clears it.
bool TakeStopEvaluating();

}  // namespace qor
