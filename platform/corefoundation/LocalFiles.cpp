/*
 * Reads whole regular files into memory under a size limit, and turns URLs of local files into
 * paths. The reader opens the path first and then checks type and size on the descriptor, so the
 * checks and the reads concern the same file even if the path is renamed meanwhile. The URL
 * function makes the URL absolute, then tests scheme and host, and only then takes the path. Both
 * clear their output first and report refusals under the caller's layer name.
 */
#include "corefoundation/LocalFiles.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "corefoundation/CFString.h"
#include "corefoundation/CFURL.h"
#include "corefoundation/Holders.h"

namespace qor {
namespace {

// Closes the descriptor on every return; a failed open leaves -1, which is passed over.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
};

FileRead Refused(FileRead result, const char *layer, const char *why, const char *path) {
  Refuse(layer, why, path);
  return result;
}

// Reads count bytes at most; the bytes read, or -1 for an error.
ssize_t ReadFully(int fd, uint8_t *into, size_t count) {
  // read may return fewer bytes than asked for, so it is repeated until count is reached or the
  // file ends. A result below count therefore means the end came early.
  size_t done = 0;
  while (done < count) {
    ssize_t got = read(fd, into + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += size_t(got);
  }
  return ssize_t(done);
}

bool EqualsIgnoringCase(CFStringRef text, const char *expected) {
  // Room for 15 bytes and the terminator, enough for "file" and "localhost"; a longer text does
  // not fit and counts as different.
  char buffer[16] = "";
  return text && CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8) &&
         strcasecmp(buffer, expected) == 0;
}

}  // namespace

FileRead ReadRegularFile(const char *path, size_t limit, std::vector<uint8_t> &out,
                         const char *layer) {
  out.clear();
  if (!path || !*path) return Refused(FileRead::kMissing, layer, "no file path", nullptr);
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait for one.
  FileDescriptor file{open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) return Refused(FileRead::kMissing, layer, "file not opened:", path);
  struct stat info;
  if (fstat(file.fd, &info) != 0) return Refused(FileRead::kFailed, layer, "file not read:", path);
  if (!S_ISREG(info.st_mode))
    return Refused(FileRead::kNotRegular, layer, "not a regular file:", path);
  // Checked before the buffer is allocated, so the limit also bounds the memory taken.
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > limit)
    return Refused(FileRead::kTooLarge, layer, "file larger than the limit:", path);
  // A regular file never blocks; reads go on as plain ones.
  int flags = fcntl(file.fd, F_GETFL);
  if (flags < 0 || fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return Refused(FileRead::kFailed, layer, "file not read:", path);
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  // Probes for growth: if fstat gave 10 bytes, the first read must return 10 and this one 0.
  uint8_t beyond;
  // A file that shrank or grew since fstat is refused: what was read is no one state of it.
  if (ReadFully(file.fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
      ReadFully(file.fd, &beyond, 1) != 0)
    return Refused(FileRead::kFailed, layer, "file changed or failed while read:", path);
  out = std::move(bytes);
  return FileRead::kRead;
}

bool LocalFilePathOfURL(CFURLRef url, std::string &path, const char *layer) {
  path.clear();
  // Made absolute first, so a relative URL is judged by the scheme and host of its base.
  CFHolder absolute(CFURLCopyAbsoluteURL(url));
  CFHolder scheme(absolute ? CFURLCopyScheme(absolute.get()) : 0);
  if (!EqualsIgnoringCase(scheme.get(), "file")) return RefuseWith(false, layer, "not a file URL");
  CFHolder host(CFURLCopyHostName(absolute.get()));
  if (host && !EqualsIgnoringCase(host.get(), "localhost"))
    return RefuseWith(false, layer, "file URL of another host");
  UInt8 buffer[PATH_MAX];
  if (!CFURLGetFileSystemRepresentation(absolute.get(), true, buffer, sizeof buffer))
    return RefuseWith(false, layer, "no file-system path");
  path = reinterpret_cast<const char *>(buffer);
  return true;
}

}  // namespace qor
