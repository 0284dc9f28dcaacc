// CGDataConsumerQor as host code uses it: Create binds a consumer to the object, whose Put event
// receives each chunk as raw bytes and whose result goes back to the producer unchanged;
// CloseConsumer fires when the consumer goes; a consumer outliving its object reaches nothing;
// URL consumers write files and fire no events.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PluginFixture.h"
#include "quartz/CGDataConsumer.h"

using qorrt::Object;
using qorrt::Value;

namespace {

class DataConsumerPluginTest : public PluginTest {
 protected:
  CGDataConsumerRef Handle(const Object &o) {
    return CGDataConsumerRef(rt.getProperty(o, "Handle").asInteger());
  }
  bool Release(const Object &o) { return rt.getProperty(o, "Release").asBoolean(); }
  // A consumer object whose Put keeps the chunks (and their encodings) and answers `answer`,
  // and whose CloseConsumer counts.
  Object Listening(std::vector<std::string> *chunks, std::vector<uint32_t> *encodings,
                   int32_t answer, int *closed) {
    Object consumer = rt.newInstance("CGDataConsumerQor");
    rt.setEventHandler(consumer, "Put", [=](Object, std::vector<Value> &args) {
      const qorrt::String &s = args[0].asString();
      chunks->push_back(std::string(s.bytes()));
      encodings->push_back(s.encoding());
      return Value(answer);
    });
    rt.setEventHandler(consumer, "CloseConsumer", [=](Object, std::vector<Value> &) {
      ++*closed;
      return Value::nil();
    });
    return consumer;
  }
};

TEST_F(DataConsumerPluginTest, PutReceivesRawBytesAndItsAnswerGoesBackUnchanged) {
  std::vector<std::string> chunks;
  std::vector<uint32_t> encodings;
  int closed = 0;
  Object consumer = Listening(&chunks, &encodings, -5, &closed);
  EXPECT_EQ(Handle(consumer), 0u);
  ASSERT_TRUE(Call(consumer, "Create").asBoolean());
  EXPECT_TRUE(Release(consumer));
  CGDataConsumerRef ref = Handle(consumer);
  EXPECT_EQ(QorDataConsumerPutBytes(ref, "a\0\xFF" "b", 4), size_t(-5));
  EXPECT_EQ(QorDataConsumerPutBytes(ref, "", 0), size_t(-5));
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0], std::string("a\0\xFF" "b", 4));
  EXPECT_EQ(encodings[0], 0xFFFFu) << "no text encoding";
  EXPECT_EQ(chunks[1], "") << "no bytes: the nil string";
  EXPECT_EQ(closed, 0);
  Call(consumer, "Close");
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(Handle(consumer), 0u);
  Call(consumer, "Close");
  consumer = Object();
  EXPECT_EQ(closed, 1) << "released once";
}

TEST_F(DataConsumerPluginTest, WithoutAPutHandlerNothingIsAccepted) {
  Object consumer = rt.newInstance("CGDataConsumerQor");
  ASSERT_TRUE(Call(consumer, "Create").asBoolean());
  EXPECT_EQ(QorDataConsumerPutBytes(Handle(consumer), "abc", 3), 0u);
}

TEST_F(DataConsumerPluginTest, ASecondCreateEndsTheFirstConsumer) {
  std::vector<std::string> chunks;
  std::vector<uint32_t> encodings;
  int closed = 0;
  Object consumer = Listening(&chunks, &encodings, 3, &closed);
  ASSERT_TRUE(Call(consumer, "Create").asBoolean());
  CGDataConsumerRef first = Handle(consumer);
  ASSERT_TRUE(Call(consumer, "Create").asBoolean());
  EXPECT_EQ(closed, 1) << "nothing else held the first one";
  EXPECT_NE(Handle(consumer), first);
  EXPECT_EQ(QorDataConsumerPutBytes(Handle(consumer), "xyz", 3), 3u);
  consumer = Object();
  EXPECT_EQ(closed, 2) << "the destructor releases the second";
}

// A producer (a PDF context) may hold the consumer after host code drops the object: its writes
// then reach nothing, and the consumer's end fires no event on the gone object.
TEST_F(DataConsumerPluginTest, AConsumerOutlivingItsObjectReachesNothing) {
  std::vector<std::string> chunks;
  std::vector<uint32_t> encodings;
  int closed = 0;
  Object consumer = Listening(&chunks, &encodings, 7, &closed);
  ASSERT_TRUE(Call(consumer, "Create").asBoolean());
  CGDataConsumerRef held = CGDataConsumerRetain(Handle(consumer));
  consumer = Object();
  EXPECT_EQ(closed, 0) << "the producer still holds it";
  EXPECT_EQ(QorDataConsumerPutBytes(held, "late", 4), 0u);
  CGDataConsumerRelease(held);
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(chunks.empty());
}

class DataConsumerURLTest : public DataConsumerPluginTest {
 protected:
  void SetUp() override {
    DataConsumerPluginTest::SetUp();
    std::string companion = qorrt::Runtime::besideExecutable("libqorcf.so");
    if (!std::filesystem::exists(companion)) GTEST_SKIP() << "libqorcf.so is not built";
    rt.load(companion);
  }
};

TEST_F(DataConsumerURLTest, AURLConsumerWritesItsFileAndFiresNoEvents) {
  std::string path = std::filesystem::temp_directory_path() / "qor_consumer_url_test.bin";
  std::filesystem::remove(path);
  Object url = GlobalObject("NewCFURLQorFromPath", {path});
  Object consumer = GlobalObject("CGCreateDataConsumerWithCFURLQor", {url});
  ASSERT_FALSE(consumer.isNil());
  EXPECT_TRUE(Release(consumer));
  ASSERT_NE(Handle(consumer), 0u);
  int fired = 0;
  rt.setEventHandler(consumer, "Put", [&](Object, std::vector<Value> &) {
    ++fired;
    return Value(0);
  });
  EXPECT_EQ(QorDataConsumerPutBytes(Handle(consumer), "%PDF", 4), 4u);
  Call(consumer, "Close");
  EXPECT_EQ(fired, 0);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "%PDF");
  std::filesystem::remove(path);

  EXPECT_TRUE(GlobalObject("CGCreateDataConsumerWithCFURLQor", {Value::nil()}).isNil());
  Object point = GlobalObject("CGMakePointQor", {1.0f, 2.0f});
  EXPECT_TRUE(GlobalObject("CGCreateDataConsumerWithCFURLQor", {point}).isNil());
}

}  // namespace
