// What another client sees of our windows on the X server: properties, the stacking of the
// root's children, map states, the screen's pixels; and what this process holds of the server
// (shared-memory segments).
#pragma once
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "carbon/MacWindows.h"

inline xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(r);
  return atom;
}

// The root's pixel at (x, y) as 0xRRGGBB, as the screen shows it now.
inline uint32_t RootPixelOf(xcb_connection_t *c, xcb_window_t root, int x, int y) {
  xcb_get_image_reply_t *image = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(x), int16_t(y), 1, 1, ~0u),
      nullptr);
  uint32_t pixel = 0;
  if (image && xcb_get_image_data_length(image) >= 4)
    pixel = *reinterpret_cast<const uint32_t *>(xcb_get_image_data(image)) & 0xffffff;
  free(image);
  return pixel;
}

// What a window manager's close box sends to a window.
inline void SendCloseRequest(xcb_connection_t *c, xcb_window_t window) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = Atom(c, "WM_PROTOCOLS");
  message.data.data32[0] = Atom(c, "WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, window, 0, reinterpret_cast<const char *>(&message));
  xcb_flush(c);
}

// A property of 32-bit items (CARDINAL, ATOM, WM_STATE...), empty when the window has none.
inline std::vector<uint32_t> Words(xcb_connection_t *c, xcb_window_t window, const char *name) {
  xcb_get_property_reply_t *p = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, Atom(c, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
      nullptr);
  std::vector<uint32_t> words;
  if (p && p->format == 32) {
    const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(p));
    words.assign(v, v + xcb_get_property_value_length(p) / 4);
  }
  free(p);
  return words;
}

// The root's children, bottom to top.
inline std::vector<xcb_window_t> Stacking(xcb_connection_t *c, xcb_window_t root) {
  xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  std::vector<xcb_window_t> children;
  if (tree) {
    xcb_window_t *v = xcb_query_tree_children(tree);
    children.assign(v, v + xcb_query_tree_children_length(tree));
  }
  free(tree);
  return children;
}

inline xcb_window_t ParentOf(xcb_connection_t *c, xcb_window_t window) {
  xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
  xcb_window_t parent = tree ? tree->parent : 0;
  free(tree);
  return parent;
}

// The root's child that holds the window: a window manager's frame, or the window itself.
inline xcb_window_t TopLevel(xcb_connection_t *c, xcb_window_t root, xcb_window_t window) {
  for (xcb_window_t parent; (parent = ParentOf(c, window)) && parent != root;) window = parent;
  return window;
}

// Where the window is among the root's children, bottom first; -1 when it is not one.
inline int StackIndex(xcb_connection_t *c, xcb_window_t root, xcb_window_t window) {
  std::vector<xcb_window_t> children = Stacking(c, root);
  for (size_t i = 0; i < children.size(); ++i)
    if (children[i] == window) return int(i);
  return -1;
}

inline uint8_t MapState(xcb_connection_t *c, xcb_window_t window) {
  xcb_get_window_attributes_reply_t *a =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  uint8_t state = a ? a->map_state : 0xff;
  free(a);
  return state;
}

// The root's pixels of a rectangle, as 0xRRGGBB words row by row.
inline std::vector<uint32_t> RootImage(xcb_connection_t *c, xcb_window_t root, int x, int y,
                                       int width, int height) {
  xcb_get_image_reply_t *image = xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(x), int16_t(y), uint16_t(width),
                    uint16_t(height), ~0u),
      nullptr);
  std::vector<uint32_t> pixels;
  if (image && xcb_get_image_data_length(image) >= width * height * 4) {
    const auto *v = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image));
    for (int i = 0; i < width * height; ++i) pixels.push_back(v[i] & 0xffffff);
  }
  free(image);
  return pixels;
}

// System V shared-memory segments mapped into this process (the X uploads' own).
inline int SharedSegmentsMapped() {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);)
    if (line.find("/SYSV") != std::string::npos) ++count;
  return count;
}

// A 32-bit property as the xprop command prints it for the window, read back as numbers.
inline std::vector<uint32_t> XpropWords(const std::string &display, xcb_window_t window,
                                        const char *name) {
  char command[256];
  std::snprintf(command, sizeof command,
                "DISPLAY=%s xprop -id 0x%x -f %s 32c ' $0+' %s 2>/dev/null", display.c_str(),
                window, name, name);
  std::vector<uint32_t> words;
  FILE *out = popen(command, "r");
  if (!out) return words;
  std::string text;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  pclose(out);
  // "NAME(CARDINAL) 128, 128, 0, ..."
  size_t start = text.find(')');
  if (start == std::string::npos) return words;
  std::istringstream numbers(text.substr(start + 1));
  for (std::string item; std::getline(numbers, item, ',');) {
    char *end = nullptr;
    unsigned long value = std::strtoul(item.c_str(), &end, 0);
    if (end == item.c_str()) return {};
    words.push_back(uint32_t(value));
  }
  return words;
}

// Attached as the overlay class attaches itself to a window: a group that moves, layers and hides
// with the target, under the target's own group. The caller releases the group.
inline WindowGroupRef Attach(WindowRef overlay, WindowRef target) {
  WindowGroupRef group = 0;
  if (CreateWindowGroup(kWindowGroupAttrMoveTogether | kWindowGroupAttrLayerTogether |
                            kWindowGroupAttrHideOnCollapse,
                        &group) != noErr)
    return 0;
  SetWindowGroupParent(group, GetWindowGroup(target));
  SetWindowGroup(target, group);
  SetWindowGroup(overlay, group);
  return group;
}
