// The displays of the X server: each RandR monitor (RandR 1.5; each active CRTC before it) is a
// display of the model, whose calls reach the X server here before the model takes them: modes
// through the CRTC's configuration, gamma through its ramps, the cursor through XFixes and
// pointer warps, capture through a shield window and grabs, snapshots through GetImage.
//
// Display IDs are the monitor's name atom (or the CRTC's ID): stable while the server runs and
// the monitor stays, and never 0.
#include <xcb/randr.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

#include "corefoundation/Refuse.h"
#include "quartz/CGDisplayInternal.h"
#include "x11/Desktop.h"

namespace qor {
namespace {

constexpr const char *kLayer = "desktop displays";
// Rows of one GetImage reply at most this many bytes, so no reply grows past the server's limit.
constexpr size_t kSnapshotStripBytes = 8 << 20;

// Owns a reply that xcb allocated with malloc, so every early return frees it. A request that
// failed gives a null pointer, and the code below tests each reply for null before reading it.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
// Deduces the reply's type from the pointer. Where a request is skipped, the type is spelled out
// with a nullptr, so both arms of the conditional expression have the same type.
template <class T>
Reply<T> reply(T *r) {
  return Reply<T>(r, &std::free);
}

// The ramps of a CRTC as first seen, put back when the desktop closes.
struct SavedRamps {
  // Key of the entry: savedRamps looks it up by CRTC and not by display, so the ramps stay known
  // when a display's ID goes away.
  xcb_randr_crtc_t crtc;
  // Red, green and blue, all of one length of at least 2, since readRamps refuses anything
  // shorter.
  std::vector<uint16_t> ramp[3];
  // Every entry 0: a server that never set the ramps up (Xvfb). Such a CRTC is taken as showing
  // the identity, which is written at once and is what a restore of the settings gives.
  bool unset;
};

// One display's side on the X server.
struct XDisplay {
  CGDirectDisplayID id;
  // Gamma and mode calls test this for 0 before they send anything to RandR.
  xcb_randr_crtc_t crtc;  // 0: no CRTC shows it (a monitor of no output, or no RandR)
  // Its modes are its output's, set through the CRTC (its bounds are the CRTC's own).
  bool switchable;
  // These differ from the model's bounds, which are relative to the main display's top left.
  int16_t x, y;  // root coordinates
  uint16_t width, height;
  // The black window that covers a captured display; 0 while the display is not captured. refresh
  // carries it over when the list is rebuilt.
  xcb_window_t shield = 0;
};

// All that this side remembers between calls. A null desktop means not connected, which the entry
// points test first; connecting and closing both reset the whole struct.
struct XState {
  Desktop *desktop = nullptr;
  // True when displays come from RandR 1.5 monitors, so that their IDs are name atoms; false when
  // each ID is itself a CRTC.
  bool monitors = false;
  bool cursorHidden = false;
  // The shield that holds the pointer and keyboard grab, 0 for none. One grab serves all captured
  // displays.
  xcb_window_t grabbedOn = 0;
  // Main display first, as readScreen orders them. refresh replaces the whole vector, so a pointer
  // into it must not be kept across a refresh.
  std::vector<XDisplay> displays;
  // Grows as CRTCs are first seen and is not pruned when a display goes, so closing can put back
  // each CRTC's first ramps.
  std::vector<SavedRamps> saved;
};

// Never destroyed: the desktop closes at exit, after statics made later than its registration
// would be gone.
XState &xstate() {
  static XState &s = *new XState;
  return s;
}

// Needs a connected desktop, because it reads through the pointer without a test.
xcb_connection_t *connection() { return xstate().desktop->connection; }

// A round trip: the X server has acted on everything sent when it returns, so another client
// (or a later query) sees the change, as the display calls promise.
void sync() {
  // GetInputFocus serves only as a cheap request with an answer: the server handles one client's
  // requests in order, so its reply proves that the earlier ones were handled. The answer itself
  // is thrown away.
  xcb_connection_t *c = connection();
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Waits for the server's verdict on one request and answers whether it was accepted. The cookie
// must come from a _checked request; its error is then delivered here and not to the event queue.
bool checked(xcb_void_cookie_t cookie) {
  xcb_generic_error_t *error = xcb_request_check(connection(), cookie);
  std::free(error);
  return !error;
}

// Looks the ID up in the current list and gives null when it is unknown or nothing is connected.
// The pointer is good only until the next refresh.
XDisplay *xdisplay(CGDirectDisplayID id) {
  if (!xstate().desktop) return nullptr;
  for (XDisplay &x : xstate().displays)
    if (x.id == id) return &x;
  return nullptr;
}

// ---- what the server has

double refreshOf(const xcb_randr_mode_info_t &m) {
  // A mode without timings has the refresh rate 0, which also keeps the division below from
  // dividing by zero.
  if (!m.dot_clock || !m.htotal || !m.vtotal) return 0;
  // Pixels per second over pixels per whole frame, blanking included: 148500000 / (2200 * 1125) is
  // 60 Hz.
  double rate = double(m.dot_clock) / (double(m.htotal) * double(m.vtotal));
  // An interlaced mode draws two fields per frame and counts twice; a double-scanned one draws
  // each line twice and counts half.
  if (m.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) rate *= 2;
  if (m.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) rate /= 2;
  return rate;
}

// What both ways of listing displays boil down to, so that readScreen can treat monitors and CRTCs
// alike. Positions are root coordinates.
struct Target {
  CGDirectDisplayID id;
  int16_t x, y;
  uint16_t width, height;
  bool primary;
  // The first output of the monitor or CRTC, 0 for a monitor that has none. Modes are read from
  // this one.
  xcb_randr_output_t output;
};

// Answers 0 for no output, for an output that no CRTC drives and for a failed query; readScreen
// then gives the display a single fixed mode and no gamma.
xcb_randr_crtc_t crtcOfOutput(xcb_randr_output_t output, xcb_timestamp_t config) {
  if (!output) return 0;
  auto info = reply(xcb_randr_get_output_info_reply(
      connection(), xcb_randr_get_output_info(connection(), output, config), nullptr));
  return info ? info->crtc : 0;
}

std::vector<Target> monitorTargets(xcb_window_t root) {
  std::vector<Target> out;
  // The final 1 asks for active monitors only.
  auto r = reply(xcb_randr_get_monitors_reply(
      connection(), xcb_randr_get_monitors(connection(), root, 1), nullptr));
  if (!r) return out;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
       xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t *m = it.data;
    // A name of 0 would become a display ID of 0, which the model must not see, and an empty
    // monitor has no picture to show.
    if (!m->name || !m->width || !m->height) continue;
    xcb_randr_output_t output = m->nOutput ? xcb_randr_monitor_info_outputs(m)[0] : 0;
    out.push_back({m->name, m->x, m->y, m->width, m->height, bool(m->primary), output});
  }
  return out;
}

std::vector<Target> crtcTargets(xcb_window_t root,
                                const xcb_randr_get_screen_resources_current_reply_t *res) {
  std::vector<Target> out;
  auto primary = reply(xcb_randr_get_output_primary_reply(
      connection(), xcb_randr_get_output_primary(connection(), root), nullptr));
  const xcb_randr_crtc_t *crtcs = xcb_randr_get_screen_resources_current_crtcs(res);
  for (int i = 0; i < res->num_crtcs; ++i) {
    auto info = reply(xcb_randr_get_crtc_info_reply(
        connection(), xcb_randr_get_crtc_info(connection(), crtcs[i], res->config_timestamp),
        nullptr));
    // A CRTC without a mode or outputs is switched off and is no display.
    if (!info || !info->mode || !info->num_outputs || !info->width || !info->height) continue;
    const xcb_randr_output_t *outputs = xcb_randr_get_crtc_info_outputs(info.get());
    // A CRTC can drive several outputs that show the same picture; it is primary if one of them is
    // the primary output. Without a primary reply none is, and readScreen falls back to position.
    bool isPrimary = false;
    for (int o = 0; o < info->num_outputs; ++o)
      isPrimary = isPrimary || (primary && outputs[o] == primary->output);
    out.push_back({crtcs[i], info->x, info->y, info->width, info->height, isPrimary, outputs[0]});
  }
  return out;
}

// Finds a mode's description in the resources reply. The pointer points into that reply and lives
// no longer than it does.
const xcb_randr_mode_info_t *modeInfo(const xcb_randr_get_screen_resources_current_reply_t *res,
                                      xcb_randr_mode_t id) {
  const xcb_randr_mode_info_t *modes = xcb_randr_get_screen_resources_current_modes(res);
  for (int i = 0; i < res->num_modes; ++i)
    if (modes[i].id == id) return &modes[i];
  return nullptr;
}

// The CRTC's modes (its output's), the current one found among them; or false when the
// display is not the CRTC's whole picture.
bool crtcModes(const Target &t, xcb_randr_crtc_t crtc,
               const xcb_randr_get_screen_resources_current_reply_t *res, DesktopDisplay *out) {
  auto info = reply(xcb_randr_get_crtc_info_reply(
      connection(), xcb_randr_get_crtc_info(connection(), crtc, res->config_timestamp), nullptr));
  // A monitor may cover several CRTCs. One of 3840x1080 over two CRTCs of 1920x1080 does not match
  // its first CRTC here, so switching that CRTC is not offered as switching the monitor.
  if (!info || info->x != t.x || info->y != t.y || info->width != t.width ||
      info->height != t.height)
    return false;
  auto output = reply(xcb_randr_get_output_info_reply(
      connection(), xcb_randr_get_output_info(connection(), t.output, res->config_timestamp),
      nullptr));
  if (!output) return false;
  // The CRTC's width and height are those after rotation, while a mode's are those before it. At a
  // quarter turn a 1920x1080 mode is therefore listed as 1080x1920.
  bool turned = info->rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270);
  const xcb_randr_mode_t *ids = xcb_randr_get_output_info_modes(output.get());
  std::optional<size_t> current;
  for (int i = 0; i < output->num_modes; ++i) {
    const xcb_randr_mode_info_t *m = modeInfo(res, ids[i]);
    if (!m) continue;
    // The index counts modes added to the list, not those of the output, as modes without a
    // description are skipped.
    if (m->id == info->mode) current = out->modes.size();
    int w = turned ? m->height : m->width, h = turned ? m->width : m->height;
    // The RandR mode ID becomes the model's mode number, which DesktopSwitchMode later takes back.
    // An output lists its preferred modes first, hence the comparison with num_preferred.
    out->modes.push_back({w, h, refreshOf(*m), int(m->id), i < output->num_preferred});
  }
  // By now modes may have been added to the list, so a caller must clear it when this answers
  // false, as readScreen does.
  if (!current) return false;
  out->current = *current;
  return true;
}

// Storage size differs from depth: pixels of depth 24 are usually stored in 32 bits. A depth the
// server does not list is taken as 32.
int bitsPerPixelOfDepth(uint8_t depth) {
  const xcb_setup_t *setup = xcb_get_setup(connection());
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == depth) return f.data->bits_per_pixel;
  return 32;
}

// Searches all depths of the screen for the root's visual, which holds the colour masks. Callers
// must allow for null.
const xcb_visualtype_t *rootVisualType() {
  const Desktop *d = xstate().desktop;
  for (auto depths = xcb_screen_allowed_depths_iterator(d->screen); depths.rem;
       xcb_depth_next(&depths))
    for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == d->rootVisual) return v.data;
  return nullptr;
}

// ---- gamma ramps

uint16_t gammaSize(xcb_randr_crtc_t crtc) {
  auto r = reply(xcb_randr_get_crtc_gamma_size_reply(
      connection(), xcb_randr_get_crtc_gamma_size(connection(), crtc), nullptr));
  return r ? r->size : 0;
}

bool readRamps(xcb_randr_crtc_t crtc, std::vector<uint16_t> ramp[3]) {
  auto r = reply(xcb_randr_get_crtc_gamma_reply(
      connection(), xcb_randr_get_crtc_gamma(connection(), crtc), nullptr));
  // A ramp needs two entries to span a range; a single one would make identityRamps divide by
  // zero.
  if (!r || r->size < 2) return false;
  const uint16_t *channels[3] = {xcb_randr_get_crtc_gamma_red(r.get()),
                                 xcb_randr_get_crtc_gamma_green(r.get()),
                                 xcb_randr_get_crtc_gamma_blue(r.get())};
  for (int c = 0; c < 3; ++c) ramp[c].assign(channels[c], channels[c] + r->size);
  return true;
}

// The three channels must have equal length, since the size sent is that of the first.
bool writeRamps(xcb_randr_crtc_t crtc, const std::vector<uint16_t> ramp[3]) {
  return checked(xcb_randr_set_crtc_gamma_checked(connection(), crtc, uint16_t(ramp[0].size()),
                                                  ramp[0].data(), ramp[1].data(), ramp[2].data()));
}

// Spreads 0 to 65535 evenly over the entries, so with 256 entries each step is 257. The size must
// be at least 2, which the callers' ramps are because they come from readRamps.
void identityRamps(size_t size, std::vector<uint16_t> ramp[3]) {
  for (int c = 0; c < 3; ++c) {
    ramp[c].resize(size);
    for (size_t i = 0; i < size; ++i)
      ramp[c][i] = uint16_t(std::lround(double(i) * 65535.0 / double(size - 1)));
  }
}

// The table's value at x in 0..1, between its samples (an empty table is the identity).
double sampleAt(const std::vector<float> &t, double x) {
  // Linear interpolation: in the table 0, 0.25, 1 the position 0.75 falls at 1.5, halfway between
  // the last two samples, and gives 0.625.
  if (t.empty()) return x;
  double at = x * double(t.size() - 1);
  size_t i = std::min(size_t(at), t.size() - 1);
  // At x = 1 there is no next sample to blend with, so the last one is the answer. This also
  // covers a table of one entry.
  if (i + 1 == t.size()) return t[i];
  return t[i] + (t[i + 1] - t[i]) * (at - double(i));
}

// The ramps as the model's tables: empty for the identity (to a ramp step).
void transferOfRamps(const std::vector<uint16_t> ramp[3], std::vector<float> tables[3]) {
  std::vector<uint16_t> identity[3];
  identityRamps(ramp[0].size(), identity);
  bool isIdentity = true;
  // One unit of slack lets ramps pass that another program rounded differently. A single entry
  // further off in one channel makes all three channels explicit tables.
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < ramp[c].size(); ++i)
      isIdentity = isIdentity && std::abs(int(ramp[c][i]) - int(identity[c][i])) <= 1;
  for (int c = 0; c < 3; ++c) {
    tables[c].clear();
    if (!isIdentity)
      for (uint16_t v : ramp[c]) tables[c].push_back(float(v / 65535.0));
  }
}

// The pointer lasts until saveRamps adds another CRTC, which may move the vector's contents.
SavedRamps *savedRamps(xcb_randr_crtc_t crtc) {
  for (SavedRamps &s : xstate().saved)
    if (s.crtc == crtc) return &s;
  return nullptr;
}

// A CRTC's ramps the first time it is seen: kept to put back, and an unset one made the identity.
const SavedRamps *saveRamps(xcb_randr_crtc_t crtc) {
  // Later calls must not read the ramps again: by then they may hold what this process wrote, and
  // closing would put that back in place of the original.
  if (SavedRamps *s = savedRamps(crtc)) return s;
  SavedRamps s{crtc, {}, false};
  if (!readRamps(crtc, s.ramp)) return nullptr;
  s.unset = std::all_of(s.ramp, s.ramp + 3, [](const std::vector<uint16_t> &r) {
    return std::all_of(r.begin(), r.end(), [](uint16_t v) { return v == 0; });
  });
  // The copy kept stays all zero, so closing restores just what was found, while the screen
  // meanwhile shows the identity.
  if (s.unset) {
    std::vector<uint16_t> identity[3];
    identityRamps(s.ramp[0].size(), identity);
    writeRamps(crtc, identity);
  }
  xstate().saved.push_back(std::move(s));
  return &xstate().saved.back();
}

// ---- the set

struct Screen {
  // Entry i here and entry i of model are the same display, with the main one first.
  std::vector<XDisplay> x;
  std::vector<DesktopDisplay> model;
  // Taken from the main display; refresh moves it into the desktop only once the model has
  // accepted the set.
  int32_t originX = 0, originY = 0;
};

// The display of the whole root, for a server without RandR.
void wholeRoot(Screen *s, int bitsPerPixel, int bitsPerSample) {
  const Desktop *d = xstate().desktop;
  uint16_t w = d->screen->width_in_pixels, h = d->screen->height_in_pixels;
  // ID 1 and CRTC 0: the display has one fixed mode, and with no CRTC the gamma calls are refused
  // for it.
  s->x.push_back({1, 0, false, 0, 0, w, h});
  DesktopDisplay m{1, 0, 0, bitsPerPixel, bitsPerSample, {{w, h, 0, 1, true}}, 0, {}};
  s->model.push_back(std::move(m));
}

// Asks the server for its displays and builds both lists without touching those in use. The one
// lasting effect is in saveRamps, which records new CRTCs and may write the identity to them.
Screen readScreen() {
  Screen s;
  Desktop *d = xstate().desktop;
  int bitsPerPixel = bitsPerPixelOfDepth(d->rootDepth);
  const xcb_visualtype_t *visual = rootVisualType();
  int bitsPerSample = visual ? visual->bits_per_rgb_value : 8;
  // No RandR and a failed query end alike, with a null reply and the whole root as one display.
  auto res = d->hasRandR
                 ? reply(xcb_randr_get_screen_resources_current_reply(
                       connection(), xcb_randr_get_screen_resources_current(connection(), d->root),
                       nullptr))
                 : reply<xcb_randr_get_screen_resources_current_reply_t>(nullptr);
  if (!res) {
    wholeRoot(&s, bitsPerPixel, bitsPerSample);
  } else {
    std::vector<Target> targets =
        xstate().monitors ? monitorTargets(d->root) : crtcTargets(d->root, res.get());
    // The main display: the primary one, else the one at the root's origin, else the first.
    auto main =
        std::find_if(targets.begin(), targets.end(), [](const Target &t) { return t.primary; });
    if (main == targets.end())
      main = std::find_if(targets.begin(), targets.end(), [](const Target &t) {
        return t.x <= 0 && t.y <= 0 && t.x + t.width > 0 && t.y + t.height > 0;
      });
    // Brings the main display to the front and keeps the order of the rest: A, B, C with C as main
    // becomes C, A, B.
    if (main != targets.end()) std::rotate(targets.begin(), main, main + 1);
    if (!targets.empty()) s.originX = targets[0].x, s.originY = targets[0].y;
    for (const Target &t : targets) {
      xcb_randr_crtc_t crtc = xstate().monitors ? crtcOfOutput(t.output, res->config_timestamp)
                                                : xcb_randr_crtc_t(t.id);
      // The model puts the main display at 0,0. If that one starts at root x 1920, a display to
      // its left at root x 0 gets x -1920.
      DesktopDisplay m{t.id, t.x - s.originX, t.y - s.originY, bitsPerPixel, bitsPerSample, {}, 0,
                       {}};
      bool switchable = crtc && crtcModes(t, crtc, res.get(), &m);
      if (!switchable) {
        // Part of a CRTC's picture, or none's: its one mode is its size.
        m.modes.clear();
        m.modes.push_back({t.width, t.height, 0, 1, true});
        m.current = 0;
      }
      std::vector<uint16_t> now[3];
      // Saving comes before reading, so a CRTC with unset ramps has its identity written first and
      // is not reported to the model as all black.
      if (crtc && gammaSize(crtc) >= 2 && saveRamps(crtc) && readRamps(crtc, now))
        transferOfRamps(now, m.transfer);
      s.x.push_back({t.id, crtc, switchable, t.x, t.y, t.width, t.height});
      s.model.push_back(std::move(m));
    }
  }
  return s;
}

xcb_window_t makeShield(const XDisplay &x) {
  Desktop *d = xstate().desktop;
  xcb_window_t w = xcb_generate_id(connection());
  // Values go in the order of their mask bits: the background pixel, then override-redirect. The
  // latter keeps the window manager from placing, framing or delaying the shield.
  uint32_t values[] = {d->screen->black_pixel, 1};
  xcb_create_window(connection(), XCB_COPY_FROM_PARENT, w, d->root, x.x, x.y, x.width, x.height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  // Mapping has to come before grabFor, because X refuses a grab on a window that is not viewable.
  xcb_map_window(connection(), w);
  uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(connection(), w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  return w;
}

// Grabs the pointer and keyboard for the shield: events on the process's own windows still
// reach them, every other goes to the shield.
bool grabFor(xcb_window_t shield) {
  xcb_connection_t *c = connection();
  auto pointer = reply(xcb_grab_pointer_reply(
      c,
      xcb_grab_pointer(c, 1, shield,
                       XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                           XCB_EVENT_MASK_POINTER_MOTION,
                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                       XCB_CURRENT_TIME),
      nullptr));
  if (!pointer || pointer->status != XCB_GRAB_STATUS_SUCCESS) return false;
  auto keyboard = reply(xcb_grab_keyboard_reply(
      c,
      xcb_grab_keyboard(c, 1, shield, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      nullptr));
  if (!keyboard || keyboard->status != XCB_GRAB_STATUS_SUCCESS) {
    // Both grabs or neither: a pointer left grabbed would lock out other clients although the
    // capture is reported as failed.
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    return false;
  }
  xstate().grabbedOn = shield;
  return true;
}

// After a shield went: the grab moves to another (a grab ends with its window), or ends.
void regrab() {
  XState &s = xstate();
  // Stops at the first shield that already holds the grab or can take it; one that cannot is
  // passed over for the next. The ungrabs below run only when no shield is left or none could
  // grab.
  for (const XDisplay &x : s.displays)
    if (x.shield && (x.shield == s.grabbedOn || grabFor(x.shield))) return;
  xcb_ungrab_pointer(connection(), XCB_CURRENT_TIME);
  xcb_ungrab_keyboard(connection(), XCB_CURRENT_TIME);
  s.grabbedOn = 0;
}

// Reads the screen again and makes it the model's set; shields follow their displays.
bool refresh() {
  XState &s = xstate();
  // Nothing in use is replaced until the model has taken the new set, so a refusal leaves the old
  // displays, shields and origin in place.
  Screen screen = readScreen();
  xcb_query_pointer_cookie_t pointerCookie = xcb_query_pointer(connection(), s.desktop->root);
  auto pointer = reply(xcb_query_pointer_reply(connection(), pointerCookie, nullptr));
  // The new origin applies here, not the old: a pointer at root x 2000 with the main display at
  // 1920 is at global x 80.
  CGPoint cursor = pointer ? CGPointMake(CGFloat(pointer->root_x - screen.originX),
                                         CGFloat(pointer->root_y - screen.originY))
                           : CGPointZero;
  if (!UseDesktopDisplays(screen.model, cursor)) return false;
  for (XDisplay &old : s.displays) {
    if (!old.shield) continue;
    auto kept = std::find_if(screen.x.begin(), screen.x.end(),
                             [&](const XDisplay &x) { return x.id == old.id; });
    if (kept == screen.x.end()) {
      // Its display is gone. If this shield held the grab, the grab ended with it, and regrab at
      // the end finds another.
      xcb_destroy_window(connection(), old.shield);
      continue;
    }
    // The new entry starts with no shield, so without this the window would stay on screen with
    // nothing left to destroy it.
    kept->shield = old.shield;
    // ConfigureWindow takes 32-bit values, so a negative position is sign-extended through int32_t
    // before the cast.
    uint32_t geometry[] = {uint32_t(int32_t(kept->x)), uint32_t(int32_t(kept->y)), kept->width,
                           kept->height};
    xcb_configure_window(connection(), kept->shield,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
  }
  s.displays = std::move(screen.x);
  s.desktop->originX = screen.originX;
  s.desktop->originY = screen.originY;
  // Runs after the new list is in place, since regrab looks for shields there.
  if (s.grabbedOn) regrab();
  return true;
}

// ---- the snapshot

struct PixelFormat {
  // Both in bits. Each row of an image is padded to a multiple of scanlinePad.
  int bitsPerPixel, scanlinePad;
  bool msbFirst;
  // Red, green and blue bits within a pixel value, all 0 when the root's visual was not found;
  // component then gives 0.
  uint32_t masks[3];
};

// The test is needed because counting the trailing zeros of 0 is undefined.
int maskShift(uint32_t mask) { return mask ? __builtin_ctz(mask) : 0; }
int maskBits(uint32_t mask) { return __builtin_popcount(mask); }

// Scales one channel to 8 bits. Wider channels keep their top 8 bits; narrower ones are stretched
// with rounding so that full stays full: 31 of 31 gives 255 and 16 of 31 gives 132.
uint8_t component(uint32_t pixel, uint32_t mask) {
  int bits = maskBits(mask);
  if (!bits) return 0;
  uint32_t v = (pixel & mask) >> maskShift(mask);
  if (bits >= 8) return uint8_t(v >> (bits - 8));
  uint32_t max = (1u << bits) - 1;
  return uint8_t((v * 255 + max / 2) / max);
}

// Turns server rows into cairo's ARGB32, a native 32-bit value with alpha on top, set opaque here.
// The bytes 00 F8 of a 16-bit little-endian pixel read as F800, which under a red mask of F800
// becomes FFFF0000.
void convertRows(const PixelFormat &f, const uint8_t *data, size_t bytesPerLine, int width,
                 int rows, uint8_t *out, size_t outStride) {
  int bytes = f.bitsPerPixel / 8;
  for (int y = 0; y < rows; ++y) {
    const uint8_t *in = data + size_t(y) * bytesPerLine;
    auto *row = reinterpret_cast<uint32_t *>(out + size_t(y) * outStride);
    for (int x = 0; x < width; ++x, in += bytes) {
      uint32_t p = 0;
      for (int b = 0; b < bytes; ++b)
        p |= uint32_t(in[b]) << (f.msbFirst ? 8 * (bytes - 1 - b) : 8 * b);
      row[x] = 0xFF000000u | uint32_t(component(p, f.masks[0])) << 16 |
               uint32_t(component(p, f.masks[1])) << 8 | component(p, f.masks[2]);
    }
  }
}

}  // namespace

// ---- what the model asks

CGError DesktopSwitchMode(CGDirectDisplayID id, int modeNumber) {
  XDisplay *x = xdisplay(id);
  if (!x) return RefuseWith<CGError>(kCGErrorInvalidConnection, kLayer, "no such display");
  if (!x->switchable) return kCGErrorSuccess;  // its one mode, the current
  xcb_connection_t *c = connection();
  Desktop *d = xstate().desktop;
  // Read afresh because the request below carries the configuration's timestamps, and the server
  // turns down a change based on an outdated one.
  auto res = reply(xcb_randr_get_screen_resources_current_reply(
      c, xcb_randr_get_screen_resources_current(c, d->root), nullptr));
  auto crtc = res ? reply(xcb_randr_get_crtc_info_reply(
                        c, xcb_randr_get_crtc_info(c, x->crtc, res->config_timestamp), nullptr))
                  : reply<xcb_randr_get_crtc_info_reply_t>(nullptr);
  const xcb_randr_mode_info_t *mode =
      res ? modeInfo(res.get(), xcb_randr_mode_t(modeNumber)) : nullptr;
  if (!crtc || !mode) return RefuseWith<CGError>(kCGErrorCannotComplete, kLayer, "CRTC or mode");
  bool turned = crtc->rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270);
  int width = turned ? mode->height : mode->width, height = turned ? mode->width : mode->height;
  // The screen must hold every CRTC: grown before the switch, shrunk after it.
  int needW = crtc->x + width, needH = crtc->y + height;
  // The screen must reach the right and bottom edge of every other CRTC. Displays on the same CRTC
  // are left out, as their old size is about to change.
  for (const XDisplay &other : xstate().displays)
    if (other.crtc && other.crtc != x->crtc)
      needW = std::max(needW, other.x + other.width),
      needH = std::max(needH, other.y + other.height);
  // The root's size now; the one in the screen structure dates from the connection's start.
  auto geometry = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, d->root), nullptr));
  auto range = reply(xcb_randr_get_screen_size_range_reply(
      c, xcb_randr_get_screen_size_range(c, d->root), nullptr));
  if (!geometry || !range || needW > range->max_width || needH > range->max_height)
    return RefuseWith<CGError>(kCGErrorCannotComplete, kLayer, "mode beyond the screen");
  auto resize = [&](int w, int h) {
    // Keeps the pixel density the server first reported: at 508 mm for 1920 pixels, a width of
    // 2560 is announced as 677 mm.
    double mmPerPixelW = double(d->screen->width_in_millimeters) / d->screen->width_in_pixels;
    double mmPerPixelH = double(d->screen->height_in_millimeters) / d->screen->height_in_pixels;
    return checked(xcb_randr_set_screen_size_checked(c, d->root, uint16_t(w), uint16_t(h),
                                                     uint32_t(std::lround(w * mmPerPixelW)),
                                                     uint32_t(std::lround(h * mmPerPixelH))));
  };
  int screenW = geometry->width, screenH = geometry->height;
  // Grows without shrinking either side yet, as the old mode still shows. From 1920x1080 to
  // 2560x720 the screen goes to 2560x1080 first and to 2560x720 after the switch.
  if ((needW > screenW || needH > screenH) &&
      !resize(std::max(needW, screenW), std::max(needH, screenH)))
    return RefuseWith<CGError>(kCGErrorCannotComplete, kLayer, "screen size");
  // Position, rotation and outputs are passed back as they were, so only the mode changes.
  auto set = reply(xcb_randr_set_crtc_config_reply(
      c,
      xcb_randr_set_crtc_config(c, x->crtc, crtc->timestamp, res->config_timestamp, crtc->x,
                                crtc->y, mode->id, crtc->rotation, crtc->num_outputs,
                                xcb_randr_get_crtc_info_outputs(crtc.get())),
      nullptr));
  if (!set || set->status != XCB_RANDR_SET_CONFIG_SUCCESS)
    return RefuseWith<CGError>(kCGErrorCannotComplete, kLayer, "CRTC configuration");
  // The result is not checked: the mode is already switched, and a screen larger than needed still
  // holds every CRTC.
  if (needW < screenW || needH < screenH) resize(needW, needH);
  // Keeps the list right for the next switch or shield until the RandR event leads to a full
  // refresh.
  x->width = uint16_t(width), x->height = uint16_t(height);
  sync();
  return kCGErrorSuccess;
}

CGError DesktopSetTransfer(CGDirectDisplayID id, const std::vector<float> tables[3]) {
  XDisplay *x = xdisplay(id);
  if (!x) return RefuseWith<CGError>(kCGErrorInvalidConnection, kLayer, "no such display");
  uint16_t size = x->crtc ? gammaSize(x->crtc) : 0;
  if (size < 2) return RefuseWith<CGError>(kCGErrorCannotComplete, kLayer, "no gamma ramps");
  std::vector<uint16_t> ramp[3];
  // Samples each table at the hardware's entry positions, so the two lengths need not agree. The
  // clamp keeps values outside 0..1 from wrapping in 16 bits; 0.5 becomes 32768.
  for (int c = 0; c < 3; ++c) {
    ramp[c].resize(size);
    for (uint16_t i = 0; i < size; ++i) {
      double v = std::clamp(sampleAt(tables[c], double(i) / double(size - 1)), 0.0, 1.0);
      ramp[c][i] = uint16_t(std::lround(v * 65535));
    }
  }
  if (!writeRamps(x->crtc, ramp))
    return RefuseWith<CGError>(kCGErrorCannotComplete, kLayer, "gamma ramps refused");
  return kCGErrorSuccess;
}

bool DesktopReadTransfer(CGDirectDisplayID id, std::vector<float> tables[3]) {
  XDisplay *x = xdisplay(id);
  std::vector<uint16_t> ramp[3];
  // On failure the caller's tables are left as they were.
  if (!x || !x->crtc || !readRamps(x->crtc, ramp)) return false;
  // Unlike transferOfRamps this gives full tables for the identity too, never empty ones.
  for (int c = 0; c < 3; ++c) {
    tables[c].clear();
    for (uint16_t v : ramp[c]) tables[c].push_back(float(v / 65535.0));
  }
  return true;
}

void DesktopRestoreTransfers() {
  if (!xstate().desktop) return;
  for (const XDisplay &x : xstate().displays) {
    const SavedRamps *s = x.crtc ? savedRamps(x.crtc) : nullptr;
    if (!s) continue;
    // Unset ramps were all zero, and writing those back would turn the picture black while the
    // desktop is still in use, so the identity stands in for them.
    if (!s->unset) {
      writeRamps(x.crtc, s->ramp);
      continue;
    }
    std::vector<uint16_t> identity[3];
    identityRamps(s->ramp[0].size(), identity);
    writeRamps(x.crtc, identity);
  }
}

CGError DesktopSetCaptured(CGDirectDisplayID id, bool captured) {
  XDisplay *x = xdisplay(id);
  if (!x) return RefuseWith<CGError>(kCGErrorInvalidConnection, kLayer, "no such display");
  // Capturing a captured display, or releasing a free one, changes nothing and succeeds.
  if (captured && !x->shield) {
    x->shield = makeShield(*x);
    // Only the first captured display needs to take the grab; later ones add a shield under the
    // grab already held. If it is refused, the shield is removed again, so a failed capture leaves
    // no black window.
    if (!xstate().grabbedOn && !grabFor(x->shield)) {
      xcb_destroy_window(connection(), x->shield);
      x->shield = 0;
      sync();
      return RefuseWith<CGError>(kCGErrorCannotComplete, kLayer, "grabbed by another client");
    }
  } else if (!captured && x->shield) {
    xcb_destroy_window(connection(), x->shield);
    x->shield = 0;
    // The shield is cleared before this, so regrab cannot choose the window just destroyed.
    regrab();
  }
  sync();
  return kCGErrorSuccess;
}

void DesktopSetCursorVisible(bool visible) {
  XState &s = xstate();
  // Returning when nothing changes keeps hides and shows paired: XFixes refuses a show from a
  // client that has no hide in force.
  if (!s.desktop || !s.desktop->hasXFixes || s.cursorHidden == !visible) return;
  if (visible)
    xcb_xfixes_show_cursor(connection(), s.desktop->root);
  else
    xcb_xfixes_hide_cursor(connection(), s.desktop->root);
  s.cursorHidden = !visible;
  sync();
}

CGError DesktopWarpPointer(CGPoint global) {
  Desktop *d = xstate().desktop;
  if (!d) return RefuseWith<CGError>(kCGErrorInvalidConnection, kLayer, "not connected");
  // With no source window the move is unconditional, and the target is relative to the root:
  // global x 80 with the origin at 1920 goes to root x 2000.
  xcb_warp_pointer(connection(), XCB_NONE, d->root, 0, 0, 0, 0,
                   int16_t(std::lround(global.x) + d->originX),
                   int16_t(std::lround(global.y) + d->originY));
  sync();
  return kCGErrorSuccess;
}

// Copies a rectangle in global coordinates into a new surface that the caller gets by release.
// Null for an empty size, when not connected or when any part cannot be read; a partial picture is
// not returned.
cairo_surface_t *DesktopSnapshot(int left, int top, int width, int height) {
  Desktop *d = xstate().desktop;
  if (!d || width <= 0 || height <= 0) return nullptr;
  SurfaceHolder out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(out.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  xcb_connection_t *c = connection();
  const xcb_setup_t *setup = xcb_get_setup(c);
  const xcb_visualtype_t *visual = rootVisualType();
  // The pad of 32 is a default, replaced below by the one the server lists for the root's depth.
  PixelFormat f{bitsPerPixelOfDepth(d->rootDepth),
                32,
                setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST,
                {visual ? visual->red_mask : 0, visual ? visual->green_mask : 0,
                 visual ? visual->blue_mask : 0}};
  for (auto fmt = xcb_setup_pixmap_formats_iterator(setup); fmt.rem; xcb_format_next(&fmt))
    if (fmt.data->depth == d->rootDepth) f.scanlinePad = fmt.data->scanline_pad;
  // convertRows steps in whole bytes and reads at most four per pixel, so other layouts are
  // refused.
  if (f.bitsPerPixel != 16 && f.bitsPerPixel != 24 && f.bitsPerPixel != 32)
    return RefuseWith<cairo_surface_t *>(nullptr, kLayer, "root pixel format");
  // What lies off the root stays black.
  auto geometry = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, d->root), nullptr));
  if (!geometry) return nullptr;
  // Clips to the root, since GetImage fails for an area reaching outside it. With origin 0, left
  // -100 and width 300, columns 0 to 200 are read and land 100 pixels into the surface.
  int x0 = std::max(0, left + d->originX), y0 = std::max(0, top + d->originY);
  int x1 = std::min(int(geometry->width), left + d->originX + width);
  int y1 = std::min(int(geometry->height), top + d->originY + height);
  uint8_t *pixels = cairo_image_surface_get_data(out.get());
  size_t stride = size_t(cairo_image_surface_get_stride(out.get()));
  std::fill(pixels, pixels + stride * size_t(height), 0);
  // Opaque black, not the transparent zeros of the fill above. Rows are filled one at a time
  // because the stride may exceed the width.
  for (int y = 0; y < height; ++y)
    std::fill_n(reinterpret_cast<uint32_t *>(pixels + size_t(y) * stride), width, 0xFF000000u);
  if (x1 > x0 && y1 > y0) {
    int w = x1 - x0;
    // Rounds a row up to the server's padding: 101 pixels of 24 bits are 303 bytes, and padded to
    // 32 bits 304.
    size_t bytesPerLine = size_t((w * f.bitsPerPixel + f.scanlinePad - 1) / f.scanlinePad) *
                          size_t(f.scanlinePad / 8);
    // A row of 1920 pixels at 32 bits is 7680 bytes, so a strip has 1092 rows and a height of 2160
    // takes two. The lower bound of 1 keeps the loop advancing.
    int stripRows = int(std::max<size_t>(1, kSnapshotStripBytes / bytesPerLine));
    for (int y = y0; y < y1; y += stripRows) {
      int rows = std::min(stripRows, y1 - y);
      auto image = reply(
          xcb_get_image_reply(c,
                              xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, d->root, int16_t(x0),
                                            int16_t(y), uint16_t(w), uint16_t(rows), ~0u),
                              nullptr));
      // A reply shorter than the computed rows would make convertRows read past its end.
      if (!image || size_t(xcb_get_image_data_length(image.get())) < bytesPerLine * size_t(rows))
        return RefuseWith<cairo_surface_t *>(nullptr, kLayer, "screen image");
      uint8_t *at =
          pixels + size_t(y - (top + d->originY)) * stride + size_t(x0 - (left + d->originX)) * 4;
      convertRows(f, xcb_get_image_data(image.get()), bytesPerLine, w, rows, at, stride);
    }
  }
  // Cairo must be told that the pixels were written directly, or it may go on using what it had
  // cached.
  cairo_surface_mark_dirty(out.get());
  return out.release();
}

// ---- the connection

bool DesktopDisplaysConnected(Desktop *desktop) {
  // Tested before any state is touched, so a refusal leaves things as they were.
  if (DisplaysHaveGivenLayout()) return false;
  XState &s = xstate();
  s = XState{};
  s.desktop = desktop;
  xcb_connection_t *c = desktop->connection;
  if (desktop->hasRandR) {
    auto version =
        reply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    if (!version) {
      desktop->hasRandR = false;
    } else {
      s.monitors = version->major_version > 1 || version->minor_version >= 5;
      // Selected before the first read, so a change that happens during it still arrives as an
      // event and causes another refresh.
      xcb_randr_select_input(
          c, desktop->root,
          XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
              XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_RESOURCE_CHANGE);
    }
  }
  if (!refresh()) {
    // Forgets the desktop, so the calls above see themselves as not connected and do not use a
    // connection about to be given up.
    s = XState{};
    return RefuseWith(false, kLayer, "the desktop's displays");
  }
  // The cursor may have been hidden while headless; the X server learns of it only now.
  if (!CGCursorIsVisible()) DesktopSetCursorVisible(false);
  return true;
}

void DesktopDisplaysClosing(Desktop *desktop) {
  XState &s = xstate();
  // Ignores a desktop that this side does not hold, as after a refused connection.
  if (s.desktop != desktop) return;
  xcb_connection_t *c = desktop->connection;
  for (XDisplay &x : s.displays)
    if (x.shield) xcb_destroy_window(c, x.shield);
  if (s.grabbedOn) {
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
  }
  if (s.cursorHidden) xcb_xfixes_show_cursor(c, desktop->root);
  // Every CRTC's ramps exactly as they were found, unset ones included.
  for (const SavedRamps &saved : s.saved) writeRamps(saved.crtc, saved.ramp);
  // Makes sure that the ramps and cursor are back before the caller closes the connection.
  sync();
  // Cleared before the model goes headless, so display calls made from then on find no X server.
  s = XState{};
  UseHeadlessDisplays();
}

bool HandleDesktopDisplayEvent(const xcb_generic_event_t *event) {
  XState &s = xstate();
  if (!s.desktop || !s.desktop->hasRandR) return false;
  // The top bit marks events sent by another client and is masked off. Extension event numbers
  // start at a base given by the server: with a base of 89, event 90 is type 1.
  int type = (event->response_type & 0x7f) - s.desktop->randrEventBase;
  if (type != XCB_RANDR_SCREEN_CHANGE_NOTIFY && type != XCB_RANDR_NOTIFY) return false;
  // The event's details are not used: everything is read again, so several events for one change
  // end in the same state. The event counts as taken even if the model refuses the new set.
  refresh();
  return true;
}

}  // namespace qor
