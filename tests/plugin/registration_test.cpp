#include <algorithm>
// What the plug-in hands the host when it is loaded: checked once in the raw records, through a
// minimal recording host, and once as the runtime understands them.
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "EveryMember.h"
#include "PluginFixture.h"
#include "corefoundation/CFBase.h"

namespace {

// Word indexes in a class record.
enum ClassWord : size_t {
  kVersion = 0,
  kName = 1,
  kSuperName = 2,
  kDataSize = 3,
  kSystemUse = 4,
  kConstructor = 5,
  kDestructor = 6,
  kProperties = 7,
  kPropertyCount = 8,
  kMethods = 9,
  kMethodCount = 10,
  kEvents = 11,
  kEventCount = 12,
  kConstants = 18,
  kConstantCount = 19,
  kFlags = 20,
};
constexpr size_t kPropertyWords = 10, kMethodWords = 4, kLegacyMethodWords = 3;

// The loader's side of loading, and nothing more: it keeps what it is given, in order.
struct RecordingHost {
  static inline RecordingHost *current = nullptr;
  double version = 9.0;
  bool reportsVersion = true;    // false: a host without REALGetRBVersion
  std::vector<std::string> log;  // "version 9", "class CGPointQor", "method UseQorCGPlugin"...
  std::vector<uintptr_t *> classes;
  std::vector<uintptr_t *> globalMethods;

  static void RegisterPluginVersion(int32_t v) {
    current->log.push_back("version " + std::to_string(v));
  }
  static double REALGetRBVersion() { return current->version; }
  static void PluginRegisterClass(uintptr_t *record) {
    current->log.push_back(std::string("class ") + reinterpret_cast<const char *>(record[kName]));
    record[kSystemUse] = 24;
    current->classes.push_back(record);
  }
  static void PluginRegisterClassExtension(uintptr_t *record) {
    current->log.push_back(std::string("extension ") +
                           reinterpret_cast<const char *>(record[kName]));
    current->classes.push_back(record);
  }
  static void PluginRegisterMethod(uintptr_t *record) {
    current->log.push_back(std::string("method ") + reinterpret_cast<const char *>(record[2]));
    current->globalMethods.push_back(record);
  }
  static void *Services(const char *name) {
    struct {
      const char *name;
      void *function;
    } const services[] = {
        {"RegisterPluginVersion", reinterpret_cast<void *>(RegisterPluginVersion)},
        {"REALGetRBVersion", reinterpret_cast<void *>(REALGetRBVersion)},
        {"PluginRegisterClass", reinterpret_cast<void *>(PluginRegisterClass)},
        {"PluginRegisterClassExtension", reinterpret_cast<void *>(PluginRegisterClassExtension)},
        {"PluginRegisterMethod", reinterpret_cast<void *>(PluginRegisterMethod)},
    };
    if (!current->reportsVersion && std::strcmp(name, "REALGetRBVersion") == 0) return nullptr;
    for (const auto &s : services)
      if (std::strcmp(s.name, name) == 0) return s.function;
    return nullptr;
  }
  static void *Loader(const char *name) {
    return std::strcmp(name, "ResolverPPC") == 0 ? reinterpret_cast<void *>(Services) : nullptr;
  }

  // Loads the module (kept loaded by handle) and runs its entry point against this host.
  void load(void *handle) {
    using Entry = void (*)(void *(*)(const char *));
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "REALPluginMain"));
    ASSERT_NE(entry, nullptr);
    current = this;
    entry(Loader);
    current = nullptr;
  }
  const uintptr_t *find(const char *className) const {
    for (const uintptr_t *c : classes)
      if (std::strcmp(reinterpret_cast<const char *>(c[kName]), className) == 0) return c;
    return nullptr;
  }
};

// The module stays mapped after the test, as a host keeps its plug-ins: the method records it
// copies for old hosts live for the rest of the process.
struct ModuleHandle {
  void *handle = dlopen(qorrt::Runtime::besideExecutable("libqorcg.so").c_str(),
                        RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ~ModuleHandle() {
    if (handle) dlclose(handle);
  }
};

const char *Text(uintptr_t word) { return reinterpret_cast<const char *>(word); }

// Everything the plug-in registers, in the order the host must receive it: the classes, the
// four extensions, the display classes, then the 40 global methods.
const char *const kRegistrationOrder[] = {
    "class CGPDFDocumentQor",
    "class CGPDFPageQor",
    "class CGPDFDictionaryQor",
    "class CGPDFStringQor",
    "class CGPDFObjectQor",
    "class CGPDFDictionaryListQor",
    "class CGPDFArrayQor",
    "class CGPDFStreamQor",
    "class CGPointQor",
    "class CGSizeQor",
    "class CGAffineTransformQor",
    "class CGDataProviderQor",
    "class CGColorSpaceQor",
    "class CGRectQor",
    "class CGImageQor",
    "class CGColorQor",
    "class CGContextQor",
    "class OverlayWindowQor",
    "class CGBitmapContextQor",
    "class CGPictureContextQor",
    "class CGDataConsumerQor",
    "class CGPSConverterQor",
    "class CGShadingQor",
    "class CGFunctionQor",
    "class CGPathQor",
    "class CGMutablePathQor",
    "extension window",
    "extension application",
    "extension graphics",
    "extension folderitem",
    "class CGDisplayTransferFormulaQor",
    "class CGDisplayQor",
    "class CGDisplayListQor",
    "method CGShadingCreateAxialQor(colorspace as CGColorSpaceQor, startPoint as CGPointQor, "
    "endPoint as CGPointQor, func as CGFunctionQor, extendStart as boolean, extendEnd as boolean) "
    "as CGShadingQor",
    "method CGShadingCreateRadialQor(colorspace as CGColorSpaceQor, startPoint as CGPointQor, "
    "startRadius as single, endPoint as CGPointQor, endRadius as single, func as CGFunctionQor, "
    "extendStart as boolean, extendEnd as boolean) as CGShadingQor",
    "method CGNewPDFDocumentQor(consumer as CGDataConsumerQor, MediaBox as CGRectQor, title as "
    "string, author as string, creator as string) as CGContextQor",
    "method UseQorCGPlugin",
    "method CGCreateImageQor(pic as picture, mask as picture) as CGImageQor",
    "method CGOpenPDFDocumentQor(file as folderitem) as CGPDFDocumentQor",
    "method CGNewPDFDocumentQor(file as folderitem, MediaBox as CGRectQor, title as string, author "
    "as string, creator as string) as CGContextQor",
    "method CGMakePointQor(x as single, y as single) as CGPointQor",
    "method CGMakeSizeQor(width as single, height as single) as CGSizeQor",
    "method CGMakeRectQor(left as single, top as single, width as single, height as single) as "
    "CGRectQor",
    "method CGPointZeroQor as CGPointQor",
    "method CGSizeZeroQor as CGSizeQor",
    "method CGRectZeroQor as CGRectQor",
    "method CGRectNullQor as CGRectQor",
    "method CGCreateDataProviderWithStringQor(data as string) as CGDataProviderQor",
    "method CGCreateDataProviderWithCFURLQor(url as object) as CGDataProviderQor",
    "method CGCreateDataConsumerWithCFURLQor(url as object) as CGDataConsumerQor",
    "method NewCGColorQor(colorspace as CGColorSpaceQor, components as memoryblock) as CGColorQor",
    "method CGColorSpaceCreateDeviceGrayQor as CGColorSpaceQor",
    "method CGColorSpaceCreateDeviceRGBQor as CGColorSpaceQor",
    "method CGColorSpaceCreateDeviceCMYKQor as CGColorSpaceQor",
    "method CGColorSpaceCreateCalibratedGrayQor(whitePoints as memoryblock, blackPoints as "
    "memoryblock, gamma as single) as CGColorSpaceQor",
    "method CGColorSpaceCreateCalibratedRGBQor(whitePoints as memoryblock, blackPoints as "
    "memoryblock, gamma as memoryblock, matrix as memoryblock) as CGColorSpaceQor",
    "method CGColorSpaceCreateLabQor(whitePoints as memoryblock, blackPoints as memoryblock, range "
    "as memoryblock) as CGColorSpaceQor",
    "method CGColorSpaceCreateICCBasedQor(nComponents as integer, range as memoryblock, profile as "
    "CGDataProviderQor, alternateSpace as CGColorSpaceQor) as CGColorSpaceQor",
    "method CGColorSpaceCreateIndexedQor(basespace as CGColorSpaceQor, lastindex as integer, "
    "ColorTable as memoryblock) as CGColorSpaceQor",
    "method CGColorSpaceCreatePatternQor(basespace as CGColorSpaceQor) as CGColorSpaceQor",
    "method CGColorSpaceCreateWithPlatformColorSpaceQor(ColorsyncProfileHandle as integer) as "
    "CGColorSpaceQor",
    "method CGCreateImageFromJPEGDataProviderQor(dataprovider as CGDataProviderQor, decode as "
    "memoryblock, shouldInterpolate as boolean, intent as integer) as CGImageQor",
    "method CGCreateImageFromPNGDataProviderQor(dataprovider as CGDataProviderQor, decode as "
    "memoryblock, shouldInterpolate as boolean, intent as integer) as CGImageQor",
    "method CGAffineTransformIdentity as CGAffineTransformQor",
    "method CGAffineTransformMake(a as single, b as single, c as single, d as single, tx as "
    "single, ty as single) as CGAffineTransformQor",
    "method CGAffineTransformMakeTranslation(tx as single, ty as single) as CGAffineTransformQor",
    "method CGAffineTransformMakeScale(sx as single, sy as single) as CGAffineTransformQor",
    "method CGAffineTransformMakeRotation(angle as single) as CGAffineTransformQor",
    "method CGBitmapContextCreateQor(data as memoryblock, width as integer, height as integer, "
    "bitsPerComponent as integer, bytesPerRow as integer, colorspace as CGColorSpaceQor, alphaInfo "
    "as integer) as CGBitmapContextQor",
    "method CGGetDisplaysWithPointQor(cgpoint as CGPointQor) as CGDisplayListQor",
    "method CGGetDisplaysWithRectQor(cgrect as CGRectQor) as CGDisplayListQor",
    "method CGGetActiveDisplayList as CGDisplayListQor",
    "method CGOpenPDFDocumentQor(dataprovider as CGDataProviderQor) as CGPDFDocumentQor",
};

TEST(RegistrationRecords, OrderVersionsSizesAndFlags) {
  ModuleHandle module;
  ASSERT_NE(module.handle, nullptr) << dlerror();
  RecordingHost host;
  host.load(module.handle);

  // The version comes first; every later record is a known one, in the known order, with no
  // repeats (what is not built yet is simply absent).
  ASSERT_FALSE(host.log.empty());
  EXPECT_EQ(host.log.front(), "version 9");
  size_t next = 0;
  for (size_t i = 1; i < host.log.size(); ++i) {
    size_t at = next;
    while (at < std::size(kRegistrationOrder) && host.log[i] != kRegistrationOrder[at]) ++at;
    ASSERT_LT(at, std::size(kRegistrationOrder)) << "out of order or unknown: " << host.log[i];
    next = at + 1;
  }
  for (const char *always :
       {"class CGPointQor", "class CGSizeQor", "class CGAffineTransformQor", "class CGRectQor",
        "class CGContextQor", "class CGBitmapContextQor", "class CGPictureContextQor",
        "class CGPathQor", "class CGMutablePathQor", "method UseQorCGPlugin"})
    EXPECT_NE(std::find(host.log.begin(), host.log.end(), always), host.log.end()) << always;

  struct Expected {
    const char *name;
    uintptr_t dataSize, propertyCount, methodCount, classFlags, propertyFlags, methodFlags;
  } const expected[] = {
      {"CGPointQor", 8, 2, 3, 0, 0, 0},
      {"CGSizeQor", 8, 2, 3, 0, 0, 0},
      {"CGAffineTransformQor", 24, 6, 6, 4, 6, 4},
      {"CGRectQor", 16, 6, 20, 0, 0, 0},
  };
  for (const Expected &e : expected) {
    SCOPED_TRACE(e.name);
    const uintptr_t *c = host.find(e.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[kVersion], 9u);
    EXPECT_EQ(c[kSuperName], 0u);
    EXPECT_EQ(c[kDataSize], e.dataSize);
    EXPECT_EQ(c[kConstructor], 0u);
    EXPECT_EQ(c[kDestructor], 0u);
    EXPECT_EQ(c[kPropertyCount], e.propertyCount);
    EXPECT_EQ(c[kMethodCount], e.methodCount);
    EXPECT_EQ(c[kEvents], 0u);
    EXPECT_EQ(c[kEventCount], 0u);
    EXPECT_EQ(c[kConstantCount], 0u);
    EXPECT_EQ(c[kFlags], e.classFlags);
    auto *properties = reinterpret_cast<const uintptr_t *>(c[kProperties]);
    for (uintptr_t i = 0; i < e.propertyCount; ++i) {
      const uintptr_t *p = properties + i * kPropertyWords;
      EXPECT_EQ(p[0], 0u);  // group
      EXPECT_EQ(p[3], e.propertyFlags) << Text(p[1]);
      EXPECT_NE(p[4], 0u);                // every property can be read...
      EXPECT_NE(p[5], 0u);                // ...and assigned
      EXPECT_EQ(p[7] | p[8] | p[9], 0u);  // no editor, no enumeration
    }
    auto *methods = reinterpret_cast<const uintptr_t *>(c[kMethods]);
    for (uintptr_t i = 0; i < e.methodCount; ++i) {
      const uintptr_t *m = methods + i * kMethodWords;
      EXPECT_NE(m[0], 0u);
      EXPECT_EQ(m[1], 0u);
      EXPECT_EQ(m[3], e.methodFlags) << Text(m[2]);
    }
  }
  for (const uintptr_t *m : host.globalMethods) EXPECT_EQ(m[3], 0u) << Text(m[2]);

  // This host makes no instances: the plug-in's functions answer nil instead of failing.
  auto record =
      std::find_if(host.globalMethods.begin(), host.globalMethods.end(), [](const uintptr_t *m) {
        return std::string_view(Text(m[2])).starts_with("CGMakePointQor(");
      });
  ASSERT_NE(record, host.globalMethods.end());
  auto makePoint = reinterpret_cast<void *(*)(float, float)>((*record)[0]);
  RecordingHost::current = &host;
  EXPECT_EQ(makePoint(1, 2), nullptr);
  RecordingHost::current = nullptr;
}

TEST(RegistrationRecords, HostsBefore59GetThreeWordMethodRecords) {
  ModuleHandle module;
  ASSERT_NE(module.handle, nullptr) << dlerror();
  RecordingHost current, legacy, currentAgain, unversioned;
  legacy.version = 5.5;
  unversioned.reportsVersion = false;
  current.version = 5.9;
  currentAgain.version = 5.9;
  // Copies of what the current host received, before the next load rewrites the records.
  struct Method {
    uintptr_t function, setter;
    std::string declaration;
    bool operator==(const Method &) const = default;
  };
  auto methodsOf = [](const RecordingHost &host, size_t stride) {
    std::vector<std::vector<Method>> all;
    for (const uintptr_t *c : host.classes) {
      auto *methods = reinterpret_cast<const uintptr_t *>(c[kMethods]);
      std::vector<Method> list;
      for (uintptr_t i = 0; i < c[kMethodCount]; ++i) {
        const uintptr_t *m = methods + i * stride;
        list.push_back({m[0], m[1], Text(m[2])});
      }
      all.push_back(list);
    }
    return all;
  };
  current.load(module.handle);
  auto fourWord = methodsOf(current, kMethodWords);
  legacy.load(module.handle);
  EXPECT_EQ(methodsOf(legacy, kLegacyMethodWords), fourWord);
  unversioned.load(module.handle);
  EXPECT_EQ(methodsOf(unversioned, kLegacyMethodWords), fourWord);
  // A host that can read flags again gets the four-word records back.
  currentAgain.load(module.handle);
  EXPECT_EQ(methodsOf(currentAgain, kMethodWords), fourWord);
  EXPECT_EQ(
      reinterpret_cast<const uintptr_t *>(currentAgain.find("CGAffineTransformQor")[kMethods])[3],
      4u);
}

class RuntimeRegistrationTest : public PluginTest {};

TEST_F(RuntimeRegistrationTest, EveryDeclarationParsesAndClassesComeInOrder) {
  EXPECT_EQ(rt.pluginVersion(), 9);
  EXPECT_TRUE(rt.messages().empty());
  std::vector<std::string> names;
  for (const qorrt::Class *c : rt.classes())
    if (c->kind() == qorrt::ClassKind::Plugin) names.push_back(c->name());
  // Superclasses before their subclasses.
  auto position = [&](const char *name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  EXPECT_LT(position("CGContextQor"), position("CGBitmapContextQor"));
  EXPECT_LT(position("CGBitmapContextQor"), position("CGPictureContextQor"));
  EXPECT_LT(position("CGPathQor"), position("CGMutablePathQor"));
  EXPECT_LT(position("CGMutablePathQor"), std::ssize(names));
  const qorrt::Class *transform = rt.findClass("CGAffineTransformQor");
  ASSERT_NE(transform, nullptr);
  for (const qorrt::Property &p : transform->properties()) EXPECT_EQ(p.flags, 6u) << p.name;
  for (const qorrt::Method &m : transform->methods()) EXPECT_EQ(m.flags, 4u) << m.decl.text;
  for (const char *name :
       {"UseQorCGPlugin", "CGMakePointQor", "CGRectNullQor", "CGAffineTransformMakeRotation"})
    EXPECT_EQ(rt.findGlobals(name).size(), 1u) << name;
}

// Members whose answer without a reference is a documented value other than 0: an overlay
// without a window is opaque, its level keys are Quartz's whatever the object, and Create with
// an empty rectangle reports the Window Manager's status.
bool AnswersOtherThanZeroWithoutAReference(const qorrt::Class *cls, const qorrt::Method &m) {
  static const char *const kMembers[] = {
      "Transparency as single",
      "WindowLevelForKey(key as integer) as integer",
      "Create(left as integer, top as integer, width as integer, height as integer) as integer",
  };
  return cls->name() == "OverlayWindowQor" &&
         std::find(std::begin(kMembers), std::end(kMembers), m.decl.text) != std::end(kMembers);
}

// Every class the plug-in registers, every method and property, on objects whose Handle is none or
// a value no reference was issued for (for wrapper classes), with nil and zero arguments: nothing
// crashes or leaks (the fixture checks at shutdown), and a wrapper object without a reference
// reads 0 for every number it gives. Every global method is called the same way.
TEST_F(RuntimeRegistrationTest, EveryMemberTakesBogusHandlesAndNilArguments) {
  std::vector<const qorrt::Class *> classes = ClassesOfModule(rt, "libqorcg.so");
  ASSERT_FALSE(classes.empty());
  for (const qorrt::Class *cls : classes) {
    // CGDisplayQor's Handle is a display ID, read only, and its methods answer Quartz statuses.
    bool wrapper = cls->findProperty("Handle") != nullptr && cls->findProperty("Release");
    for (int32_t handle : {0, 0x12345678, -1}) {
      if (!wrapper && handle != 0) continue;
      SCOPED_TRACE(cls->name() + " Handle " + std::to_string(handle));
      qorrt::Object self = rt.newInstance(cls->name());
      CFTypeRef constructed = 0;
      if (wrapper) {
        if (rt.getProperty(self, "Release").asBoolean())
          constructed = CFTypeRef(rt.getProperty(self, "Handle").asInteger());
        rt.setProperty(self, "Release", false);
        rt.setProperty(self, "Handle", handle);
      }
      for (const qorrt::Property *p : PropertiesThroughChain(cls)) {
        qorrt::Value v = rt.getProperty(self, *p);
        if (wrapper && p->name != "Handle" && v.isNumber()) {
          EXPECT_EQ(v.toNumber(), 0) << p->name;
        }
      }
      for (const qorrt::Method *m : MethodsThroughChain(cls))
        CallWithZeroArguments(rt, *m, self, [&](const qorrt::Value &v) {
          if (wrapper && v.isNumber() && !AnswersOtherThanZeroWithoutAReference(cls, *m)) {
            EXPECT_EQ(v.toNumber(), 0) << m->decl.text;
          }
        });
      // The reference a constructor gave the object is the test's to give back: the object was
      // told it owns none.
      if (constructed) CFRelease(constructed);
    }
  }
  for (const qorrt::Method *m : rt.globalMethods())
    CallWithZeroArguments(rt, *m, qorrt::Object(), [](const qorrt::Value &) {});
}

TEST_F(RuntimeRegistrationTest, UseQorCGPluginDoesNothing) {
  qorrt::LiveCounts before = rt.liveCounts();
  EXPECT_TRUE(Global("UseQorCGPlugin").isNil());
  qorrt::LiveCounts after = rt.liveCounts();
  EXPECT_EQ(after.objects, before.objects);
  EXPECT_EQ(after.strings, before.strings);
  EXPECT_EQ(after.platformRefs, before.platformRefs);
}

TEST(RuntimeRegistrationOldHost, MethodsWorkFromThreeWordRecords) {
  qorrt::Runtime rt;
  rt.setLeakMode(true);
  rt.setHostVersion(5.5);
  rt.load(qorrt::Runtime::besideExecutable("libqorcg.so"));
  EXPECT_TRUE(rt.messages().empty()) << rt.messages().front();
  const qorrt::Class *rect = rt.findClass("CGRectQor");
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->methods().size(), 20u);
  {
    qorrt::Object r = rt.callGlobal("CGMakeRectQor", {0.0f, 0.0f, 100.0f, 50.0f}).asObject();
    qorrt::Value slice, remainder;
    rt.call(r, "Divide",
            {qorrt::Value::ref(slice), qorrt::Value::ref(remainder), 30.0f, int32_t(0)});
    EXPECT_EQ(rt.getProperty(remainder.asObject(), "Left").asSingle(), 30.0f);
    qorrt::Object t = rt.callGlobal("CGAffineTransformIdentity").asObject();
    EXPECT_EQ(rt.getProperty(rt.call(t, "Translate", {5.0f, 7.0f}).asObject(), "TX").asSingle(),
              5.0f);
  }
  rt.shutdown();
}

}  // namespace
