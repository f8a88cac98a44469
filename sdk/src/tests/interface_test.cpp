// The C header as a C++ host sees it, the version, the image records and accessors, the id
// registry, and a callback thread that cannot be created.
#include <pthread.h>

#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "image_record.h"
#include "support/log_capture.h"
#include "vell/vell.h"
#include "vell_ui_thread.h"

extern "C" {
// These helpers have C linkage, so their names are unmangled and their results come from outside
// the C++ view of the header. The tests compare them with what this file works out itself.
size_t vell_test_c_offset_log_callback(void);
size_t vell_test_c_size_config(void);
int vell_test_c_version_matches(void);
const char* vell_test_c_status_name(vell_status status);
}

namespace {

using vell::VellUIThread;

// strnlen stops at the end of the field, so an id that fills all its bytes without a terminator
// still gives its full text and nothing beyond.
std::string IdText(const vell_id_t& id) {
  return std::string(id.id, strnlen(id.id, sizeof(id.id)));
}

TEST(CHeader, SameLayoutInCAndCpp) {
  EXPECT_EQ(vell_test_c_size_config(), sizeof(vell_config));
  EXPECT_EQ(vell_test_c_offset_log_callback(), offsetof(vell_config, log_callback));
  // The literals pin the binary layout, since the two comparisons above would still pass if both
  // languages shifted together. Offset 0x64 is 100, not a multiple of 8, so 8-byte pointers fit
  // there only in a packed struct. Moving or adding a field breaks hosts that are already built.
  EXPECT_EQ(offsetof(vell_config, log_callback), 0x64u);
  EXPECT_EQ(sizeof(vell_config), 132u);
}

TEST(CHeader, StatusNames) {
  EXPECT_STREQ(vell_status_name(VELL_STATUS_OK), "VELL_STATUS_OK");
  EXPECT_STREQ(vell_status_name(VELL_STATUS_NOTHING_TO_CAPTURE), "VELL_STATUS_NOTHING_TO_CAPTURE");
  // Codes without a name, above or below the range, must still give printable text and not null.
  EXPECT_STREQ(vell_status_name(14), "unknown");
  EXPECT_STREQ(vell_status_name(-1), "unknown");
  EXPECT_STREQ(vell_test_c_status_name(VELL_STATUS_WRONG_THREAD), "VELL_STATUS_WRONG_THREAD");
}

TEST(Version, MatchesTheMacrosAndIgnoresNull) {
  // The array starts at -1 because the expected major number is 0: a call that wrote nothing would
  // pass that check on a zeroed array.
  int32_t version[3] = {-1, -1, -1};
  vell_get_version(version);
  EXPECT_EQ(version[0], 0);
  EXPECT_EQ(version[1], 9);
  EXPECT_EQ(version[2], 1774);
  EXPECT_STREQ(VELL_VERSION_STRING, "0.9.1774");
  vell_get_version(nullptr);
  EXPECT_EQ(vell_test_c_version_matches(), 1);
}

TEST(ImageAccessors, NullGivesZeroOrNull) {
  EXPECT_EQ(vell_image_get_data(nullptr), nullptr);
  EXPECT_EQ(vell_image_get_data_size(nullptr), 0);
  EXPECT_EQ(vell_image_get_format(nullptr), 0);
  EXPECT_EQ(vell_image_get_width(nullptr), 0);
  EXPECT_EQ(vell_image_get_height(nullptr), 0);
  // Neither call has a result to check; the test passes if both return without a crash.
  vell_image_ref(nullptr);
  vell_image_release(nullptr);
}

TEST(ImageRecord, FactoryAndAccessors) {
  // Bytes above 0x7f show that the data is kept as binary. The space after \xe0 also ends that
  // escape, giving 4 + 11 = 15 bytes.
  const std::string bytes = "\xff\xd8\xff\xe0 jpeg bytes";
  vell_image* image = vell::CreateImage(640, 480, bytes);
  EXPECT_EQ(vell_image_get_width(image), 640);
  EXPECT_EQ(vell_image_get_height(image), 480);
  EXPECT_EQ(vell_image_get_format(image), 2);
  // This one is an ASSERT because the memcmp below reads bytes.size() bytes from the image and
  // would overrun a shorter buffer.
  ASSERT_EQ(vell_image_get_data_size(image), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(std::memcmp(vell_image_get_data(image), bytes.data(), bytes.size()), 0);
  EXPECT_EQ(image->refcount, 1);
  EXPECT_NE(image->owner, nullptr);
  EXPECT_NE(image->release, nullptr);
  vell_image_release(image);  // the only reference: frees bytes and record (ASan checks)
}

TEST(ImageRecord, BytesMovedInAreNotCopied) {
  // 4096 characters are far too many for a string's internal buffer, so they sit on the heap and a
  // move hands over that block. A short string keeps its characters inside the object, and its
  // address would change even without a real copy.
  std::string bytes(4096, 'x');
  const char* address = bytes.data();
  vell_image* image = vell::CreateImage(1, 1, std::move(bytes));
  EXPECT_EQ(reinterpret_cast<const char*>(image->data), address);
  vell::ReleaseImage(image);
}

TEST(ImageRecord, EmptyBytesGiveSizeZero) {
  vell_image* image = vell::CreateImage(10, 20, std::string());
  EXPECT_EQ(vell_image_get_data_size(image), 0);
  EXPECT_EQ(vell_image_get_width(image), 10);
  vell::ReleaseImage(image);
}

// A host that keeps an image past the callback: the library's release leaves it alive, the
// host's single release frees it.
TEST(ImageRecord, HostReferenceOutlivesLibraryRelease) {
  vell_image* image = vell::CreateImage(2, 2, std::string("page"));
  // The count goes from 1 to 2 here, back to 1 at the library's release, and to 0 at the host's.
  vell_image_ref(image);
  vell::ReleaseImage(image);
  EXPECT_EQ(image->refcount, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(vell_image_get_data(image)), 4), "page");
  vell_image_release(image);
}

// Stands in for an image's release function. That field is a plain function pointer and can't
// carry state, so the count is static. Release must also delete the owner, a heap string, because
// it replaces the function that would have done so.
struct ReleaseCount {
  static int calls;
  static void Release(void* owner) {
    ++calls;
    delete static_cast<std::string*>(owner);
  }
};
int ReleaseCount::calls = 0;

TEST(ImageRecord, ReleaseCallsOwnersReleaseOnce) {
  vell_image* image = vell::CreateImage(1, 1, std::string("a"));
  image->release = &ReleaseCount::Release;
  ReleaseCount::calls = 0;
  // With two references the first release only lowers the count, so calls stays 0; the second
  // drops the last reference and runs the function.
  vell_image_ref(image);
  vell_image_release(image);
  EXPECT_EQ(ReleaseCount::calls, 0);
  vell_image_release(image);
  EXPECT_EQ(ReleaseCount::calls, 1);
}

// The hash is 32-bit FNV-1a with one twist: bytes are sign-extended before the XOR. 0xE4 enters as
// 0xFFFFFFE4 and flips the upper 24 bits too, so text outside ASCII gets other ids than a textbook
// version gives.
TEST(IdRegistry, KnownHashes) {
  struct Case {
    std::string text;
    const char* id;
  } cases[] = {
      {"", "811c9dc5"},
      {"abc", "1a47e90b"},
      {"\xE4\xB8\x80", "bf469943"},  // signed bytes; unsigned would give 8d469043
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    vell_id_t id = VellUIThread::MakeId(c.text);
    EXPECT_EQ(IdText(id), c.id);
    // Everything after the eight digits has to be zero: it terminates the text and lets whole ids
    // be compared with memcmp.
    for (size_t i = 8; i < sizeof(id.id); ++i)
      EXPECT_EQ(id.id[i], '\0') << "byte " << i;
    EXPECT_EQ(VellUIThread::LookupId(id.id), c.text);
  }
}

// Unknown, empty, malformed and null ids all give an empty string, so a caller can't tell these
// cases apart.
TEST(IdRegistry, LookupOfMadeIdsAndOfUnknownOnes) {
  vell_id_t id = VellUIThread::MakeId("seat-07");
  EXPECT_EQ(VellUIThread::LookupId(id.id), "seat-07");
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"00000000", ""},  // never made
      {"", ""},
      {"zz", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    EXPECT_EQ(VellUIThread::LookupId(c.text), c.expected);
  }
}

TEST(IdRegistry, OnlyTheFirstEightDigitsAreRead) {
  vell_id_t id = VellUIThread::MakeId("desk-3-4");
  char text[32];
  std::memcpy(text, id.id, 8);
  // Fills indexes 8 to 30 (32 - 9 = 23 bytes) and leaves 31 for the terminator. A parser that went
  // on past the eighth digit would arrive at another number and miss the entry.
  std::memset(text + 8, '7', sizeof(text) - 9);  // more hexadecimal digits, then junk
  text[20] = 'q';
  text[31] = '\0';
  EXPECT_EQ(VellUIThread::LookupId(text), "desk-3-4");
}

// 32 bytes without any zero, in a buffer of exactly that size: ASan reports a read past it.
TEST(IdRegistry, NeverReadsPastAnUnterminatedId) {
  vell_id_t made = VellUIThread::MakeId("folder-1");
  auto* bytes = new char[sizeof(vell_id_t)];
  // 'f' is itself a hexadecimal digit, so a parser that stops only at a non-digit would run off
  // the end of the buffer.
  std::memset(bytes, 'f', sizeof(vell_id_t));
  std::memcpy(bytes, made.id, 8);
  EXPECT_EQ(VellUIThread::LookupId(bytes), "folder-1");
  std::memset(bytes, 'f', sizeof(vell_id_t));
  EXPECT_EQ(VellUIThread::LookupId(bytes), "");  // ffffffff was never made
  delete[] bytes;
}

TEST(IdRegistry, UppercaseDigitsReadLikeLowercase) {
  vell_id_t id = VellUIThread::MakeId("abc");  // 1a47e90b
  EXPECT_EQ(std::string(id.id), "1a47e90b");
  EXPECT_EQ(VellUIThread::LookupId("1A47E90B"), "abc");
}

TEST(IdRegistry, MakingTwiceGivesOneEntry) {
  // The registry is shared by the whole process and may hold other tests' entries, so only the
  // growth is checked. The text must be new to it for the size to rise by one.
  const size_t before = VellUIThread::IdRegistrySize();
  vell_id_t first = VellUIThread::MakeId("capture-x");
  vell_id_t second = VellUIThread::MakeId("capture-x");
  EXPECT_EQ(std::memcmp(&first, &second, sizeof(first)), 0);
  EXPECT_EQ(VellUIThread::IdRegistrySize(), before + 1);
  EXPECT_EQ(VellUIThread::LookupId(first.id), "capture-x");
}

// "item-352798" and "item-1023240" share the hash 0ce56d3b (found by a search over
// "item-<n>"): the string made last owns the entry.
TEST(IdRegistry, LaterOfTwoCollidingStringsWins) {
  // Without a real collision the checks below would prove nothing, so a changed hash stops the
  // test here.
  ASSERT_EQ(VellUIThread::HashId("item-352798"), VellUIThread::HashId("item-1023240"));
  vell_id_t older = VellUIThread::MakeId("item-352798");
  vell_id_t newer = VellUIThread::MakeId("item-1023240");
  EXPECT_EQ(std::string(older.id), "0ce56d3b");
  EXPECT_EQ(std::string(newer.id), "0ce56d3b");
  EXPECT_EQ(VellUIThread::LookupId(older.id), "item-1023240");
  // Making a known string again is not a no-op: it takes the shared entry back from the other
  // string.
  VellUIThread::MakeId("item-352798");
  EXPECT_EQ(VellUIThread::LookupId(newer.id), "item-352798");
}

TEST(IdRegistry, HashStopsAtTheFirstZeroByte) {
  // The explicit length 7 keeps the inner zero in the string. Texts that differ only after a zero
  // byte therefore share an id.
  EXPECT_EQ(VellUIThread::HashId(std::string("abc\0def", 7)), VellUIThread::HashId("abc"));
}

// A callback thread that cannot be created is reported and leaves nothing behind; a later
// start works. Thread stacks made impossibly large make thread creation fail.
TEST(CallbackThreadStart, FailureIsReportedAndLaterStartWorks) {
  vell_test::ScopedLogCapture capture;
  pthread_attr_t saved;
  // The defaults apply to the whole process, so they are saved first and put back right after the
  // one start that should fail, before its outcome is checked. Left in place, they would make
  // later thread creation fail too.
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_t huge;
  pthread_attr_init(&huge);
  // 2^46 bytes is 64 TiB. Setting the size only records it; the failure comes when a thread is
  // created with it.
  ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t{1} << 46), 0);
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  const auto result = VellUIThread::StartCallbackThread();
  ASSERT_EQ(pthread_setattr_default_np(&saved), 0);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);

  EXPECT_EQ(result, VellUIThread::CallbackThreadStart::kFailed);
  EXPECT_FALSE(VellUIThread::IsCallbackThreadRunning());
  EXPECT_EQ(capture.Count("failed to create the callback thread"), 1u);
  VellUIThread::StopCallbackThread();  // nothing to stop: returns at once

  EXPECT_EQ(VellUIThread::StartCallbackThread(), VellUIThread::CallbackThreadStart::kStarted);
  // Starts are not counted: the second one reports the running thread, and the single stop below
  // ends it.
  EXPECT_EQ(VellUIThread::StartCallbackThread(),
            VellUIThread::CallbackThreadStart::kAlreadyRunning);
  VellUIThread::StopCallbackThread();
  EXPECT_FALSE(VellUIThread::IsCallbackThreadRunning());
}

}  // namespace
