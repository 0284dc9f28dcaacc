// Data consumers: callbacks of the caller's, or a file written beside its target and renamed
// over it at the end, so that a reader never sees half a file.
#include "quartz/CGDataConsumer.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "corefoundation/CFString.h"
#include "corefoundation/CFURL.h"
#include "corefoundation/Holders.h"

namespace qor {
namespace {

// Gives producers one put() over two kinds of sink: callbacks of the caller's, or a temporary file
// opened beside the target. Both creators build a DataConsumer and place it in the reference table
// with Issue; the C functions then reach it through ConsumerFor. Bytes pass from
// QorDataConsumerPutBytes to put(), and the outcome of a file is settled in the destructor, which
// either renames it into place or removes it. The fd and issued fields carry that decision: fd is
// -1 once there is no open file left to settle.
constexpr const char *kLayer = "quartz data consumer";

// A callback consumer leaves fd at -1 and a file consumer leaves callbacks null, so each method
// tells the two kinds apart by those fields alone.
struct DataConsumer : RefObject {
  static constexpr CFTypeID kType = kTypeDataConsumer;
  DataConsumer() : RefObject(kType) {}
  ~DataConsumer() override {
    // finishFile sets fd to -1, so the test on the next line cannot act on the same file a second
    // time. After a failed write fd is already -1 and neither runs.
    if (fd >= 0 && issued) finishFile();
    if (fd >= 0 && !issued) abandonFile("not issued");
    if (callbacks.releaseConsumer) callbacks.releaseConsumer(info);
  }
  const char *typeName() const override { return "CGDataConsumer"; }
  std::string describe() const override { return fd >= 0 || !target.empty() ? target : "callbacks"; }

  // Returns how many bytes were taken. A callback's own count is passed on as it is; a consumer
  // with neither callback nor open file takes 0.
  size_t put(const uint8_t *bytes, size_t count) {
    if (callbacks.putBytes) return callbacks.putBytes(info, bytes, count);
    if (fd < 0) return 0;
    size_t written = 0;
    // write may take only part of what it is given, so the loop goes on from where it stopped: 100
    // bytes of which 60 are taken leave a second call for 40.
    while (written < count) {
      ssize_t n = ::write(fd, bytes + written, count - written);
      if (n > 0) {
        written += size_t(n);
      } else if (n < 0 && errno == EINTR) {
        // A signal came before anything was written; the same bytes are tried again.
        continue;
      } else {
        // Removes the temporary file and sets fd to -1, so later calls return 0 and the destructor
        // leaves the target alone. The count returned still includes the bytes written before the
        // failure.
        abandonFile("write failed");
        break;
      }
    }
    return written;
  }

  // Puts the finished file in the target's place, keeping the old file's permissions (or the
  // ones a new file gets under the umask).
  void finishFile() {
    struct stat old;
    mode_t mode;
    if (::stat(target.c_str(), &old) == 0) {
      // Only the permission bits and the set-id and sticky bits are kept; the file type bits are
      // masked off.
      mode = old.st_mode & 07777;
    } else {
      // The umask can be read only by setting it, hence the second call that puts it back. With a
      // umask of 022 a new file gets 0666 & ~022 = 0644.
      mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    // mkostemp creates the file readable and writable by its owner alone, so the mode has to be
    // set before the rename shows it to others.
    bool ok = ::fchmod(fd, mode) == 0;
    // The call stands to the left of && here and on the next line, so the sync and the close are
    // done even when an earlier step failed. Syncing before the rename keeps the target from
    // naming a file whose contents have not reached the disk.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    fd = -1;
    if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) {
      ::unlink(temporary.c_str());
      Refuse(kLayer, "file not put in place", target.c_str());
    }
  }

  // Needs an open fd. Called by put() on a failed write and by the destructor of a consumer that
  // never got a reference.
  void abandonFile(const char *why) {
    ::close(fd);
    fd = -1;
    ::unlink(temporary.c_str());
    Refuse(kLayer, why, target.c_str());
  }

  void *info = nullptr;
  CGDataConsumerCallbacks callbacks = {nullptr, nullptr};
  // A file consumer: the open temporary file beside target; -1 once it failed.
  int fd = -1;
  // Set by CGDataConsumerCreateWithURL after Issue succeeds; until then destruction removes the
  // file instead of renaming it.
  bool issued = false;
  std::string target, temporary;
};

// A null reference gives null without a message; a reference to something else, or a stale one, is
// reported as well.
DataConsumer *ConsumerFor(CGDataConsumerRef ref) {
  DataConsumer *consumer = LookupAs<DataConsumer>(ref);
  if (!consumer && ref) Refuse(kLayer, "not a data consumer");
  return consumer;
}

bool IsFileURL(CFURLRef url) {
  // A relative URL may have its scheme only in its base, so the scheme is taken from the absolute
  // form.
  CFHolder absolute(CFURLCopyAbsoluteURL(url));
  CFHolder scheme(absolute ? CFURLCopyScheme(absolute.get()) : 0);
  // Eight bytes hold "file" and its terminator; a scheme too long for them fails the conversion
  // and counts as no file URL.
  char text[8] = "";
  return scheme && CFStringGetCString(scheme.get(), text, sizeof text, kCFStringEncodingUTF8) &&
         strcasecmp(text, "file") == 0;
}

}  // namespace
}  // namespace qor

using qor::DataConsumer;

extern "C" {

CFTypeID CGDataConsumerGetTypeID(void) { return qor::kTypeDataConsumer; }

CGDataConsumerRef CGDataConsumerCreate(void *info, const CGDataConsumerCallbacks *callbacks) {
  if (!callbacks) return qor::RefuseWith<CGDataConsumerRef>(0, qor::kLayer, "no callbacks");
  auto made = std::make_unique<DataConsumer>();
  DataConsumer *consumer = made.get();
  CFTypeRef ref = qor::Issue(std::move(made));
  // The release callback is set only once the consumer exists: a consumer that could not be
  // made never calls it.
  if (!ref) return qor::RefuseWith<CGDataConsumerRef>(0, qor::kLayer, "reference table full");
  consumer->info = info;
  consumer->callbacks = *callbacks;
  return ref;
}

CGDataConsumerRef CGDataConsumerCreateWithURL(CFURLRef url) {
  if (CFGetTypeID(url) != CFURLGetTypeID())
    return qor::RefuseWith<CGDataConsumerRef>(0, qor::kLayer, "not a CFURL");
  if (!qor::IsFileURL(url))
    return qor::RefuseWith<CGDataConsumerRef>(0, qor::kLayer, "not a file URL");
  UInt8 path[PATH_MAX];
  // An empty path is refused here, so target below has at least one character.
  if (!CFURLGetFileSystemRepresentation(url, true, path, sizeof path) || path[0] == 0)
    return qor::RefuseWith<CGDataConsumerRef>(0, qor::kLayer, "no file-system path");
  // Trailing slashes are cut so that the last component is a name: "/tmp/a/" becomes "/tmp/a",
  // while "/" alone stays.
  std::string target(reinterpret_cast<const char *>(path));
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  struct stat existing;
  // A target that does not exist yet is accepted. A folder or a device is refused, since the final
  // rename is meant to replace a file.
  if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
    return qor::RefuseWith<CGDataConsumerRef>(0, qor::kLayer, "not a regular file", target.c_str());
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // The same folder means the same file system, which rename needs. "/tmp/out.pdf" gives
  // "/tmp/.out.pdf.XXXXXX", and a bare "out.pdf" gives ".out.pdf.XXXXXX" in the current folder.
  std::string temporary = (slash == std::string::npos ? "" : folder) + "." + name + ".XXXXXX";
  // Replaces the X's in the string itself, so temporary holds the real file name from here on.
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0)
    return qor::RefuseWith<CGDataConsumerRef>(0, qor::kLayer, "no file beside the target",
                                              target.c_str());
  auto made = std::make_unique<DataConsumer>();
  DataConsumer *consumer = made.get();
  // The three fields are set before Issue, because a consumer that Issue cannot place is destroyed
  // there and needs them to close and remove its file.
  consumer->fd = fd;
  consumer->target = target;
  consumer->temporary = temporary;
  CFTypeRef ref = qor::Issue(std::move(made));  // a consumer not issued removes its file
  if (!ref) return qor::RefuseWith<CGDataConsumerRef>(0, qor::kLayer, "reference table full");
  consumer->issued = true;
  return ref;
}

CGDataConsumerRef CGDataConsumerRetain(CGDataConsumerRef consumer) {
  return qor::ConsumerFor(consumer) ? CFRetain(consumer) : 0;
}

void CGDataConsumerRelease(CGDataConsumerRef consumer) {
  if (qor::ConsumerFor(consumer)) CFRelease(consumer);
}

size_t QorDataConsumerPutBytes(CGDataConsumerRef consumer, const void *buffer, size_t count) {
  DataConsumer *c = qor::ConsumerFor(consumer);
  // A null buffer is accepted with a count of 0 and goes on to put() like any other chunk.
  if (!c || (!buffer && count > 0)) return 0;
  return c->put(static_cast<const uint8_t *>(buffer), count);
}

}  // extern "C"
