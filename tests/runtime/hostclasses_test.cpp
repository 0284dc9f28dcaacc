// The host classes the runtime implements (MemoryBlock, FolderItem, BinaryStream, Picture,
// Graphics, Window) and the services over them, through the API and through the test module.
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "Fixture.h"
#include "Internal.h"
#include "carbon/Files.h"
#include "carbon/MacWindows.h"
#include "carbon/QuickDraw.h"
#include "corefoundation/CFBase.h"

namespace qortest {
namespace {

TEST_F(RuntimeTest, MemoryBlockValuesInBothByteOrders) {
  Object m = rt.newInstance("MemoryBlock", {16});
  EXPECT_EQ(rt.getProperty(m, "Size").asInteger(), 16);
  EXPECT_TRUE(rt.getProperty(m, "LittleEndian").asBoolean());
  // Little-endian order puts the low byte first, so bytes 0 to 3 become 04 03 02 01.
  rt.assign(m, "Long", {0}, 0x01020304);
  EXPECT_EQ(rt.call(m, "Byte", {0}).asInteger(), 4);
  // Changing the order leaves the stored bytes alone and alters how they are read from here on: 04
  // 03 02 01 now reads as 0x04030201.
  rt.setProperty(m, "LittleEndian", false);
  EXPECT_EQ(rt.call(m, "Long", {0}).asInteger(), 0x04030201);
  // -2 is FFFE in 16 bits, stored high byte first. Byte reads come back unsigned, 0 to 255, while
  // Short extends the sign.
  rt.assign(m, "Short", {4}, -2);
  EXPECT_EQ(rt.call(m, "Byte", {4}).asInteger(), 0xFF);
  EXPECT_EQ(rt.call(m, "Byte", {5}).asInteger(), 0xFE);
  EXPECT_EQ(rt.call(m, "Short", {4}).asInteger(), -2);
  rt.assign(m, "SingleValue", {8}, 1.0f);
  EXPECT_EQ(rt.call(m, "Byte", {8}).asInteger(), 0x3F);  // big-endian 1.0f is 3F 80 00 00
  EXPECT_EQ(rt.call(m, "SingleValue", {8}).asSingle(), 1.0f);
  // A double takes bytes 8 to 15, the last eight of the block, so this also shows that an access
  // ending exactly at the size is allowed.
  rt.assign(m, "DoubleValue", {8}, -0.5);
  EXPECT_EQ(rt.call(m, "DoubleValue", {8}).asDouble(), -0.5);
  // Byte 3 still holds the 01 of the Long written above, which is why the four-byte read below
  // ends in \x01.
  rt.assign(m, "StringValue", {0, 3}, "abcdef");  // at most 3 bytes written
  EXPECT_EQ(rt.call(m, "StringValue", {0, 4}).asString().str(), std::string("abc\x01", 4));
  // Big-endian -0.5 is BF E0 followed by six zero bytes, so bytes 10 to 15 were zero. The text
  // fills 10 and 11, and a read without a length stops at byte 12.
  rt.assign(m, "StringValue", {10}, "xy");
  EXPECT_EQ(rt.call(m, "StringValue", {10}).asString().str(), "xy");  // up to the zero byte
  // Three bytes at 13 fill the block through byte 15, leaving no zero byte to stop at. The same
  // text at 14 would need byte 16 and is refused.
  rt.assign(m, "StringValue", {13}, "end");
  EXPECT_EQ(rt.call(m, "StringValue", {13}).asString().str(), "end");  // up to the block's end
  EXPECT_CALL_ERROR(rt.assign(m, "StringValue", {14}, "end"), "out of bounds");
  // Shrinking keeps the leading bytes, here the "ab" of "abc".
  rt.setProperty(m, "Size", 2);
  EXPECT_EQ(rt.call(m, "StringValue", {0, 2}).asString().str(), "ab");
}

TEST_F(RuntimeTest, MemoryBlockRefusesAccessOutsideItsSize) {
  Object m = rt.newInstance("MemoryBlock", {4});
  // The whole value must fit, not just its first byte: a Long at 1 needs bytes 1 to 4 and the last
  // one is 3.
  EXPECT_CALL_ERROR(rt.call(m, "Long", {1}), "offset 1 out of bounds (size 4)");
  EXPECT_CALL_ERROR(rt.call(m, "Byte", {-1}), "out of bounds");
  // Neither the length asked for (5) nor the three bytes of the text fit in the two bytes left
  // after offset 2.
  EXPECT_CALL_ERROR(rt.assign(m, "StringValue", {2, 5}, "xyz"), "out of bounds");
  EXPECT_CALL_ERROR(rt.newInstance("MemoryBlock", {-1}), "invalid size");
  EXPECT_EQ(rt.call(m, "Long", {0}).asInteger(), 0);  // zero-filled, and usable after errors

  // Modules look services up by name and call them as plain C functions. A returned object comes
  // with a reference that the caller must give back, hence Object::adopt.
  auto newBlock = service<void *(*)(int32_t)>("newMemoryBlock");
  auto size = service<int32_t (*)(void *)>("REALMemoryBlockGetSize");
  auto view = service<void *(*)(void *)>("PtrToMemoryBlock");
  // The C service reports a bad size with a null pointer, where newInstance above raises an error.
  // Zero is a valid size.
  EXPECT_EQ(newBlock(-1), nullptr);
  Object empty = Object::adopt(newBlock(0));
  EXPECT_EQ(size(empty.raw()), 0);
  EXPECT_EQ(size(nullptr), -1);
  EXPECT_EQ(view(nullptr), nullptr);
  // The two are m and empty. The refused sizes and the view of a null pointer have left no block
  // behind.
  EXPECT_EQ(rt.liveCounts().memoryBlocks, 2);

  // The string_view carries its length, so the contents are copied by count and may include zero
  // bytes.
  Object copy = rt.newMemoryBlock(std::string_view("\x01\x02\x03", 3));
  EXPECT_EQ(qorrt::Runtime::memoryBlockSize(copy), 3);
  EXPECT_EQ(qorrt::Runtime::memoryBlockData(copy)[2], 3);
  // A nil object and an object of another class both give a null pointer, so callers can test the
  // result instead of the class.
  EXPECT_EQ(qorrt::Runtime::memoryBlockData(Object()), nullptr);
  EXPECT_EQ(qorrt::Runtime::memoryBlockData(make()), nullptr);
}

// A view made inside an owned block has the rest of the block as its size and holds the block;
// one of an address nobody knows has no size and no checks.
TEST_F(RuntimeTest, ViewsInsideAnOwnedBlockAreSizedAndHoldIt) {
  auto view = service<void *(*)(void *)>("PtrToMemoryBlock");
  Object block = rt.newInstance("MemoryBlock", {16});
  uint8_t *bytes = qorrt::Runtime::memoryBlockData(block);
  struct Case {
    // size is what the view should report. Offset 16 is the end of the block and still belongs to
    // it, with 0 bytes left; offset 17 belongs to no known block and gives -1.
    int32_t offset, size;
  } const cases[] = {{0, 16}, {10, 6}, {16, 0}, {17, -1}};
  for (const Case &c : cases) {
    // v is dropped at the end of each turn, so the block's count starts from 1 every time and
    // reads 2 only while a sized view holds it.
    Object v = Object::adopt(view(bytes + c.offset));
    EXPECT_EQ(rt.getProperty(v, "Size").asInteger(), c.size) << c.offset;
    EXPECT_EQ(block.refCount(), c.size < 0 ? 1 : 2) << c.offset;
  }
  Object inside = Object::adopt(view(bytes + 10));
  rt.assign(inside, "Byte", {2}, 7);
  EXPECT_EQ(rt.call(block, "Byte", {12}).asInteger(), 7);
  // Offsets are relative to the view: four bytes from 3 would end at 7, past its 6, although the
  // block underneath has room.
  EXPECT_CALL_ERROR(rt.call(inside, "Long", {3}), "offset 3 out of bounds (size 6)");
  // A resize would change the memory the view points into, so the owner's size is fixed while a
  // view lives. A view has no memory of its own to resize.
  EXPECT_CALL_ERROR(rt.setProperty(block, "Size", 4), "a view of its memory exists");
  EXPECT_CALL_ERROR(rt.setProperty(inside, "Size", 4), "only be set on an owned block");
  block = Object();  // the view keeps the block: its bytes stay readable
  EXPECT_EQ(rt.call(inside, "Byte", {2}).asInteger(), 7);
  // One is the view and the other the owned block, which now lives through the view's reference
  // alone.
  EXPECT_EQ(rt.liveCounts().memoryBlocks, 2);
}

TEST_F(RuntimeTest, StringsCarryTheirEncoding) {
  auto build = service<void *(*)(const char *, int32_t)>("REALBuildString");
  auto getEncoding = service<uint32_t (*)(void *)>("REALGetStringEncoding");
  auto setEncoding = service<void (*)(void *, uint32_t)>("REALSetStringEncoding");
  // The length is given, so the zero byte inside the text is kept as data. A new string has no
  // encoding until one is set.
  qorrt::String s = qorrt::String::adopt(build("ab\0c", 4));
  EXPECT_EQ(s.bytes(), std::string_view("ab\0c", 4));
  EXPECT_EQ(getEncoding(s.raw()), qorrt::kEncodingNone);
  setEncoding(s.raw(), qorrt::kEncodingUTF16);
  EXPECT_EQ(s.encoding(), qorrt::kEncodingUTF16);
  // The record: text pointer one byte before the zero-terminated text, then the byte length.
  auto *words = static_cast<uintptr_t *>(s.raw());
  // words[0] is 1 while s is the only holder. Modules read this record directly, so its layout
  // cannot change without breaking them.
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(reinterpret_cast<const char *>(words[1]) + 1, s.bytes().data());
  EXPECT_EQ(s.bytes().data()[4], '\0');
  EXPECT_EQ(words[3], 4u);
  EXPECT_EQ(build(nullptr, 3), nullptr);
  // Text passed in by the host is marked as UTF-8, unlike the string built by the service above. A
  // nil string makes the module's function answer 0xFFFF.
  EXPECT_EQ(rt.callGlobal("TestStringEncoding", {"text"}).asInteger(),
            int32_t(qorrt::kEncodingUTF8));
  EXPECT_EQ(rt.callGlobal("TestStringEncoding", {Value()}).asInteger(), 0xFFFF);
}

class FolderItemTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder. The base set-up runs first and the base tear-down last, so the runtime exists for as
    // long as the folder does.
    dir = std::filesystem::temp_directory_path() / ("qorrt-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    RuntimeTest::TearDown();
  }
  Object folder() { return rt.folderItem(dir.string()); }
  std::filesystem::path dir;
};

TEST_F(FolderItemTest, NavigatesAndReadsAndWritesBinaryFiles) {
  Object d = folder();
  EXPECT_TRUE(rt.getProperty(d, "Exists").asBoolean());
  EXPECT_TRUE(rt.getProperty(d, "Directory").asBoolean());
  // Child returns an item for a name that does not exist yet, which is how a new file is named
  // before it is created.
  Object f = rt.call(d, "Child", {"data.bin"}).asObject();
  EXPECT_FALSE(rt.getProperty(f, "Exists").asBoolean());
  EXPECT_EQ(rt.getProperty(f, "Name").asString().str(), "data.bin");
  EXPECT_EQ(rt.getProperty(f, "AbsolutePath").asString().str(), (dir / "data.bin").string());
  EXPECT_EQ(rt.getProperty(rt.getProperty(f, "Parent").asObject(), "AbsolutePath").asString().str(),
            dir.string());
  // A name that would lead out of the folder gives nil and raises no error.
  EXPECT_TRUE(rt.call(d, "Child", {"../x"}).isNil());

  Object out = rt.call(f, "CreateBinaryFile", {"bin"}).asObject();
  // The explicit count keeps the zero byte in the data, so 7 bytes are written and not 3.
  rt.call(out, "Write", {std::string("abc\0def", 7)});
  EXPECT_EQ(rt.getProperty(out, "Length").asInteger(), 7);
  // Close ends the stream but not its object: later calls still reach it and get an error.
  rt.call(out, "Close");
  EXPECT_CALL_ERROR(rt.call(out, "Write", {"x"}), "closed");

  // The false argument opens the file for reading only, which the refused Write further down
  // confirms.
  Object in = rt.call(f, "OpenAsBinaryFile", {false}).asObject();
  EXPECT_EQ(rt.call(in, "Read", {3}).asString().str(), "abc");
  EXPECT_EQ(rt.getProperty(in, "Position").asInteger(), 3);
  // Position counts from 0 and can be set: 4 steps over the zero byte at 3. The read then asks for
  // 10 bytes and gets the 3 that remain.
  rt.setProperty(in, "Position", 4);
  EXPECT_FALSE(rt.getProperty(in, "EOF").asBoolean());
  EXPECT_EQ(rt.call(in, "Read", {10}).asString().str(), "def");
  EXPECT_TRUE(rt.getProperty(in, "EOF").asBoolean());
  EXPECT_CALL_ERROR(rt.call(in, "Write", {"x"}), "read-only");
  in = Object();
  EXPECT_TRUE(rt.call(f, "Delete").asBoolean());
  EXPECT_FALSE(rt.getProperty(f, "Exists").asBoolean());
  // Opening a file that is missing is an ordinary outcome, answered with nil.
  EXPECT_TRUE(rt.call(f, "OpenAsBinaryFile", {false}).isNil());
}

TEST_F(FolderItemTest, FileReferencesForExistingAndNewItems) {
  Object d = folder();
  Object missing = rt.call(d, "Child", {"new file.pdf"}).asObject();
  // Through the module: with a name buffer it gets the parent's reference and the name.
  EXPECT_EQ(rt.call(d, "RefInfoQor").asString().str(), "ref");
  EXPECT_EQ(rt.call(missing, "RefInfoQor").asString().str(), "parent:new file.pdf");
  // The parent folder is missing as well, so there is nothing a reference could be made to and
  // both services answer false below.
  Object nowhere = rt.callGlobal("GetFolderItem", {"/no/such/folder/file"}).asObject();
  EXPECT_EQ(rt.call(nowhere, "RefInfoQor").asString().str(), "none");

  auto fsRef = service<uint8_t (*)(void *, FSRef *, HFSUniStr255 *)>("REALFSRefFromFolderItem");
  auto fsSpec = service<uint8_t (*)(FSSpec *, void *)>("REALFSSpecFromFolderItem");
  FSRef ref{}, parentRef{};
  // The name buffer may be null for an item that exists, since the reference then describes the
  // item itself. ASSERT, because the path is read from ref next.
  ASSERT_TRUE(fsRef(d.raw(), &ref, nullptr));
  UInt8 path[1024];
  ASSERT_EQ(FSRefMakePath(&ref, path, sizeof path), noErr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(path)), dir.string());
  HFSUniStr255 name{};
  ASSERT_TRUE(fsRef(missing.raw(), &parentRef, &name));
  // For a missing item the reference is that of its parent, the same node as the folder's own. The
  // name comes back separately, 12 characters for "new file.pdf".
  EXPECT_EQ(parentRef.node, ref.node);
  EXPECT_EQ(name.length, 12);
  FSSpec spec{};
  EXPECT_TRUE(fsSpec(&spec, missing.raw()));
  // The name in an FSSpec is a Pascal string, whose first byte is its length.
  EXPECT_EQ(spec.name[0], 12);
  EXPECT_FALSE(fsSpec(&spec, nowhere.raw()));
  EXPECT_FALSE(fsRef(nullptr, &ref, nullptr));
}

// The picture description as modules see it.
struct HostPictureDescription {
  // The runtime fills this struct through a pointer, so order and widths must match what it
  // writes: eight 32-bit fields, 32 bytes in all.
  int32_t type;
  uint32_t pictureData;
  int32_t width, height;
  int32_t reserved[4];
};

// Reads one pixel of a PNG file as 0xAARRGGBB.
uint32_t pngPixel(const std::string &path, int x, int y, int *width = nullptr) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // A file that cannot be read gives this marker and leaves width untouched, so a comparison fails
  // with a recognizable value.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return 0xDEADBEEF;
  // Asking for RGBA makes libpng convert whatever the file holds to four bytes a pixel, and the
  // stride of 0 below means rows without padding. x and y must lie inside the image, as the index
  // is not checked.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
  if (width) *width = int(image.width);
  // Pixel (3, 3) of a 4-wide image starts at byte (3 * 4 + 3) * 4 = 60. Its bytes are R, G, B, A,
  // so the return line moves alpha to the top.
  const uint8_t *p = &pixels[(size_t(y) * image.width + size_t(x)) * 4];
  return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

TEST_F(FolderItemTest, PicturesOfEveryKindDrawScaleMaskAndSave) {
  struct Case {
    int depth;
    // What the module reports for the picture. Depth 0 makes a recorded picture, which has no
    // offscreen world and a type different from the others.
    const char *description;
  } cases[] = {{32, "4 8x6 world"},
               {16, "4 8x6 world"},
               {8, "4 8x6 world"},
               {1, "4 8x6 world"},
               {0, "1 8x6 noworld"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.depth);
    Object pic = rt.newInstance("Picture", {8, 6, c.depth});
    EXPECT_EQ(rt.getProperty(pic, "Depth").asInteger(), c.depth);
    EXPECT_EQ(rt.callGlobal("TestPictureInfo", {pic}).asString().str(), c.description);
    Object g = rt.getProperty(pic, "Graphics").asObject();
    EXPECT_EQ(rt.call(g, "WidthPlusOneQor").asInteger(), 9);  // a graphics extension method
    rt.setProperty(g, "ForeColor", Value::color(0x000000));
    // Black covers columns 0 to 3, and the single pixel below marks the last column and row. Both
    // have to be found again at their doubled places.
    rt.call(g, "FillRect", {0, 0, 4, 6});
    rt.assign(g, "Pixel", {7, 5}, Value::color(0x000000));
    EXPECT_EQ(rt.call(g, "Pixel", {1, 1}).asColor(), 0x000000u);
    EXPECT_EQ(rt.call(g, "Pixel", {7, 5}).asColor(), 0x000000u);
    // Redrawn into 32 bits by the module through DrawPicture found by its exact text, scaled 2x.
    Object big = rt.callGlobal("TestRedraw32", {pic, 16, 12}).asObject();
    Object bg = rt.getProperty(big, "Graphics").asObject();
    EXPECT_EQ(rt.call(bg, "Pixel", {7, 11}).asColor(), 0x000000u);
    EXPECT_EQ(rt.call(bg, "Pixel", {15, 11}).asColor(), 0x000000u);
    // New 8- and 1-bit pictures are white, the others zero.
    EXPECT_EQ(rt.call(bg, "Pixel", {9, 0}).asColor(),
              c.depth == 8 || c.depth == 1 ? 0xFFFFFFu : 0u);
  }

  Object pic = rt.newInstance("Picture", {4, 4, 32});
  Object g = rt.getProperty(pic, "Graphics").asObject();
  rt.setProperty(g, "ForeColor", Value::color(0xFF0000));
  rt.call(g, "FillRect", {0, 0, 4, 4});
  // The first read of Mask creates it and later reads return the same object, so what is drawn on
  // it stays with the picture.
  Object mask = rt.getProperty(pic, "Mask").asObject();
  EXPECT_EQ(rt.getProperty(pic, "Mask").asObject(), mask);  // made once
  // Every Graphics of a picture shares its pen.
  EXPECT_EQ(rt.getProperty(rt.getProperty(pic, "Graphics").asObject(), "ForeColor").asColor(),
            0xFF0000u);
  Object mg = rt.getProperty(mask, "Graphics").asObject();
  // White in a mask hides the picture's pixel. The left half is not drawn on and leaves the
  // picture visible.
  rt.setProperty(mg, "ForeColor", Value::color(0xFFFFFF));
  rt.call(mg, "FillRect", {2, 0, 2, 4});  // right half transparent
  Object dest = rt.newInstance("Picture", {4, 4, 32});
  Object dg = rt.getProperty(dest, "Graphics").asObject();
  rt.setProperty(dg, "ForeColor", Value::color(0x0000FF));
  rt.call(dg, "FillRect", {0, 0, 4, 4});
  // Without a size the picture is drawn pixel for pixel. The red passes where the mask is
  // untouched, and the blue below stays where it is white.
  rt.call(dg, "DrawPicture", {pic, 0, 0});
  EXPECT_EQ(rt.call(dg, "Pixel", {0, 0}).asColor(), 0xFF0000u);
  EXPECT_EQ(rt.call(dg, "Pixel", {3, 0}).asColor(), 0x0000FFu);

  std::string file = (dir / "pic.png").string();
  Object item = rt.callGlobal("GetFolderItem", {file}).asObject();
  ASSERT_TRUE(rt.call(pic, "Save", {item}).asBoolean());
  int width = 0;
  // Saving turns the mask into alpha: FF in the visible half and 0 in the hidden one. Only the
  // alpha is compared there, as the colour under it cannot be seen.
  EXPECT_EQ(pngPixel(file, 0, 0, &width), 0xFFFF0000u);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(pngPixel(file, 3, 3) >> 24, 0u);  // masked out
  EXPECT_CALL_ERROR(rt.newInstance("Picture", {4, 4, 24}), "invalid size or depth");

  auto select = service<void (*)(void *)>("SelectGraphics");
  HostPictureDescription description{};
  auto lock = service<void (*)(void *, HostPictureDescription *)>("lockPictureDescription");
  // Locking fills in the description, whose pictureData is the picture's offscreen port. It is
  // compared below with the port that selecting the graphics makes current.
  lock(pic.raw(), &description);
  select(g.raw());
  CGrafPtr port = 0;
  GDHandle device = 0;
  GetGWorld(&port, &device);
  EXPECT_EQ(port, description.pictureData);  // the offscreen is current
  // The temporaries live until the call has returned, so the raw pointer is valid during it.
  // Selecting a recorded picture sets the current port to 0 and does not leave the previous one in
  // place.
  select(rt.getProperty(rt.newInstance("Picture", {2, 2, 0}), "Graphics").asObject().raw());
  GetGWorld(&port, &device);
  EXPECT_EQ(port, 0u);  // a recorded picture has no port
}

TEST_F(RuntimeTest, PicturesFromGWorldsOwnedOrBorrowed) {
  auto fromWorld = service<void *(*)(GWorldPtr, uint8_t)>("REALBuildPictureFromGWorld");
  // Taken before the offscreens are made and compared at the end, so one that outlives its owner
  // shows up in the count.
  long before = long(QorCFLiveObjectCount());
  // A QuickDraw Rect is top, left, bottom, right: these bounds are 5 wide and 3 high.
  Rect bounds{0, 0, 3, 5};
  GWorldPtr owned = 0, borrowed = 0;
  ASSERT_EQ(NewGWorld(&owned, 32, &bounds, 0, 0, 0), noErr);
  ASSERT_EQ(NewGWorld(&borrowed, 16, &bounds, 0, 0, 0), noErr);
  QorSetPixelARGB(owned, 1, 1, 0xFF00FF00);
  {
    // The second argument tells who disposes of the offscreen: 1 gives it to the picture, 0 leaves
    // it with the caller.
    Object a = Object::adopt(fromWorld(owned, 1));
    Object b = Object::adopt(fromWorld(borrowed, 0));
    EXPECT_EQ(rt.getProperty(a, "Width").asInteger(), 5);
    EXPECT_EQ(rt.getProperty(b, "Height").asInteger(), 3);
    EXPECT_EQ(rt.getProperty(b, "Depth").asInteger(), 16);
    // The pixel was set before the picture existed, so the picture uses the given offscreen
    // itself. Its colour comes back without the alpha byte.
    EXPECT_EQ(rt.call(rt.getProperty(a, "Graphics").asObject(), "Pixel", {1, 1}).asColor(),
              0x00FF00u);
    EXPECT_EQ(fromWorld(0, 1), nullptr);
  }
  // The owned offscreen went with its picture; the borrowed one is still the caller's.
  EXPECT_EQ(GetGWorldPixMap(owned), 0u);
  EXPECT_NE(GetGWorldPixMap(borrowed), 0u);
  // The borrowed offscreen has to be disposed of here, or the count on the next line would not
  // return to its start.
  DisposeGWorld(borrowed);
  EXPECT_EQ(long(QorCFLiveObjectCount()), before);

  auto maskOf = service<void *(*)(void *, uint8_t)>("REALGetPictureMask");
  auto newPicture = service<void *(*)(int32_t, int32_t, int32_t)>("newPicture");
  Object p = Object::adopt(newPicture(2, 2, 0));
  // With 0 the service just looks for a mask, and the picture has none yet. With 1 it makes one of
  // the picture's own size.
  EXPECT_EQ(maskOf(p.raw(), 0), nullptr);
  Object m = Object::adopt(maskOf(p.raw(), 1));
  EXPECT_EQ(rt.getProperty(m, "Width").asInteger(), 2);
  EXPECT_EQ(newPicture(0, 2, 32), nullptr);
}

// A scaled DrawPicture visits only the destination pixels inside the target, however large the
// rectangle it names, and gives each the pixel the whole rectangle would have given it: the
// target's window onto a draw made in full into a larger picture.
TEST_F(RuntimeTest, ScaledDrawPictureWorksOnlyInsideTheTarget) {
  // The margin is wide enough for each draw marked as fitting: the furthest one reaches from -9 to
  // 22, well within 40 pixels of the 10-pixel target on every side.
  constexpr int kSide = 10, kMargin = 40;
  Object src = rt.newInstance("Picture", {4, 4, 32});
  Object sg = rt.getProperty(src, "Graphics").asObject();
  // Multiplying by 1 to 16 gives each source pixel its own colour, so a pixel taken from the wrong
  // place shows up in the comparison.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      rt.assign(sg, "Pixel", {x, y}, Value::color(0x102030u * (4 * y + x + 1)));
  // Reads a kSide square row by row from (x0, y0), so that squares from pictures of different
  // sizes can be compared as they are.
  auto pixels = [&](const Object &g, int x0, int y0) {
    std::vector<uint32_t> out;
    for (int y = y0; y < y0 + kSide; ++y)
      for (int x = x0; x < x0 + kSide; ++x) out.push_back(rt.call(g, "Pixel", {x, y}).asColor());
    return out;
  };
  struct Case {
    int32_t x, y, dw, dh, sx, sy, sw, sh;
    // The count is the overlap of the named rectangle with the 10x10 target. For x -3, width 8 and
    // y 2, height 16 that is columns 0 to 4 and rows 2 to 9, 5 * 8 = 40. INT32_MIN plus INT32_MAX
    // ends at -1, left of the target, so nothing is visited. Destination pixels whose source lies
    // outside the picture are counted all the same.
    int64_t visited;
    bool fullDrawFits;  // the draw fits a target kMargin larger on every side
  } cases[] = {
      {0, 0, 100000, 100000, 0, 0, 4, 4, kSide * kSide, false},
      {5, 5, 1000, 1000, 0, 0, 4, 4, 25, false},
      {-3, 2, 8, 16, 0, 0, 4, 4, 5 * 8, true},
      {-7, -9, 30, 25, 1, 1, 3, 2, kSide * kSide, true},
      {3, 4, 5, 3, -2, 2, 6, 5, 15, true},  // source pixels outside the source draw nothing
      {kSide, 0, 4, 4, 0, 0, 4, 4, 0, true},
      {INT32_MIN, 0, INT32_MAX, 5, 0, 0, 4, 4, 0, false},
      {-5, 0, INT32_MAX, 3, 0, 0, 4, 4, kSide * 3, false},
  };
  // Depth 32 draws at once into pixels, while depth 0 records the draw. Both must visit the same
  // number of pixels.
  for (int depth : {32, 0}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << "depth " << depth << ", at " << c.x << ", " << c.y
                                      << " size " << c.dw << "x" << c.dh);
      Object target = rt.newInstance("Picture", {kSide, kSide, depth});
      Object g = rt.getProperty(target, "Graphics").asObject();
      // A blue ground gives the pixels the draw leaves alone a known colour, in this target and in
      // the larger one.
      rt.setProperty(g, "ForeColor", Value::color(0x0000FF));
      rt.call(g, "FillRect", {0, 0, kSide, kSide});
      // The counter runs on through the whole process, so the cost of one draw is a difference.
      int64_t before = qorrt::counters().picturePixelsVisited;
      rt.call(g, "DrawPicture", {src, c.x, c.y, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh});
      // The reading must come before the count is checked, since a recorded target does its work
      // then. The expected count is that of one draw, so the hundred reads may not replay it each
      // time.
      std::vector<uint32_t> drawn = pixels(g, 0, 0);  // a recorded target draws as it is read
      EXPECT_EQ(qorrt::counters().picturePixelsVisited - before, c.visited);
      if (c.fullDrawFits) {
        // The reference picture repeats the draw shifted by kMargin, where nothing is cut off. Its
        // square at (40, 40) is then what the target should show, whatever the target's depth.
        Object whole = rt.newInstance("Picture", {kSide + 2 * kMargin, kSide + 2 * kMargin, 32});
        Object wg = rt.getProperty(whole, "Graphics").asObject();
        rt.setProperty(wg, "ForeColor", Value::color(0x0000FF));
        rt.call(wg, "FillRect", {0, 0, kSide + 2 * kMargin, kSide + 2 * kMargin});
        rt.call(wg, "DrawPicture",
                {src, c.x + kMargin, c.y + kMargin, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh});
        EXPECT_EQ(drawn, pixels(wg, kMargin, kMargin));
      } else if (c.x == 0 && c.y == 0) {
        // At this scale one source pixel covers 25000 destination pixels, so the target lies
        // wholly within the first.
        EXPECT_EQ(drawn, std::vector<uint32_t>(kSide * kSide, 0x102030u));  // all source (0, 0)
      }
    }
  }
}

TEST_F(RuntimeTest, OneApplicationObject) {
  Object a = rt.callGlobal("App").asObject();
  EXPECT_EQ(a.cls()->name(), "Application");
  // A second call returns the same object, so state kept on it is shared by all who ask.
  EXPECT_EQ(rt.callGlobal("App").asObject(), a);
}

TEST_F(RuntimeTest, WindowsAreServerWindowsWithAHandle) {
  Object w = rt.newInstance("Window");
  // Handle is the window reference itself as an integer, which a module can cast back and hand to
  // the window functions.
  int32_t handle = rt.getProperty(w, "Handle").asInteger();
  EXPECT_TRUE(IsValidWindowPtr(WindowRef(handle)));
  EXPECT_EQ(rt.call(w, "HandleQor").asInteger(), handle);  // a window extension method
  rt.setProperty(w, "Title", "Main");
  EXPECT_EQ(rt.getProperty(w, "Title").asString().str(), "Main");
  Object o = make();
  EXPECT_EQ(rt.call(o, "PropInt", {w, "Handle"}).asInteger(), handle);
  // The module reads a property by name and type, and answers -999 when the type does not fit. A
  // real 0, as Count gives below, is therefore told apart from a failure.
  EXPECT_EQ(rt.call(o, "PropInt", {w, "Title"}).asInteger(), -999);  // not an Integer
  EXPECT_EQ(rt.call(o, "PropInt", {o, "Count"}).asInteger(), 0);
  Object g = rt.getProperty(rt.newInstance("Picture", {1, 1, 32}), "Graphics").asObject();
  // A method is looked up by the exact text of its declaration. The second lookup differs by one
  // missing blank after a comma and finds nothing.
  EXPECT_TRUE(rt.call(o, "HasMethod", {g, "DrawPicture(p as Picture, x as Integer, y as Integer)"})
                  .asBoolean());
  EXPECT_FALSE(rt.call(o, "HasMethod", {g, "DrawPicture(p as Picture,x as Integer, y as Integer)"})
                   .asBoolean());
  // Closing destroys the server's window while the object lives on, its Handle now 0. The old
  // value is kept in handle to show that it is no longer valid.
  rt.call(w, "Close");
  EXPECT_EQ(rt.getProperty(w, "Handle").asInteger(), 0);
  EXPECT_FALSE(IsValidWindowPtr(WindowRef(handle)));
}

}  // namespace
}  // namespace qortest

namespace qortest {
namespace {

// Recorded pictures keep what was drawn on them; where nothing was, what is below shows through.
TEST_F(RuntimeTest, RecordedPicturesReplayTheirDrawingOntoOthers) {
  Object inner = rt.newInstance("Picture", {2, 2, 0});
  Object ig = rt.getProperty(inner, "Graphics").asObject();
  rt.setProperty(ig, "ForeColor", Value::color(0x00FF00));
  // Just the left column of inner becomes green; its right column stays undrawn and therefore
  // see-through.
  rt.call(ig, "FillRect", {0, 0, 1, 2});
  Object outer = rt.newInstance("Picture", {4, 2, 0});
  Object og = rt.getProperty(outer, "Graphics").asObject();
  // Places inner's columns at x 2 and 3 of outer, so only x 2 is green.
  rt.call(og, "DrawPicture", {inner, 2, 0});
  // The source here is also the target, so its recording has to be taken as it stands before the
  // new draw is added, or a replay would never end.
  rt.call(og, "DrawPicture", {outer, 0, 0});  // into itself: draws what it shows now
  rt.call(ig, "FillRect",
          {1, 0, 1, 2});  // later drawing on the source changes nothing drawn before
  Object dest = rt.newInstance("Picture", {4, 2, 32});
  Object dg = rt.getProperty(dest, "Graphics").asObject();
  rt.setProperty(dg, "ForeColor", Value::color(0x0000FF));
  rt.call(dg, "FillRect", {0, 0, 4, 2});
  rt.call(dg, "DrawPicture", {outer, 0, 0});
  std::vector<uint32_t> row;
  for (int x = 0; x < 4; ++x) row.push_back(rt.call(dg, "Pixel", {x, 1}).asColor());
  // Blue shows through at 0 and 1, where outer is undrawn, and at 3, where inner was undrawn when
  // it was drawn. Only 2 has the green.
  EXPECT_EQ(row, (std::vector<uint32_t>{0x0000FF, 0x0000FF, 0x00FF00, 0x0000FF}));
  // Reading a recorded picture's own pixel has nothing below to show, so an undrawn place reads as
  // white here although it is see-through when replayed.
  EXPECT_EQ(rt.call(og, "Pixel", {0, 0}).asColor(), 0xFFFFFFu);  // undrawn reads white
  // The first assignment makes outer the mask of inner. The second would close the circle, leaving
  // each picture masked by itself through the other, and is refused.
  EXPECT_CALL_ERROR(rt.setProperty(inner, "Mask", outer);
                    rt.setProperty(outer, "Mask", inner), "own mask");
}

}  // namespace
}  // namespace qortest
