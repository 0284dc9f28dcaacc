/*
 * Turns the classes and global methods registered with a runtime into one string, as plain lines
 * or as a Markdown page. PlainApi walks the registry and writes as it goes. MarkdownApi first
 * groups the global methods by the class they return, then writes the contents, the classes, the
 * global methods and the constants, and MarkdownClass uses those groups to link each class to the
 * later sections. The links to per-class headings hold because the same helpers supply the
 * heading's text and, through Anchor, the link's target, so such a heading must be reworded in its
 * helper.
 */
#include "ApiReference.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "qorruntime/Class.h"

namespace {

using qorrt::Class;
using qorrt::ClassKind;
using qorrt::Method;

// Keeps what follows the last slash: "/opt/m/libqorcg.so" gives "libqorcg.so", and a name without
// a slash stays whole. An empty name stays empty, which callers test before they mention a module.
std::string ModuleOf(const Class &c) {
  std::string module = c.moduleName();
  if (auto slash = module.rfind('/'); slash != std::string::npos) module = module.substr(slash + 1);
  return module;
}

std::string KindWord(ClassKind k) {
  switch (k) {
    case ClassKind::Plugin:
      return "plug-in class";
    case ClassKind::Host:
      return "host class";
    case ClassKind::Script:
      return "class";
  }
  // Reached only by a value outside the cases above.
  return "class";
}

// The type as written at registration wins; the name built from the parsed type serves only when
// that text is empty.
std::string PropertyLine(const qorrt::Property &p) {
  return p.name + " as " + (p.typeText.empty() ? p.type.name() : p.typeText);
}

std::string ConstantLine(const qorrt::Constant &k) { return k.name + " = " + k.value; }

std::string Lower(std::string s) {
  // The cast to unsigned char matters: std::tolower is undefined for a negative char other than
  // EOF.
  for (char &ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The anchor a Markdown renderer gives a heading: lower case, spaces as hyphens, and nothing
// but letters, digits, hyphens and underscores kept.
std::string Anchor(const std::string &heading) {
  // "Classes of libqorcg.so" becomes "classes-of-libqorcgso": the spaces turn into hyphens and the
  // dot is dropped.
  std::string a;
  for (unsigned char ch : heading) {
    if (std::isalnum(ch) || ch == '-' || ch == '_')
      a += static_cast<char>(std::tolower(ch));
    else if (ch == ' ')
      a += '-';
  }
  return a;
}

std::string ClassLink(const std::string &name) { return "[" + name + "](#" + Anchor(name) + ")"; }

std::string Code(const std::string &text) { return "`" + text + "`"; }

void List(std::string &out, const std::vector<std::string> &items) {
  for (const auto &item : items) out += "- " + item + "\n";
  // The blank line ends the list, so that the heading or paragraph after it is not read as part of
  // the last item.
  out += "\n";
}

std::string Joined(const std::vector<std::string> &items, const char *separator) {
  std::string s;
  // The separator goes before each item but the first, so one item gets none and an empty list
  // gives an empty string.
  for (size_t i = 0; i < items.size(); ++i) s += (i ? separator : "") + items[i];
  return s;
}

// Global methods by the class of object they return ("" for the rest), each group in name order.
using GlobalGroups = std::map<std::string, std::vector<const Method *>>;

// A method goes under a class only when its result is a single object of a registered class.
// Arrays, plain values, no result and class names the runtime does not find all go under "".
GlobalGroups GroupGlobals(const qorrt::Runtime &rt) {
  GlobalGroups groups;
  for (const Method *m : rt.globalMethods()) {
    const qorrt::Type &result = m->decl.result;
    bool ofClass = result.kind == qorrt::TypeKind::Object && !result.isArray &&
                   rt.findClass(result.className) != nullptr;
    // The key is the name the class itself reports, not the spelling in the declaration, because
    // the groups are later looked up by Class::name().
    groups[ofClass ? rt.findClass(result.className)->name() : ""].push_back(m);
  }
  // Names are compared without regard to case, and the stable sort leaves overloads in the order
  // globalMethods gave them. It also puts overloads side by side, which MarkdownClass needs to
  // name each one once.
  for (auto &[_, methods] : groups)
    std::stable_sort(methods.begin(), methods.end(), [](const Method *a, const Method *b) {
      return Lower(a->decl.name) < Lower(b->decl.name);
    });
  return groups;
}

// The empty name stands for the "" group of GroupGlobals.
std::string GlobalsHeading(const std::string &className) {
  return className.empty() ? "Other global methods" : "Global methods returning " + className;
}

std::string ConstantsHeading(const Class &c) { return "Constants of " + c.name(); }

// Builds one sentence, such as "Class of libqorcg.so; superclass [Base](#base), whose members it
// has too." Parts that do not apply are left out, so the shortest result is "Class." or "Host
// class."
std::string ClassAbout(const Class &c) {
  std::string about = c.kind() == ClassKind::Host ? "Host class" : "Class";
  if (std::string module = ModuleOf(c); !module.empty()) about += " of " + module;
  if (c.superclass())
    about += "; superclass " + ClassLink(c.superclass()->name()) + ", whose members it has too";
  return about + ".";
}

// Appends one class's section to out. A null globals means the class stands alone on the page: the
// line about global methods is left out and the constants are written in place, since the sections
// those links would lead to are not written.
void MarkdownClass(const qorrt::Runtime &rt, const Class &c, const GlobalGroups *globals,
                   std::string &out) {
  out += "### " + c.name() + "\n\n" + ClassAbout(c) + "\n\n";
  // A class knows only its superclass, so the direct subclasses are found by scanning every
  // registered class.
  std::vector<std::string> subclasses;
  for (const Class *other : rt.classes())
    if (other->superclass() == &c) subclasses.push_back(ClassLink(other->name()));
  if (!subclasses.empty()) out += "Subclasses: " + Joined(subclasses, ", ") + ".\n\n";
  if (globals)
    if (auto made = globals->find(c.name()); made != globals->end()) {
      std::vector<std::string> names;
      // Comparing with the last name alone is enough because the group is sorted: overloads f, f,
      // g give f, g.
      for (const Method *m : made->second)
        if (names.empty() || names.back() != Code(m->decl.name))
          names.push_back(Code(m->decl.name));
      out += "Returned by the global methods " + Joined(names, ", ") + " ([declarations](#" +
             Anchor(GlobalsHeading(c.name())) + ")).\n\n";
    }

  std::vector<std::string> properties, methods, extensions, events;
  for (const auto &p : c.properties())
    properties.push_back(Code(PropertyLine(p)) +
                         (p.setter == qorrt::Accessor::None ? " (read-only)" : ""));
  // Extensions get a list of their own, while a setter only adds a mark to the line.
  for (const auto &m : c.methods()) {
    std::string line = Code(m.decl.text) + (m.setter ? " (assignable)" : "");
    (m.extension ? extensions : methods).push_back(line);
  }
  for (const auto &e : c.events()) events.push_back(Code(e.decl.text));
  // Writes a title and its list, or nothing at all when there are no items, so no empty heading
  // appears.
  auto group = [&](const char *title, const std::vector<std::string> &items) {
    if (items.empty()) return;
    out += std::string("**") + title + "**\n\n";
    List(out, items);
  };
  group("Properties", properties);
  group("Methods", methods);
  group("Methods added by the plug-in", extensions);
  group("Events (implemented by a subclass or a handler)", events);
  // On the full page a class gives only the number of its constants and a link, so that their
  // values are listed once, in the closing section.
  if (!c.constants().empty() && globals)
    out += "**Constants**: " + std::to_string(c.constants().size()) + ", listed under [" +
           ConstantsHeading(c) + "](#" + Anchor(ConstantsHeading(c)) + ").\n\n";
  else if (!c.constants().empty()) {
    std::vector<std::string> constants;
    for (const auto &k : c.constants()) constants.push_back(Code(ConstantLine(k)));
    group("Constants", constants);
  }
}

std::string MarkdownHead() { return "# Host API reference\n\n"; }

// How to read the page, for the whole reference only.
const char *const kReading =
    "Every class the host and the loaded modules register, with each property, method, event "
    "and constant as its declaration was registered; then the global methods and the "
    "constants. `qorhost api --markdown` writes this page (`scripts/api-doc` writes it into "
    "docs/api.md, and a test fails when the two differ); `qorhost api CLASS` gives one class.\n"
    "\n"
    "- A class has the members of its superclass too; `Handle` and `Release` are the platform "
    "reference a wrapper object holds and whether it gives that reference back when it goes.\n"
    "- A property marked read-only cannot be assigned. A method marked assignable is also "
    "assigned through: `m.Byte(0) = 255`, `overlay.Transparency = 0.5`.\n"
    "- Methods added by the plug-in are extensions of a host class: they are called on the "
    "host object (`window.CGContextQor`).\n"
    "- An event is implemented by a method of the same name in a subclass the program "
    "defines, or by a handler.\n"
    "- Types are written as registered; names and types are case-insensitive.\n\n";

}  // namespace

// With only set, the result is that class alone, without the global methods. Constants have no
// section of their own here: they come with their class.
std::string PlainApi(const qorrt::Runtime &rt, const qorrt::Class *only) {
  std::string out;
  auto describe = [&](const Class &c) {
    std::string about = KindWord(c.kind());
    if (c.superclass()) about += ", inherits " + c.superclass()->name();
    if (std::string module = ModuleOf(c); !module.empty()) about += ", from " + module;
    out += "class " + c.name() + " (" + about + ")\n";
    for (const auto &p : c.properties())
      out += "  property " + PropertyLine(p) +
             (p.setter == qorrt::Accessor::None ? " (read-only)" : "") + "\n";
    for (const auto &m : c.methods())
      out += "  method " + m.decl.text + (m.setter ? "  (assignable)" : "") +
             (m.extension ? "  (extension)" : "") + "\n";
    for (const auto &e : c.events()) out += "  event " + e.decl.text + "\n";
    for (const auto &k : c.constants()) out += "  constant " + k.name + "=" + k.value + "\n";
  };
  if (only) {
    describe(*only);
    return out;
  }
  for (const Class *c : rt.classes()) describe(*c);
  out += "global methods\n";
  for (const Method *m : rt.globalMethods()) out += "  " + m->decl.text + "\n";
  return out;
}

// With only set, the page is the title and that class, without reading notes, contents or the
// global sections.
std::string MarkdownApi(const qorrt::Runtime &rt, const qorrt::Class *only) {
  std::string out = MarkdownHead();
  if (only) {
    MarkdownClass(rt, *only, nullptr, out);
    return out;
  }
  std::vector<const Class *> classes = rt.classes();
  GlobalGroups globals = GroupGlobals(rt);
  out += kReading;

  // The classes by where they come from: the host's own first, then each module's, in the
  // order they registered (superclasses before their subclasses).
  std::vector<std::pair<std::string, std::vector<const Class *>>> origins;
  // A linear search over a vector, rather than a map, keeps the origins in order of first
  // appearance. The host's group therefore leads only when classes() gives a host class first. A
  // class of another kind with an empty module name shares the host's group.
  for (const Class *c : classes) {
    std::string origin = c->kind() == ClassKind::Host ? "" : ModuleOf(*c);
    auto at = std::find_if(origins.begin(), origins.end(),
                           [&](const auto &o) { return o.first == origin; });
    // Inserting can move the vector's storage, so the iterator is taken anew from insert before it
    // is used.
    if (at == origins.end()) at = origins.insert(origins.end(), {origin, {}});
    at->second.push_back(c);
  }
  auto originTitle = [](const std::string &origin) {
    return origin.empty() ? std::string("Host classes") : "Classes of " + origin;
  };

  out += "## Contents\n\n";
  // Contents and sections walk the same origins and take their titles from originTitle, which
  // keeps links and headings in step.
  for (const auto &[origin, members] : origins) {
    std::vector<std::string> links;
    for (const Class *c : members) links.push_back(ClassLink(c->name()));
    out += "- [" + originTitle(origin) + "](#" + Anchor(originTitle(origin)) +
           "): " + Joined(links, ", ") + "\n";
  }
  std::vector<std::string> globalLinks;
  for (const Class *c : classes)
    if (globals.count(c->name()))
      globalLinks.push_back("[" + c->name() + "](#" + Anchor(GlobalsHeading(c->name())) + ")");
  out += "- [Global methods](#global-methods), by the class they return: " +
         Joined(globalLinks, ", ") + "; [others](#" + Anchor(GlobalsHeading("")) + ")\n";
  std::vector<std::string> constantLinks;
  // This test must match the one in the constants section below, or a link would have no heading
  // to reach.
  for (const Class *c : classes)
    if (!c->constants().empty())
      constantLinks.push_back("[" + c->name() + "](#" + Anchor(ConstantsHeading(*c)) + ")");
  out += "- [Constants](#constants), by class: " + Joined(constantLinks, ", ") + "\n\n";

  for (const auto &[origin, members] : origins) {
    out += "## " + originTitle(origin) + "\n\n";
    for (const Class *c : members) MarkdownClass(rt, *c, &globals, out);
  }

  out +=
      "## Global methods\n\nGrouped by the class of object they return, in name order; "
      "overloads in the order they were registered.\n\n";
  // Looks the group up with find, so a class that no global method returns writes nothing and adds
  // no empty entry to the map.
  auto globalGroup = [&](const std::string &className) {
    auto group = globals.find(className);
    if (group == globals.end()) return;
    out += "### " + GlobalsHeading(className) + "\n\n";
    if (!className.empty()) out += "See " + ClassLink(className) + ".\n\n";
    std::vector<std::string> items;
    for (const Method *m : group->second) items.push_back(Code(m->decl.text));
    List(out, items);
  };
  for (const Class *c : classes) globalGroup(c->name());
  // The methods that belong to no class come last.
  globalGroup("");

  out +=
      "## Constants\n\nHost code names a constant by itself (`kCGLineCapRound`) or through "
      "its class (`CGContextQor.kCGLineCapRound`).\n\n";
  for (const Class *c : classes) {
    if (c->constants().empty()) continue;
    out += "### " + ConstantsHeading(*c) + "\n\n";
    std::vector<std::string> items;
    for (const auto &k : c->constants()) items.push_back(Code(ConstantLine(k)));
    List(out, items);
  }
  return out;
}
