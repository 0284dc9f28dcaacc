// Reading files from outside: every reader of a file that host code names (data providers,
// ColorSync profiles, and the image, PDF and PostScript readers) goes through here, so each one
// refuses the same things the same way. Internal to platform/.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corefoundation/CFBase.h"

namespace qor {

enum class FileRead {
  kRead,
  kMissing,     // nothing at the path, or it cannot be opened
  kNotRegular,  // a folder, a FIFO, a device, a socket
  kTooLarge,    // more than the reader's limit
  kFailed,      // a read error, or the file changed while it was read
};

// Reads the whole regular file at path, of at most limit bytes, into out (emptied unless kRead);
// every outcome but kRead is refused in `layer`. The file is opened without blocking and its type
// checked before anything is read: opening a FIFO for reading waits for a writer, and reading a
// device may never end, so only regular files are read.
FileRead ReadRegularFile(const char *path, size_t limit, std::vector<uint8_t> &out,
                         const char *layer);

// The file-system path of a URL that names a local file: scheme "file", and no host or
// "localhost" ("file:///tmp/a", "file://localhost/tmp/a"). false, refused in `layer`, for any
// other URL: a file URL naming another host ("file://otherhost/etc/passwd") is never read as the
// local file of that path.
bool LocalFilePathOfURL(CFURLRef url, std::string &path, const char *layer);

}  // namespace qor
