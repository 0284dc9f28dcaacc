// The platform's data consumers, called directly: callbacks, and files that replace their target
// only once every byte is written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "corefoundation/CFURL.h"
#include "corefoundation/CFString.h"
#include "quartz/CGDataConsumer.h"

namespace {

CFURLRef URLForPath(const std::string &path) {
  return CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault,
                                                 reinterpret_cast<const UInt8 *>(path.data()),
                                                 static_cast<CFIndex>(path.size()), false);
}

class DataConsumerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live = QorCFLiveObjectCount();
    char pattern[] = "/tmp/qorconsumerXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::system(("rm -rf '" + folder + "'").c_str());
    EXPECT_EQ(QorCFLiveObjectCount(), live) << "a platform object leaked";
  }
  std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "absent";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Write(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // The names in the folder, to see that no temporary file is left behind.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    while (dirent *e = readdir(dir))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(dir);
    return names;
  }
  CGDataConsumerRef FileConsumer(const std::string &path) {
    CFURLRef url = URLForPath(path);
    CGDataConsumerRef consumer = CGDataConsumerCreateWithURL(url);
    CFRelease(url);
    return consumer;
  }

  CFIndex live = 0;
  std::string folder;
};

struct Sink {
  std::vector<std::string> chunks;
  size_t accept = SIZE_MAX;  // at most this many bytes of each chunk
  int released = 0;
};

size_t PutInto(void *info, const void *buffer, size_t count) {
  auto *sink = static_cast<Sink *>(info);
  sink->chunks.emplace_back(static_cast<const char *>(buffer), count);
  return std::min(count, sink->accept);
}
void ReleaseSink(void *info) { ++static_cast<Sink *>(info)->released; }

TEST_F(DataConsumerTest, EveryChunkReachesPutOnceAndReleaseComesWithTheLastReference) {
  Sink sink;
  CGDataConsumerCallbacks callbacks = {PutInto, ReleaseSink};
  CGDataConsumerRef consumer = CGDataConsumerCreate(&sink, &callbacks);
  ASSERT_NE(consumer, 0u);
  callbacks = {nullptr, nullptr};  // the record was copied
  EXPECT_EQ(QorDataConsumerPutBytes(consumer, "ab\0c", 4), 4u);
  EXPECT_EQ(QorDataConsumerPutBytes(consumer, "", 0), 0u);
  sink.accept = 1;
  EXPECT_EQ(QorDataConsumerPutBytes(consumer, "xyz", 3), 1u) << "the callback's count goes back";
  EXPECT_EQ(QorDataConsumerPutBytes(consumer, nullptr, 5), 0u);
  ASSERT_EQ(sink.chunks.size(), 3u);
  EXPECT_EQ(sink.chunks[0], std::string("ab\0c", 4));
  EXPECT_EQ(sink.chunks[1], "");
  EXPECT_EQ(sink.chunks[2], "xyz");

  EXPECT_EQ(CGDataConsumerRetain(consumer), consumer);
  CGDataConsumerRelease(consumer);
  EXPECT_EQ(sink.released, 0);
  CGDataConsumerRelease(consumer);
  EXPECT_EQ(sink.released, 1);
  EXPECT_EQ(QorDataConsumerPutBytes(consumer, "late", 4), 0u) << "a freed consumer takes nothing";
  EXPECT_EQ(sink.chunks.size(), 3u);
}

TEST_F(DataConsumerTest, NoCallbacksNoConsumerAndANullPutAcceptsNothing) {
  EXPECT_EQ(CGDataConsumerCreate(nullptr, nullptr), 0u);
  Sink sink;
  CGDataConsumerCallbacks releaseOnly = {nullptr, ReleaseSink};
  CGDataConsumerRef consumer = CGDataConsumerCreate(&sink, &releaseOnly);
  ASSERT_NE(consumer, 0u);
  EXPECT_EQ(QorDataConsumerPutBytes(consumer, "abc", 3), 0u);
  CGDataConsumerRelease(consumer);
  EXPECT_EQ(sink.released, 1);
}

TEST_F(DataConsumerTest, AFileReplacesItsTargetOnlyWhenTheConsumerIsFreed) {
  std::string path = folder + "/out.pdf";
  Write(path, "old contents");
  chmod(path.c_str(), 0640);
  CGDataConsumerRef consumer = FileConsumer(path);
  ASSERT_NE(consumer, 0u);
  EXPECT_EQ(QorDataConsumerPutBytes(consumer, "new ", 4), 4u);
  EXPECT_EQ(QorDataConsumerPutBytes(consumer, std::string("by\0tes", 6).data(), 6), 6u);
  EXPECT_EQ(Read(path), "old contents") << "readers see the old file while writing goes on";
  EXPECT_EQ(Names().size(), 2u);
  CGDataConsumerRelease(consumer);
  EXPECT_EQ(Read(path), std::string("new by\0tes", 10));
  EXPECT_EQ(Names(), std::vector<std::string>{"out.pdf"});
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the old file's permissions stay";

  std::string fresh = folder + "/fresh.pdf";
  consumer = FileConsumer(fresh);
  ASSERT_NE(consumer, 0u);
  EXPECT_EQ(Read(fresh), "absent");
  CGDataConsumerRelease(consumer);
  EXPECT_EQ(Read(fresh), "") << "a consumer given nothing leaves an empty file";
}

TEST_F(DataConsumerTest, AFailedWriteKeepsTheOldFileAndRemovesTheNewOne) {
  std::string path = folder + "/kept.pdf";
  Write(path, "the old file");
  CGDataConsumerRef consumer = FileConsumer(path);
  ASSERT_NE(consumer, 0u);
  // Files of this process may grow to 100 bytes: the write past them fails (EFBIG).
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 100;
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string chunk(80, 'x');
  size_t first = QorDataConsumerPutBytes(consumer, chunk.data(), chunk.size());
  size_t second = QorDataConsumerPutBytes(consumer, chunk.data(), chunk.size());
  size_t third = QorDataConsumerPutBytes(consumer, chunk.data(), chunk.size());
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(first, 80u);
  EXPECT_EQ(second, 20u) << "the producer learns how much was written";
  EXPECT_EQ(third, 0u) << "nothing more after a failure";
  EXPECT_EQ(Names(), std::vector<std::string>{"kept.pdf"}) << "the new file is gone at once";
  CGDataConsumerRelease(consumer);
  EXPECT_EQ(Read(path), "the old file");
  EXPECT_EQ(Names(), std::vector<std::string>{"kept.pdf"});
}

TEST_F(DataConsumerTest, URLsThatNameNoWritableFileGiveNone) {
  EXPECT_EQ(CGDataConsumerCreateWithURL(0), 0u);
  CFURLRef web = CFURLCreateWithString(kCFAllocatorDefault, CFSTR("http://example.com/a"), 0);
  EXPECT_EQ(CGDataConsumerCreateWithURL(web), 0u);
  CFRelease(web);
  EXPECT_EQ(FileConsumer(folder + "/no/such/folder/a.pdf"), 0u);
  EXPECT_EQ(FileConsumer(folder), 0u) << "a folder is not replaced";
  EXPECT_TRUE(Names().empty());
}

}  // namespace
