// A small plug-in module that exercises the host: classes with every kind of property, method
// parameter and result, byref parameters, overloads, events, extensions of host classes, global
// methods over the host services, and records the host must refuse. It reads the interface's
// records as the plug-in declares them (host/HostTypes.h) and reaches the host only through the
// resolver, as a real plug-in.
#include <cstdint>
#include <cstring>
#include <string>

#include "carbon/Files.h"
#include "host/HostTypes.h"

namespace {

// ---- the host interface: the records as the plug-in declares them
using StringRecord = HostStringRecord;

using Obj = void *;
using Str = StringRecord *;
using Resolver = void *(*)(const char *);
Resolver g_resolve = nullptr;

template <class F>
F service(const char *name) {
  return reinterpret_cast<F>(g_resolve ? g_resolve(name) : nullptr);
}
#define HOST(name, sig) static auto name = service<sig>(#name)

void *const kStandard = reinterpret_cast<void *>(intptr_t(-1));
#define FN(f) reinterpret_cast<void *>(&f)
#define COUNT(a) intptr_t(sizeof(a) / sizeof((a)[0]))

Str newString(const std::string &s) {
  HOST(REALBuildString, Str(*)(const char *, int32_t));
  HOST(REALSetStringEncoding, void (*)(Str, uint32_t));
  Str r = REALBuildString(s.data(), int32_t(s.size()));
  REALSetStringEncoding(r, 0x08000100);
  return r;
}
std::string text(Str s) {
  return s ? std::string(s->textMinusOne + 1, s->byteLength) : std::string("<nil>");
}

// Records destruction and construction order, read back by host tests.
std::string g_log;

// ---- TestBase: data at systemUse, laid out as below
extern ClassRecord kBaseClass, kChildClass;
struct BaseData {
  uint8_t flag;      // 0  "Flag" Boolean, standard accessor
  int32_t count;     // 4  "Count" Integer, standard accessor
  float ratio;       // 8  "Ratio" Single, standard accessor
  uint32_t tag;      // 12 written by the constructor
  double precise;    // 16 "Precise" Double, standard accessor
  Obj buddy;         // 24 "Buddy" TestBase, standard accessor
  Str label;         // 32 "Label" String, getter/setter functions
  int32_t items[4];  // 40 "Item(index)" with a setter
  uint32_t tint;     // 56 "Tint" Color, standard accessor
};
BaseData *base(Obj o) {
  return reinterpret_cast<BaseData *>(static_cast<uint8_t *>(o) + kBaseClass.systemUse);
}
struct ChildData {
  int32_t extra;
  uint32_t tag;
};
ChildData *child(Obj o) {
  return reinterpret_cast<ChildData *>(static_cast<uint8_t *>(o) + kChildClass.systemUse);
}

void baseConstruct(Obj o) {
  base(o)->tag = 0x42415345;  // "BASE"
  g_log += "new base;";
}
void baseDestroy(Obj o) {
  HOST(REALUnlockString, void (*)(Str));
  REALUnlockString(base(o)->label);
  base(o)->label = nullptr;
  g_log += "destroy base;";
}
void childConstruct(Obj o) {
  // Base first: the base tag is already there.
  child(o)->tag = base(o)->tag == 0x42415345 ? 0x4348494C : 0;  // "CHIL"
  g_log += "new child;";
}
void childDestroy(Obj) { g_log += "destroy child;"; }

int32_t getTag(Obj o, intptr_t) { return int32_t(base(o)->tag); }
int32_t getChildTag(Obj o, intptr_t) { return int32_t(child(o)->tag); }
// The param word must arrive: 77 is what the record says.
int32_t getDoubled(Obj o, intptr_t param) {
  return base(o)->count * 2 + (param == 77 ? 0 : 100000);
}
void setDoubled(Obj o, intptr_t param, int32_t v) {
  base(o)->count = v / 2 + (param == 77 ? 0 : 100000);
}
Str getLabel(Obj o, intptr_t) {
  HOST(REALLockString, void (*)(Str));
  REALLockString(base(o)->label);
  return base(o)->label;
}
void setLabel(Obj o, intptr_t, Str s) {
  HOST(REALLockString, void (*)(Str));
  HOST(REALUnlockString, void (*)(Str));
  REALLockString(s);
  REALUnlockString(base(o)->label);
  base(o)->label = s;
}

int32_t add(Obj, int32_t a, int32_t b) { return a + b; }
float scale3(Obj o, float x, float y, float z) { return (x + y * 2 + z * 4) * base(o)->ratio; }
double half(Obj, double d) { return d / 2; }
uint8_t invert(Obj, uint8_t b) { return b ? 0 : 1; }
uint32_t swapRB(Obj, uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
Str echo(Obj, Str s) { return newString("echo:" + text(s)); }
int32_t length(Obj, Str s) { return s ? int32_t(s->byteLength) : -1; }
Obj self(Obj o) {
  HOST(REALLockObject, void (*)(Obj));
  REALLockObject(o);
  return o;
}
void twice(Obj, int32_t *n) { *n *= 2; }
void swapSingles(Obj, float *a, float *b) {
  float t = *a;
  *a = *b;
  *b = t;
}
uint8_t replace(Obj, Str *s) {
  HOST(REALUnlockString, void (*)(Str));
  bool had = *s != nullptr;
  std::string old = text(*s);
  REALUnlockString(*s);
  *s = newString("replaced " + old);
  return had;
}
void makeChild(Obj, Obj *out) {
  HOST(PluginNewInstance, Obj(*)(const char *));
  HOST(REALUnlockObject, void (*)(Obj));
  REALUnlockObject(*out);
  *out = PluginNewInstance("TestChild");
}
int32_t sumCounts(Obj, void *items) {
  HOST(RuntimeUBound, int32_t(*)(void *));
  HOST(RuntimeDirectReadObjectArray, Obj(*)(void *, int32_t));
  HOST(REALUnlockObject, void (*)(Obj));
  int32_t total = 0;
  for (int32_t i = 0; i <= RuntimeUBound(items); ++i) {
    Obj o = RuntimeDirectReadObjectArray(items, i);
    if (o) total += base(o)->count;
    REALUnlockObject(o);
  }
  return total;
}
// Size and first byte of a block, as "size/byte".
Str blockInfo(Obj, Obj block) {
  HOST(REALMemoryBlockGetSize, int32_t(*)(Obj));
  HOST(memoryBlockGetPtr, void *(*)(Obj));
  if (!block) return newString("nil");
  auto *p = static_cast<uint8_t *>(memoryBlockGetPtr(block));
  return newString(std::to_string(REALMemoryBlockGetSize(block)) + "/" +
                   std::to_string(p ? p[0] : -1));
}
Str overloadInt(Obj, int32_t) { return newString("integer"); }
Str overloadSingle(Obj, float) { return newString("single"); }
Str overloadString(Obj, Str) { return newString("string"); }
Str overloadTwo(Obj, int32_t, int32_t) { return newString("two"); }
Str overloadBase(Obj, Obj) { return newString("TestBase"); }
Str overloadChild(Obj, Obj) { return newString("TestChild"); }
int32_t getItem(Obj o, int32_t i) { return i >= 0 && i < 4 ? base(o)->items[i] : -1; }
void setItem(Obj o, int32_t i, int32_t v) {
  if (i >= 0 && i < 4) base(o)->items[i] = v;
}
int32_t childOnly(Obj o) { return child(o)->extra + 7; }

extern EventRecord kBaseEvents[];
using GetEvent = void *(*)(Obj, EventRecord *);
float fireCompute(Obj o, float x, int32_t n) {
  HOST(GetEventInstancePPC, GetEvent);
  auto handler =
      reinterpret_cast<float (*)(Obj, float, int32_t)>(GetEventInstancePPC(o, &kBaseEvents[0]));
  return handler ? handler(o, x, n) : -1.0f;
}
uint8_t fireNotify(Obj o, Str s) {
  HOST(GetEventInstancePPC, GetEvent);
  auto handler = reinterpret_cast<void (*)(Obj, Str)>(GetEventInstancePPC(o, &kBaseEvents[1]));
  if (handler) handler(o, s);
  return handler != nullptr;
}
// Passes v byref; returns the value the handler left, plus 1000 when it answered true.
int32_t fireAdjust(Obj o, int32_t v) {
  HOST(GetEventInstancePPC, GetEvent);
  auto handler =
      reinterpret_cast<uint8_t (*)(Obj, int32_t *)>(GetEventInstancePPC(o, &kBaseEvents[2]));
  if (!handler) return -1;
  return handler(o, &v) ? v + 1000 : v;
}
// Asks the handler for an object; returns its class's Count, -1 for none.
int32_t fireProvide(Obj o) {
  HOST(GetEventInstancePPC, GetEvent);
  HOST(REALUnlockObject, void (*)(Obj));
  auto handler = reinterpret_cast<Obj (*)(Obj, double)>(GetEventInstancePPC(o, &kBaseEvents[3]));
  if (!handler) return -2;
  Obj got = handler(o, 2.5);
  int32_t r = got ? base(got)->count : -1;
  REALUnlockObject(got);
  return r;
}
uint8_t hasMethod(Obj, Obj target, Str declaration) {
  HOST(REALLoadObjectMethod, void *(*)(Obj, const char *));
  return declaration && REALLoadObjectMethod(target, declaration->textMinusOne + 1) != nullptr;
}
int32_t propInt(Obj, Obj target, Str name) {
  HOST(REALGetPropValueInt, uint8_t(*)(Obj, const char *, int32_t *));
  int32_t v = -12345;
  if (!name || !REALGetPropValueInt(target, name->textMinusOne + 1, &v)) return -999;
  return v;
}
Obj newByName(Obj, Str name) {
  HOST(PluginNewInstance, Obj(*)(const char *));
  return name ? PluginNewInstance(name->textMinusOne + 1) : nullptr;
}

PropertyRecord kBaseProperties[] = {
    {nullptr, "Flag", "Boolean", 0, kStandard, kStandard, 0, nullptr, 0, nullptr},
    {nullptr, "Count", "Integer", 0, kStandard, kStandard, 4, nullptr, 0, nullptr},
    {nullptr, "Ratio", "single", 0, kStandard, kStandard, 8, nullptr, 0, nullptr},
    {nullptr, "Precise", "Double", 0, kStandard, kStandard, 16, nullptr, 0, nullptr},
    {nullptr, "Buddy", "TestBase", 0, kStandard, kStandard, 24, nullptr, 0, nullptr},
    {nullptr, "Tint", "color", 0, kStandard, kStandard, 56, nullptr, 0, nullptr},
    {nullptr, "Tag", "Integer", 0, FN(getTag), nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Doubled", "Integer", 6, FN(getDoubled), FN(setDoubled), 77, nullptr, 0, nullptr},
    {nullptr, "Label", "String", 0, FN(getLabel), FN(setLabel), 0, nullptr, 0, nullptr},
};

MethodRecord kBaseMethods[] = {
    {FN(add), nullptr, "Add(a as Integer, b as Integer) as Integer", 4},
    {FN(scale3), nullptr, "Scale3(x as single, y as Single, z as single) as single", 0},
    {FN(half), nullptr, "Half(d as double) as double", 0},
    {FN(invert), nullptr, "Invert(b as boolean) as boolean", 0},
    {FN(swapRB), nullptr, "SwapRB(c as color) as color", 0},
    {FN(echo), nullptr, "Echo(s as string) as string", 0},
    {FN(length), nullptr, "Length(s as String) as Integer", 0},
    {FN(self), nullptr, "Myself as TestBase", 0},
    {FN(twice), nullptr, "Twice(byref n as integer)", 0},
    {FN(swapSingles), nullptr, "Swap(byref a as single, byref b as single)", 0},
    {FN(replace), nullptr, "Replace(byref s as string) as boolean", 0},
    {FN(makeChild), nullptr, "MakeChild(byref o as TestChild)", 0},
    {FN(sumCounts), nullptr, "SumCounts(items() as TestBase) as integer", 0},
    {FN(blockInfo), nullptr, "BlockInfo(m as memoryblock) as string", 0},
    {FN(overloadInt), nullptr, "Which(i as integer) as string", 0},
    {FN(overloadSingle), nullptr, "Which(s as single) as string", 0},
    {FN(overloadString), nullptr, "Which(s as string) as string", 0},
    {FN(overloadTwo), nullptr, "Which( a as Integer,b as Integer ) as string", 0},
    {FN(overloadBase), nullptr, "Kind(o as TestBase) as string", 0},
    {FN(overloadChild), nullptr, "Kind(o as TestChild) as string", 0},
    {FN(getItem), FN(setItem), "Item(index as integer) as integer", 0},
    {FN(fireCompute), nullptr, "FireCompute(x as single, n as integer) as single", 0},
    {FN(fireNotify), nullptr, "FireNotify(s as string) as boolean", 0},
    {FN(fireAdjust), nullptr, "FireAdjust(v as integer) as integer", 0},
    {FN(fireProvide), nullptr, "FireProvide as integer", 0},
    {FN(hasMethod), nullptr, "HasMethod(target as object, declaration as string) as boolean", 0},
    {FN(propInt), nullptr, "PropInt(target as object, name as string) as integer", 0},
    {FN(newByName), nullptr, "NewByName(name as string) as object", 0},
};
EventRecord kBaseEvents[] = {
    {"Compute(x as single, n as integer) as single", 0},
    {"Notify(message as string)", 0},
    {"Adjust(byref v as integer) as boolean", 0},
    {"Provide(d as double) as TestBase", 0},
};
ConstantRecord kBaseConstants[] = {{"kAnswer=42", 0, 0}, {"kName = Qor", 0, 0}};

ClassRecord kBaseClass = {.name = "TestBase",
                          .dataSize = sizeof(BaseData),
                          .constructor = FN(baseConstruct),
                          .destructor = FN(baseDestroy),
                          .properties = kBaseProperties,
                          .propertyCount = COUNT(kBaseProperties),
                          .methods = kBaseMethods,
                          .methodCount = COUNT(kBaseMethods),
                          .events = kBaseEvents,
                          .eventCount = COUNT(kBaseEvents),
                          .constants = kBaseConstants,
                          .constantCount = COUNT(kBaseConstants)};

PropertyRecord kChildProperties[] = {
    {nullptr, "Extra", "integer", 0, kStandard, kStandard, 0, nullptr, 0, nullptr},
    {nullptr, "ChildTag", "Integer", 0, FN(getChildTag), nullptr, 0, nullptr, 0, nullptr},
};
MethodRecord kChildMethods[] = {
    {FN(childOnly), nullptr, "ChildOnly as integer", 0},
    // Declared after the base class has a method of that name: a broken text is refused alone.
    {FN(childOnly), nullptr, "Broken(x as ) as integer", 0},
};
ClassRecord kChildClass = {.name = "TestChild",
                           .superName = "TestBase",
                           .dataSize = sizeof(ChildData),
                           .constructor = FN(childConstruct),
                           .destructor = FN(childDestroy),
                           .properties = kChildProperties,
                           .propertyCount = COUNT(kChildProperties),
                           .methods = kChildMethods,
                           .methodCount = COUNT(kChildMethods)};

// Refused: its superclass is never registered.
ClassRecord kOrphanClass = {.name = "TestOrphan", .superName = "NoSuchClass", .dataSize = 4};
// Refused: no name.
ClassRecord kNamelessClass = {.dataSize = 4};

// ---- extensions: self is the host object
int32_t graphicsWidthPlusOne(Obj g) {
  HOST(REALGetPropValueInt, uint8_t(*)(Obj, const char *, int32_t *));
  int32_t w = 0;
  return REALGetPropValueInt(g, "Width", &w) ? w + 1 : -1;
}
int32_t windowHandle(Obj w) {
  HOST(REALGetPropValueInt, uint8_t(*)(Obj, const char *, int32_t *));
  int32_t h = -1;
  return REALGetPropValueInt(w, "Handle", &h) ? h : -999;
}
// "ref" when the item exists, "parent:<name>" when only its parent does, "none" otherwise.
Str folderRefInfo(Obj f) {
  HOST(REALFSRefFromFolderItem, uint8_t(*)(Obj, FSRef *, HFSUniStr255 *));
  FSRef ref{};
  if (REALFSRefFromFolderItem(f, &ref, nullptr)) return newString(ref.node ? "ref" : "zero");
  HFSUniStr255 name{};
  if (REALFSRefFromFolderItem(f, &ref, &name)) {
    std::string n;
    for (int i = 0; i < name.length; ++i) n += name.unicode[i] < 128 ? char(name.unicode[i]) : '?';
    return newString("parent:" + n);
  }
  return newString("none");
}
MethodRecord kGraphicsExt[] = {
    {FN(graphicsWidthPlusOne), nullptr, "WidthPlusOneQor as integer", 0}};
MethodRecord kWindowExt[] = {{FN(windowHandle), nullptr, "HandleQor as integer", 0}};
MethodRecord kFolderExt[] = {{FN(folderRefInfo), nullptr, "RefInfoQor as string", 0}};
ClassRecord kGraphicsExtension = {
    .name = "graphics", .methods = kGraphicsExt, .methodCount = COUNT(kGraphicsExt)};
ClassRecord kWindowExtension = {
    .name = "window", .methods = kWindowExt, .methodCount = COUNT(kWindowExt)};
ClassRecord kFolderExtension = {
    .name = "folderitem", .methods = kFolderExt, .methodCount = COUNT(kFolderExt)};

// ---- global methods
int32_t globalAdd(int32_t a, int32_t b) { return a + b; }
// Arguments of every kind interleaved, and calls with more than the argument registers hold:
// each parameter weighs differently in the answer, so one read from the wrong place or at the
// wrong width shows.
double mixedKinds(int32_t a, float x, uint8_t b, double y, uint32_t c, Str s, int32_t n) {
  return a + x * 10.0 + (b ? 100 : 0) + y * 1000.0 + double(c) * 1e4 +
         double(s ? s->byteLength : 99) * 1e6 + double(n) * 1e7;
}
int32_t manyWords(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g,
                  uint8_t h) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}
double manyNumbers(double a, float b, double c, float d, double e, float f, double g, float h,
                   double i, float j) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j;
}
double hostVersion() {
  HOST(REALGetRBVersion, double (*)());
  return REALGetRBVersion();
}
int32_t stringEncoding(Str s) {
  HOST(REALGetStringEncoding, uint32_t(*)(Str));
  return int32_t(REALGetStringEncoding(s));
}
Obj newBlock(int32_t n) {
  HOST(newMemoryBlock, Obj(*)(int32_t));
  HOST(memoryBlockGetPtr, void *(*)(Obj));
  Obj b = newMemoryBlock(n);
  if (b && n > 0) static_cast<uint8_t *>(memoryBlockGetPtr(b))[0] = 0xAB;
  return b;
}
uint8_t g_foreign[8] = {9, 8, 7, 6, 5, 4, 3, 2};
Obj viewBlock() {
  HOST(PtrToMemoryBlock, Obj(*)(void *));
  return PtrToMemoryBlock(g_foreign);
}
uint8_t inRuntime() {
  HOST(REALinRuntime, uint8_t(*)());
  return REALinRuntime();
}
uint8_t unknownServiceIsNull() { return g_resolve("NoSuchService") == nullptr; }
Str pictureInfo(Obj p) {
  HOST(lockPictureDescription, void (*)(Obj, PictureDescription *));
  HOST(unlockPictureDescription, void (*)(Obj));
  if (!p) return newString("nil");
  PictureDescription d{};
  lockPictureDescription(p, &d);
  std::string s = std::to_string(d.type) + " " + std::to_string(d.width) + "x" +
                  std::to_string(d.height) + (d.pictureData ? " world" : " noworld");
  unlockPictureDescription(p);
  return newString(s);
}
// Redraws a whole picture into a new 32-bit one of size w x h, through the graphics'
// DrawPicture found by its exact text.
Obj redraw32(Obj p, int32_t w, int32_t h) {
  HOST(REALGetPropValueInt, uint8_t(*)(Obj, const char *, int32_t *));
  int32_t sw = 0, sh = 0;
  if (!REALGetPropValueInt(p, "Width", &sw) || !REALGetPropValueInt(p, "Height", &sh))
    return nullptr;
  HOST(newPicture, Obj(*)(int32_t, int32_t, int32_t));
  HOST(pluginPictureGraphicsGetter, Obj(*)(Obj));
  HOST(REALLoadObjectMethod, void *(*)(Obj, const char *));
  HOST(REALUnlockObject, void (*)(Obj));
  Obj copy = newPicture(w, h, 32);
  if (!copy) return nullptr;
  Obj g = pluginPictureGraphicsGetter(copy);
  using Draw =
      void (*)(Obj, Obj, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
  auto draw = reinterpret_cast<Draw>(
      REALLoadObjectMethod(g,
                           "DrawPicture( p as Picture, x as Integer, y as Integer, dw as Integer, "
                           "dh as Integer, sx as Integer, sy as "
                           "Integer, sw as Integer, sh as Integer )"));
  if (draw) draw(g, p, 0, 0, w, h, 0, 0, sw, sh);
  REALUnlockObject(g);
  return copy;
}
Str log() { return newString(g_log); }
void clearLog() { g_log.clear(); }

MethodRecord kGlobals[] = {
    {FN(globalAdd), nullptr, "TestGlobalAdd(a as integer, b as integer) as integer", 0},
    {FN(mixedKinds), nullptr,
     "TestMixedKinds(a as integer, x as single, b as boolean, y as double, c as color, s as "
     "string, n as integer) as double",
     0},
    {FN(manyWords), nullptr,
     "TestManyWords(a as integer, b as integer, c as integer, d as integer, e as integer, f as "
     "integer, g as integer, h as boolean) as integer",
     0},
    {FN(manyNumbers), nullptr,
     "TestManyNumbers(a as double, b as single, c as double, d as single, e as double, f as "
     "single, g as double, h as single, i as double, j as single) as double",
     0},
    {FN(hostVersion), nullptr, "TestHostVersion as double", 0},
    {FN(stringEncoding), nullptr, "TestStringEncoding(s as string) as integer", 0},
    {FN(newBlock), nullptr, "TestNewBlock(n as integer) as memoryblock", 0},
    {FN(viewBlock), nullptr, "TestViewBlock as MemoryBlock", 0},
    {FN(inRuntime), nullptr, "TestInRuntime as boolean", 0},
    {FN(unknownServiceIsNull), nullptr, "TestUnknownServiceIsNull as boolean", 0},
    {FN(pictureInfo), nullptr, "TestPictureInfo(p as picture) as string", 0},
    {FN(redraw32), nullptr, "TestRedraw32(p as Picture, w as integer, h as integer) as picture", 0},
    {FN(log), nullptr, "TestLog as string", 0},
    {FN(clearLog), nullptr, "TestClearLog", 0},
    {nullptr, nullptr, "TestNoFunction", 0},  // refused: no function
};

// Hosts below 5.9 read method lists as 3-word records: hand them a copy in that form. A module
// may be loaded by several runtimes in one process (tests), so each load starts from the
// original 4-word list.
struct Adapted {
  ClassRecord *record;
  MethodRecord *original;
  void *oldForm[3 * 32];
};
void adaptToHost(Adapted &a, bool oldHost) {
  if (!a.original) {
    a.original = static_cast<MethodRecord *>(a.record->methods);
    for (intptr_t i = 0; i < a.record->methodCount; ++i) {
      a.oldForm[3 * i] = a.original[i].function;
      a.oldForm[3 * i + 1] = a.original[i].setter;
      a.oldForm[3 * i + 2] = const_cast<char *>(a.original[i].declaration);
    }
  }
  a.record->methods = oldHost ? static_cast<void *>(a.oldForm) : static_cast<void *>(a.original);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void REALPluginMain(
    void *(*resolver)(const char *)) {
  auto resolverPPC = reinterpret_cast<Resolver>(resolver("ResolverPPC"));
  g_resolve = resolverPPC;
  HOST(RegisterPluginVersion, void (*)(int32_t));
  HOST(PluginRegisterClass, void (*)(ClassRecord *));
  HOST(PluginRegisterClassExtension, void (*)(ClassRecord *));
  HOST(PluginRegisterMethod, void (*)(MethodRecord *));
  RegisterPluginVersion(9);
  HOST(REALGetRBVersion, double (*)());
  const bool oldHost = !REALGetRBVersion || REALGetRBVersion() < 5.9;
  ClassRecord *classes[] = {&kBaseClass, &kChildClass, &kOrphanClass, &kNamelessClass};
  ClassRecord *extensions[] = {&kGraphicsExtension, &kWindowExtension, &kFolderExtension};
  static Adapted adapted[] = {{&kBaseClass, nullptr, {}},
                              {&kChildClass, nullptr, {}},
                              {&kGraphicsExtension, nullptr, {}},
                              {&kWindowExtension, nullptr, {}},
                              {&kFolderExtension, nullptr, {}}};
  for (Adapted &a : adapted) adaptToHost(a, oldHost);
  for (ClassRecord *r : classes) PluginRegisterClass(r);
  for (ClassRecord *r : extensions) PluginRegisterClassExtension(r);
  for (MethodRecord &m : kGlobals) PluginRegisterMethod(&m);
}
