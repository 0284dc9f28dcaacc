/*
 * Runs the FSRef, FSSpec and file URL calls against real files in a folder made for each test. A
 * ref holds a node number and can be made only for an item that exists. A spec holds a parent node
 * and a Mac Roman name, so it can describe an item before it is created. The tests go from path to
 * ref or spec and back, and compare the result with the path they started from.
 */
#include "carbon/Files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "corefoundation/CoreFoundation.h"

namespace {

// A fresh folder under the temporary directory, removed with everything in it afterwards.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qor_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    char resolved[4096];
    // The tests compare returned paths with strings built from folder_, so a symbolic link in the
    // temporary path has to be resolved first.
    ASSERT_NE(realpath(pattern, resolved), nullptr);
    folder_ = resolved;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  // Creates an empty file, or empties an existing one, and returns its absolute path. It uses
  // EXPECT because the ASSERT macros need a function that returns void.
  std::string touch(const std::string &name) {
    std::string path = folder_ + "/" + name;
    FILE *f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (f) std::fclose(f);
    return path;
  }
  // The pointer belongs to the string. For a temporary such as folder_ + "/missing" it lasts until
  // the end of the full expression, so use it within the call and don't store it.
  static const UInt8 *bytes(const std::string &s) {
    return reinterpret_cast<const UInt8 *>(s.c_str());
  }

  std::string folder_;
};

TEST_F(FilesTest, RefOfExistingItemRoundTripsToItsAbsolutePath) {
  std::string path = touch("a.txt");
  FSRef ref;
  // Starts as true so that the false expected below must have been written by the call.
  Boolean isDirectory = true;
  ASSERT_EQ(FSPathMakeRef(bytes(path), &ref, &isDirectory), noErr);
  EXPECT_NE(ref.node, 0u);
  EXPECT_FALSE(isDirectory);

  UInt8 back[4096];
  ASSERT_EQ(FSRefMakePath(&ref, back, sizeof back), noErr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(back)), path);

  // The same item reached by another spelling is the same node.
  FSRef again;
  ASSERT_EQ(FSPathMakeRef(bytes(folder_ + "/./a.txt"), &again, nullptr), noErr);
  EXPECT_EQ(again.node, ref.node);

  // A buffer one byte short of the terminator is refused rather than truncated.
  EXPECT_EQ(FSRefMakePath(&ref, back, UInt32(path.size())), paramErr);

  FSRef folderRef;
  ASSERT_EQ(FSPathMakeRef(bytes(folder_), &folderRef, &isDirectory), noErr);
  EXPECT_TRUE(isDirectory);
}

TEST_F(FilesTest, RefOfMissingItemFailsAndBogusRefsAreRefused) {
  FSRef ref;
  // A nonzero start value shows that a failed lookup clears the ref.
  ref.node = 77;
  EXPECT_EQ(FSPathMakeRef(bytes(folder_ + "/missing"), &ref, nullptr), fnfErr);
  EXPECT_EQ(ref.node, 0u);
  EXPECT_EQ(FSPathMakeRef(nullptr, &ref, nullptr), paramErr);

  UInt8 path[256];
  FSRef bogus{};
  EXPECT_EQ(FSRefMakePath(&bogus, path, sizeof path), paramErr);
  // Zero was the empty ref; this is a nonzero number that no call here has returned.
  bogus.node = 0xFFFFFF;
  EXPECT_EQ(FSRefMakePath(&bogus, path, sizeof path), paramErr);
  EXPECT_EQ(CFURLCreateFromFSRef(kCFAllocatorDefault, &bogus), 0u);

  // A reference whose item has been deleted no longer yields a path.
  std::string gone = touch("gone");
  ASSERT_EQ(FSPathMakeRef(bytes(gone), &ref, nullptr), noErr);
  unlink(gone.c_str());
  EXPECT_EQ(FSRefMakePath(&ref, path, sizeof path), fnfErr);
}

TEST_F(FilesTest, SpecOfFileNotYetCreatedBecomesRefOnceItExists) {
  std::string path = folder_ + "/later.txt";
  FSSpec spec;
  // Here fnfErr still means a filled spec: the parent folder exists and just the last name is
  // missing.
  ASSERT_EQ(FSMakeFSSpecFromPath(path.c_str(), &spec), fnfErr);
  // The name is a Pascal string: byte 0 holds the length, 9 for "later.txt", and the characters
  // start at byte 1.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(spec.name + 1), spec.name[0]), "later.txt");
  FSRef folderRef;
  ASSERT_EQ(FSPathMakeRef(bytes(folder_), &folderRef, nullptr), noErr);
  EXPECT_EQ(UInt32(spec.parID), folderRef.node);

  FSRef ref;
  // The spec is looked up again at each call, so the same unchanged spec fails before the file is
  // made and succeeds after.
  EXPECT_EQ(FSpMakeFSRef(&spec, &ref), fnfErr);
  touch("later.txt");
  ASSERT_EQ(FSpMakeFSRef(&spec, &ref), noErr);
  UInt8 back[4096];
  ASSERT_EQ(FSRefMakePath(&ref, back, sizeof back), noErr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(back)), path);
  EXPECT_EQ(FSMakeFSSpecFromPath(path.c_str(), &spec), noErr);
}

TEST_F(FilesTest, SpecNamesAreMacRomanAndBounded) {
  struct Case {
    std::string name;
    OSErr expected;
    std::string macName;  // expected Pascal bytes when filled
  };
  const Case cases[] = {
      {"caf\xC3\xA9", fnfErr, "caf\x8E"},   // precomposed é
      {"cafe\xCC\x81", fnfErr, "caf\x8E"},  // decomposed é is composed first
      {"a:b", fnfErr, "a/b"},               // POSIX ':' is HFS '/'
      {std::string(63, 'x'), fnfErr, std::string(63, 'x')},
      {std::string(64, 'x'), bdNamErr, ""},
      {"\xE4\xB8\xAD", bdNamErr, ""},  // no Mac Roman byte for this character
  };
  for (const Case &c : cases) {
    FSSpec spec;
    EXPECT_EQ(FSMakeFSSpecFromPath((folder_ + "/" + c.name).c_str(), &spec), c.expected) << c.name;
    // The name is checked just for fnfErr, the result here that comes with a filled spec.
    if (c.expected == fnfErr) {
      EXPECT_EQ(std::string(reinterpret_cast<char *>(spec.name + 1), spec.name[0]), c.macName);
    }
  }

  // The Mac Roman name maps back to the POSIX name when the item is made.
  FSSpec spec;
  ASSERT_EQ(FSMakeFSSpecFromPath((folder_ + "/caf\xC3\xA9:1").c_str(), &spec), fnfErr);
  touch("caf\xC3\xA9:1");
  FSRef ref;
  EXPECT_EQ(FSpMakeFSRef(&spec, &ref), noErr);

  EXPECT_EQ(FSMakeFSSpecFromPath((folder_ + "/no/such").c_str(), &spec), dirNFErr);
  std::string file = touch("plain");
  // A parent that exists but is a plain file gives the same error as a missing parent.
  EXPECT_EQ(FSMakeFSSpecFromPath((file + "/child").c_str(), &spec), dirNFErr);
  spec.parID = 0x7FFFFFF;
  EXPECT_EQ(FSpMakeFSRef(&spec, &ref), dirNFErr);
}

TEST_F(FilesTest, URLOfRefIsAFileURLAndDirectoryURLForFolders) {
  std::string path = touch("u.txt");
  FSRef fileRef, folderRef;
  ASSERT_EQ(FSPathMakeRef(bytes(path), &fileRef, nullptr), noErr);
  ASSERT_EQ(FSPathMakeRef(bytes(folder_), &folderRef, nullptr), noErr);

  // The caller owns both URLs under the Create rule and releases them at the end.
  CFURLRef fileURL = CFURLCreateFromFSRef(kCFAllocatorDefault, &fileRef);
  CFURLRef folderURL = CFURLCreateFromFSRef(kCFAllocatorDefault, &folderRef);
  ASSERT_NE(fileURL, 0u);
  ASSERT_NE(folderURL, 0u);
  UInt8 back[4096];
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(fileURL, true, back, sizeof back));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(back)), path);
  EXPECT_TRUE(CFURLHasDirectoryPath(folderURL));
  EXPECT_FALSE(CFURLHasDirectoryPath(fileURL));
  CFRelease(fileURL);
  CFRelease(folderURL);
}

}  // namespace
