// The events to the host in-process: the model's signals emitted from a worker thread reach
// the Qt main thread queued, become tasks of the real callback thread, and the host sees the
// C records; documents hand their page bytes over without a copy.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "base/at_exit_manager.h"
#include "base/meta_types.h"
#include "buffer_manager.h"
#include "document_record.h"
#include "host_event_tasks.h"
#include "support/log_capture.h"
#include "tests/host_events_test_util.h"
#include "ui_thread_observer.h"
#include "vell_ui_thread.h"
#include "view/base/capture_document_manager.h"
#include "view/base/document/document_data_center.h"
#include "view/base/item_layout_manager.h"
#include "view/device/device_manager.h"

namespace vell_test {
namespace {

using vell::VellUIThread;

// Runs `emit_all` on a worker thread of its own and joins it.
void FromWorker(const std::function<void()>& emit_all) {
  // Emitting away from the main thread is what makes the delivery queued. After the join every
  // signal has been emitted, but its handler may still be waiting for the main thread to process
  // events. The join also keeps the locals that emit_all captures by reference alive while it
  // runs.
  std::thread worker(emit_all);
  worker.join();
}

// The link is made and the block stored before each test body, so a test that changes config_ has
// to store it again for the change to count.
class HostEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vell::RegisterMetaTypes();
    ASSERT_EQ(VellUIThread::StartCallbackThread(), VellUIThread::CallbackThreadStart::kStarted);
    link_ = std::make_unique<HostLink>();
    config_ = host_.Config();
    link_->Store(config_);
  }
  void TearDown() override {
    // Some tests have stopped the thread already and this stops it again. It comes first so that
    // no running callback can add to the kept images while they are taken.
    VellUIThread::StopCallbackThread();
    // Images that the host referenced and the test did not take itself, for example because an
    // assertion ended it early, still need their release.
    for (vell_image* image : host_.TakeKept())
      vell_image_release(image);
    link_.reset();
  }

  // Declared first and so destroyed last: the managers it owns the end of outlive the link and the
  // host.
  vell::AtExitManager exit_manager_;
  Host host_;
  vell_config config_;
  std::unique_ptr<HostLink> link_;
};

TEST(BufferManagerTest, FreesInAddressOrderOnceAndTheFirstRegistrationWins) {
  // The addresses lie in one array, so their order is defined: element 1 before 2 before 3.
  char block[4] = {};
  // Declared outside the inner scope because the manager's destructor still adds to it when that
  // scope ends.
  std::vector<std::string> freed;
  // Each deleter writes down its name and ignores the pointer, so addresses on the stack can be
  // registered without being deleted.
  auto free_as = [&freed](const char* name) {
    return [&freed, name](void*) { freed.push_back(name); };
  };
  {
    vell::BufferManager buffers;
    EXPECT_TRUE(buffers.Add(&block[3], free_as("3")));
    EXPECT_TRUE(buffers.Add(&block[1], free_as("1")));
    // The address is known already, so the second deleter is refused and the list below shows 1
    // and not 1 again.
    EXPECT_FALSE(buffers.Add(&block[1], free_as("1 again")));
    EXPECT_TRUE(buffers.Add(&block[2], free_as("2")));
    // A null address and an empty deleter are both refused, and neither leaves an entry behind for
    // FreeAll.
    EXPECT_FALSE(buffers.Add(nullptr, free_as("null")));
    EXPECT_FALSE(buffers.Add(&block[0], nullptr));
    buffers.FreeAll();
    // Added as 3, 1, 2 and freed as 1, 2, 3: the address decides, not the order of registration.
    EXPECT_EQ(freed, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(buffers.size(), 0u);
    // The first call emptied the manager, so this one runs no deleter and the count stays at 3.
    buffers.FreeAll();
    EXPECT_EQ(freed.size(), 3u);
    // What is left when the manager goes is freed by its destructor.
    EXPECT_TRUE(buffers.Add(&block[1], free_as("left")));
  }
  EXPECT_EQ(freed, (std::vector<std::string>{"1", "2", "3", "left"}));

  // Real arrays: ASan reports any that is not freed or freed twice.
  vell::BufferManager arrays;
  for (int i = 0; i < 3; ++i) {
    // The manager keeps untyped pointers, so the deleter has to restore the type and use the array
    // form of delete that matches this new.
    auto* points = new int32_t[8]();
    arrays.Add(points, [](void* p) { delete[] static_cast<int32_t*>(p); });
  }
}

// The size given counts the terminating zero. A field of 8 holds 7 characters, so 1234567 fits
// exactly and 12345678 loses its last one.
TEST(CopyTextFieldTest, CutsToTheFieldAndZeroFillsItsRest) {
  struct Case {
    std::string text;
    size_t size;
    std::string expected;
  };
  const Case cases[] = {
      {"", 8, ""},
      {"abc", 8, "abc"},
      {"1234567", 8, "1234567"},
      {"12345678", 8, "1234567"},
      {std::string(40, 'x'), 32, std::string(31, 'x')},
  };
  for (const Case& c : cases) {
    // Four bytes more than the field act as a guard. Filling the whole buffer with a visible
    // character also shows a byte that should have been zeroed and was not.
    std::vector<char> field(c.size + 4, '#');
    vell::CopyTextField(c.text, field.data(), c.size);
    EXPECT_EQ(std::string(field.data()), c.expected) << c.text;
    // For abc in a field of 8 this checks bytes 3 to 7 for zero, and the next loop checks bytes 8
    // to 11 for the guard character.
    for (size_t i = c.expected.size(); i < c.size; ++i)
      EXPECT_EQ(field[i], '\0') << c.text << " at " << i;
    for (size_t i = c.size; i < field.size(); ++i)
      EXPECT_EQ(field[i], '#') << "written past the field: " << c.text;
  }
}

// The host's record takes its fields from here under other names: serial becomes id, name becomes
// ip, device_id becomes mac, x becomes col and y becomes row.
vell::Device MakeDevice(std::string serial, std::string ip, std::string device_id, int x, int y) {
  vell::Device device;
  device.serial = std::move(serial);
  device.name = std::move(ip);
  device.device_id = std::move(device_id);
  device.x = x;
  device.y = y;
  device.number = vell::Device::kListNumber;
  device.type = 1;
  return device;
}

TEST_F(HostEventsTest, DeviceListsBecomeCutZeroFilledRecordsOnTheCallbackThread) {
  // Both texts are 40 characters for fields of 32 bytes, so 31 must remain. The size checks make
  // sure that the literals are long enough to be cut.
  const std::string serial40 = "S123456789012345678901234567890123456789";
  const std::string ip40 = "1921680000100000000000000000000000000042";
  ASSERT_EQ(serial40.size(), 40u);
  ASSERT_EQ(ip40.size(), 40u);
  const std::vector<vell::Device> devices = {
      MakeDevice(serial40, "10.0.0.7", "device-01", 1, 2),
      MakeDevice("SN000002", ip40, "device-id-of-thirty-characters", 7, 3),
      MakeDevice("", "", "", -1, 0),
  };
  FromWorker([&] {
    emit vell::DeviceManager::Instance()->ReceivedDevices(devices);
    // An empty list has to reach the host as a call of its own with no records, which is why two
    // lists are awaited.
    emit vell::DeviceManager::Instance()->ReceivedDevices({});
  });
  ASSERT_TRUE(host_.WaitFor([](Host& h) { return h.device_lists().size() == 2; }));

  struct Expected {
    std::string id, ip, mac;
    int32_t col, row;
  };
  // The id and ip are written here as already cut, while the mac is given in full and cut to 23
  // characters in the comparison. The third device shows that empty texts and a column of -1 pass
  // through unchanged.
  const Expected expected[] = {
      {serial40.substr(0, 31), "10.0.0.7", "device-01", 1, 2},
      {"SN000002", ip40.substr(0, 31), "device-id-of-thirty-characters", 7, 3},
      {"", "", "", -1, 0},
  };
  const auto& records = host_.device_lists()[0];
  ASSERT_EQ(records.size(), 3u);
  for (size_t i = 0; i < records.size(); ++i) {
    const vell_device_record& record = records[i];
    SCOPED_TRACE(i);
    // The length is bounded by the field, so the read stays inside the record even if a
    // terminating zero were missing.
    EXPECT_EQ(std::string(record.id, strnlen(record.id, 32)), expected[i].id);
    EXPECT_EQ(std::string(record.ip, strnlen(record.ip, 32)), expected[i].ip);
    EXPECT_EQ(std::string(record.mac, strnlen(record.mac, 24)), expected[i].mac.substr(0, 23));
    EXPECT_EQ(record.col, expected[i].col);
    EXPECT_EQ(record.row, expected[i].row);
    // Zero-filled: the terminating zero and every byte after each text, and reserved.
    for (size_t b = expected[i].id.size(); b < 32; ++b)
      EXPECT_EQ(record.id[b], '\0');
    for (size_t b = expected[i].ip.size(); b < 32; ++b)
      EXPECT_EQ(record.ip[b], '\0');
    // The text of 30 characters fills 23 bytes, which leaves just byte 23 to check. For device-01
    // the bytes 9 to 23 are checked.
    for (size_t b = std::min<size_t>(expected[i].mac.size(), 23); b < 24; ++b)
      EXPECT_EQ(record.mac[b], '\0');
    for (uint8_t byte : record.reserved)
      EXPECT_EQ(byte, 0);
  }
  EXPECT_TRUE(host_.device_lists()[1].empty());
  EXPECT_TRUE(host_.OnOneCallbackThread(std::this_thread::get_id()));
}

TEST_F(HostEventsTest, LayoutItemsBecomeIdsInLayoutOrder) {
  QList<vell::Item> items;
  std::vector<std::string> names;
  // The names run from seat-84 down to seat-7 and the columns from 12 down to 1, so sorting by
  // either would change the order and fail the test.
  for (int i = 12; i >= 1; --i) {
    vell::Item item;
    item.id = "seat-" + std::to_string(i * 7);
    item.list_col = i;
    items.push_back(item);
    names.push_back(item.id);
  }
  FromWorker([&] {
    // The ids come from the third argument; the first two stay empty. The second signal is a
    // layout without items and must still be reported.
    emit vell::ItemLayoutManager::Instance()->Layouted({}, {}, items);
    emit vell::ItemLayoutManager::Instance()->Layouted({}, {}, {});
  });
  ASSERT_TRUE(host_.WaitFor([](Host& h) { return h.layouts().size() == 2; }));
  const auto& ids = host_.layouts()[0];
  ASSERT_EQ(ids.size(), 12u);
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(ids[i], std::string(VellUIThread::MakeId(names[i]).id));
    EXPECT_EQ(VellUIThread::LookupId(ids[i].c_str()), names[i]);
  }
  EXPECT_TRUE(host_.layouts()[1].empty());
  EXPECT_TRUE(host_.OnOneCallbackThread(std::this_thread::get_id()));
}

// The tasks are given as desk-03, desk-01, desk-02 so that any sorting shows, and the document
// belongs to the middle one.
TEST_F(HostEventsTest, CaptureTasksInTaskOrderBeforeTheCapturesDocuments) {
  std::vector<vell::CaptureDocumentManager::CaptureDocumentTask> tasks;
  for (const char* item : {"desk-03", "desk-01", "desk-02"}) {
    vell::CaptureDocumentManager::CaptureDocumentTask task;
    task.item_id = item;
    task.task_id = std::string("task of ") + item;
    tasks.push_back(task);
  }
  const std::string capture_id = "0123456789abcdef0123456789abcdef";
  auto document =
      vell::Document::Create("desk-01", "task of desk-01", capture_id,
                             {MakePage("d1", QSize(64, 48), JpegBytes(QSize(64, 48), "d1"))});
  // The two signals come from different managers but from one thread, so they are queued in the
  // order of emission. The order the host sees depends on this.
  FromWorker([&] {
    emit vell::CaptureDocumentManager::Instance()->CaptureDocumentTasksStarted(
        capture_id, tasks, vell::CAPTURE_TYPE_MULTI, 4);
    emit vell::DocumentDataCenter::Instance()->ReceivedDocument(document);
  });
  ASSERT_TRUE(host_.WaitFor([](Host& h) { return h.order().size() == 2; }));
  EXPECT_EQ(host_.order(),
            (std::vector<std::string>{"tasks " + capture_id, "document task of desk-01"}));
  const CaptureTasksCopy& seen = host_.capture_tasks().at(0);
  ASSERT_EQ(seen.records.size(), 3u);
  for (size_t i = 0; i < tasks.size(); ++i) {
    // The whole id is compared, including the bytes after its text, which a comparison of strings
    // would miss. The last check of the loop compares the plain names.
    EXPECT_EQ(std::memcmp(&seen.records[i].item_id, VellUIThread::MakeId(tasks[i].item_id).id,
                          sizeof(vell_id_t)),
              0);
    EXPECT_EQ(std::memcmp(&seen.records[i].task_id, VellUIThread::MakeId(tasks[i].task_id).id,
                          sizeof(vell_id_t)),
              0);
    EXPECT_EQ(seen.tasks[i], std::make_pair(tasks[i].item_id, tasks[i].task_id));
  }
  EXPECT_TRUE(host_.OnOneCallbackThread(std::this_thread::get_id()));
}

// One page of a document fixture: a JPEG page of `size` (or a raw page) and its QR codes.
struct PageFixture {
  QSize size;
  // A raw page gets an empty byte string. Its record must then have size 0 and still a data
  // pointer that is not null.
  bool raw;
  std::vector<vell::QRCodeInfo> codes;
};

struct DocumentCase {
  // Also used as the document's task id and as the trace label when a check fails.
  const char* name;
  std::vector<PageFixture> pages;
  // Codes that belong to no page. They arrive in the document's own array and not in that of an
  // image.
  std::vector<vell::QRCodeInfo> outside;
};

// Serves the codes of a page and those of a document. No codes means a null array and a count of
// 0, not an empty array. A failed assertion in here ends this helper but not the test that called
// it.
void ExpectCodes(const std::vector<QRCodeCopy>& seen,
                 bool seen_null,
                 int32_t seen_count,
                 const std::vector<vell::QRCodeInfo>& expected) {
  EXPECT_EQ(seen_null, expected.empty());
  ASSERT_EQ(seen_count, static_cast<int32_t>(expected.size()));
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("code " + std::to_string(i));
    EXPECT_TRUE(seen[i].terminated);
    // At most 255 bytes of the text arrive, so the text of 300 bytes loses its last 45.
    EXPECT_EQ(seen[i].text, expected[i].text.substr(0, 255));
    EXPECT_EQ(seen[i].points_null, expected[i].polygon.empty());
    ASSERT_EQ(seen[i].point_count, static_cast<int32_t>(expected[i].polygon.size()));
    // The points lie flat as x and y in turn: point p is at 2p and 2p + 1, so the fourth point of
    // an outline is at 6 and 7.
    for (size_t p = 0; p < expected[i].polygon.size(); ++p) {
      EXPECT_EQ(seen[i].points[2 * p], expected[i].polygon[p].x);
      EXPECT_EQ(seen[i].points[2 * p + 1], expected[i].polygon[p].y);
    }
  }
}

TEST_F(HostEventsTest, DocumentsMoveTheirPageBytesIntoTheRecords) {
  // The letters run through the alphabet, so a text cut at the wrong place or shifted does not
  // compare equal.
  std::string text300;
  for (int i = 0; i < 300; ++i)
    text300.push_back(static_cast<char>('a' + i % 26));
  const std::vector<DocumentCase> cases = {
      {"two images, three codes then none",
       {{QSize(320, 240), false, {MakeCode("one", 4), MakeCode("two", 4), MakeCode("three", 3)}},
        {QSize(200, 100), false, {}}},
       {}},
      {"a code without points", {{QSize(64, 64), false, {MakeCode("no outline", 0)}}}, {}},
      {"a 300-byte text", {{QSize(64, 64), false, {MakeCode(text300, 4)}}}, {}},
      {"a raw page", {{QSize(640, 480), true, {}}}, {}},
      {"codes outside the pages",
       {{QSize(64, 64), false, {MakeCode("on the page", 4)}}},
       {MakeCode("studentId=7", 4), MakeCode("", 0)}},
  };
  // Every case is delivered with image format 1 asked for: format 2 is what every image has.
  config_.image_format = 1;
  link_->Store(config_);

  // Delivery empties the pages, so their bytes and addresses are noted beforehand. The documents
  // are held here so that the emptied pages can be looked at afterwards.
  std::vector<std::shared_ptr<vell::Document>> documents;
  std::vector<std::vector<std::string>> bytes;
  std::vector<std::vector<const char*>> addresses;
  for (size_t c = 0; c < cases.size(); ++c) {
    std::vector<std::shared_ptr<vell::DocumentData>> pages;
    bytes.emplace_back();
    addresses.emplace_back();
    for (size_t p = 0; p < cases[c].pages.size(); ++p) {
      const PageFixture& fixture = cases[c].pages[p];
      // The number passed along differs from page to page, 0 and 1 for the first case and 10 for
      // the second, so that mixed up pages can be told apart.
      const std::string page_bytes =
          fixture.raw ? std::string() : JpegBytes(fixture.size, QString::number(c * 10 + p));
      auto page = MakePage("page " + std::to_string(c) + "." + std::to_string(p), fixture.size,
                           page_bytes, fixture.codes);
      bytes.back().push_back(page_bytes);
      // A page without bytes may have no buffer at all, hence the null check before its address is
      // read.
      addresses.back().push_back(page->image->GetData() ? page->image->GetData()->data() : nullptr);
      pages.push_back(page);
    }
    auto document = vell::Document::Create("item " + std::to_string(c), cases[c].name,
                                           "capture " + std::to_string(c), pages);
    document->outside_document_qrcodes = cases[c].outside;
    documents.push_back(document);
  }
  FromWorker([&] {
    for (const auto& document : documents)
      emit vell::DocumentDataCenter::Instance()->ReceivedDocument(document);
  });
  ASSERT_TRUE(host_.WaitFor([&](Host& h) { return h.documents().size() == cases.size(); }));

  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(cases[c].name);
    // One worker emitted the documents in case order, so the place in the host's list is the
    // number of the case.
    const DocumentCopy& seen = host_.documents()[c];
    EXPECT_EQ(seen.item_id, "item " + std::to_string(c));
    EXPECT_EQ(seen.task_id, cases[c].name);
    EXPECT_EQ(seen.capture_id, "capture " + std::to_string(c));
    ASSERT_FALSE(seen.images_null);
    ASSERT_EQ(seen.image_count, static_cast<int32_t>(cases[c].pages.size()));
    for (size_t p = 0; p < cases[c].pages.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p));
      const PageFixture& fixture = cases[c].pages[p];
      const ImageCopy& image = seen.images[p];
      EXPECT_EQ(image.id, "page " + std::to_string(c) + "." + std::to_string(p));
      ASSERT_FALSE(image.image_null);
      EXPECT_EQ(image.width, fixture.size.width());
      EXPECT_EQ(image.height, fixture.size.height());
      EXPECT_EQ(image.format, 2);
      EXPECT_EQ(image.refcount, 1);
      EXPECT_EQ(image.size, static_cast<int32_t>(bytes[c][p].size()));
      EXPECT_EQ(image.bytes, bytes[c][p]);
      ASSERT_NE(image.data, nullptr) << "a raw page's data points at an empty buffer";
      // Raw pages are left out because they had no bytes whose address could be kept. For the
      // others an equal address proves that the buffer itself was handed over.
      if (!fixture.raw) {
        EXPECT_EQ(reinterpret_cast<const char*>(image.data), addresses[c][p])
            << "the bytes were copied";
      }
      // The page image in the model gave its bytes up.
      EXPECT_EQ(documents[c]->document_datas[p]->image->GetData(), nullptr);
      ExpectCodes(image.qrcodes, image.qrcodes_null, image.qrcode_count, fixture.codes);
    }
    // Four of the five cases have no outside codes, so this also checks that the codes of a page
    // do not show up in the document's array.
    ExpectCodes(seen.qrcodes, seen.qrcodes_null, seen.qrcode_count, cases[c].outside);
  }
  EXPECT_TRUE(host_.OnOneCallbackThread(std::this_thread::get_id()));
}

TEST_F(HostEventsTest, AReferencedImageOutlivesTheCallbackUntilTheHostReleasesIt) {
  // Makes the host take a reference to each image inside the callback, so that the images can be
  // used after it has returned.
  host_.ref_images = true;
  const std::string jpeg = JpegBytes(QSize(300, 200), "kept");
  auto document = vell::Document::Create(
      "desk-02", "kept task", "capture",
      {MakePage("kept 1", QSize(300, 200), jpeg), MakePage("kept 2", QSize(30, 20), "")});
  FromWorker([&] { emit vell::DocumentDataCenter::Instance()->ReceivedDocument(document); });
  ASSERT_TRUE(host_.WaitFor([](Host& h) { return h.documents().size() == 1; }));
  // The callback task has run to its end (its images released once) before the next task.
  VellUIThread::StopCallbackThread();

  // The callback thread is stopped by now, so the library's reference is gone and the counts below
  // can no longer change on another thread.
  std::vector<vell_image*> kept = host_.TakeKept();
  ASSERT_EQ(kept.size(), 2u);
  // One reference is left and it belongs to the host. The record's own was given up when the
  // callback task ended.
  EXPECT_EQ(kept[0]->refcount, 1);
  // The length is passed explicitly because JPEG data contains zero bytes, at which a plain string
  // would end.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(vell_image_get_data(kept[0])),
                        static_cast<size_t>(vell_image_get_data_size(kept[0]))),
            jpeg);
  EXPECT_EQ(vell_image_get_width(kept[0]), 300);
  EXPECT_EQ(vell_image_get_data_size(kept[1]), 0);
  // An image without bytes has size 0 but keeps a data pointer that is not null, also after the
  // callback.
  EXPECT_NE(vell_image_get_data(kept[1]), nullptr);
  // One release each frees buffer and record (ASan: no leak, no double free).
  for (vell_image* image : kept)
    vell_image_release(image);
}

TEST_F(HostEventsTest, ADocumentWithAPageWithoutImageIsDroppedWhole) {
  ScopedLogCapture log;
  const std::string jpeg = JpegBytes(QSize(64, 64), "first");
  // The good page stands before the one without an image. Taking bytes page by page while checking
  // would already have emptied it when the fault is found.
  auto first = MakePage("first", QSize(64, 64), jpeg, {MakeCode("code", 4)});
  auto missing = MakePage("missing", QSize(64, 64), "");
  missing->image.reset();
  auto broken = vell::Document::Create("desk-01", "broken task", "capture", {first, missing});
  broken->outside_document_qrcodes = {MakeCode("outside", 4)};
  // Emitted after the broken document on the same path, so its arrival shows that the broken one
  // has been dealt with.
  auto good =
      vell::Document::Create("desk-01", "good task", "capture",
                             {MakePage("good", QSize(64, 64), JpegBytes(QSize(64, 64), "good"))});
  FromWorker([&] {
    emit vell::DocumentDataCenter::Instance()->ReceivedDocument(broken);
    emit vell::DocumentDataCenter::Instance()->ReceivedDocument(good);
  });
  ASSERT_TRUE(host_.WaitFor([](Host& h) { return !h.documents().empty(); }));
  VellUIThread::StopCallbackThread();
  EXPECT_EQ(host_.order(), (std::vector<std::string>{"document good task"}));
  // One line for the whole document, naming its task.
  EXPECT_EQ(log.Count("received a invalid document image which task id is broken task"), 1u);
  // Nothing of the dropped document was taken: its first page keeps its bytes.
  ASSERT_NE(first->image->GetData(), nullptr);
  EXPECT_EQ(*first->image->GetData(), jpeg);
}

TEST_F(HostEventsTest, WithoutADocumentCallbackDocumentsAreNotTouched) {
  config_.document_callback = nullptr;
  // SetUp has stored a block with a document callback, so the changed one has to be stored before
  // the signal.
  link_->Store(config_);
  const std::string jpeg = JpegBytes(QSize(64, 64), "untouched");
  auto document = vell::Document::Create("desk-01", "untouched", "capture",
                                         {MakePage("p", QSize(64, 64), jpeg)});
  const char* address = document->document_datas[0]->image->GetData()->data();
  FromWorker([&] {
    emit vell::DocumentDataCenter::Instance()->ReceivedDocument(document);
    // Queued behind the document on the same path: its callback shows the document's handler
    // has run.
    emit vell::DeviceManager::Instance()->ReceivedDevices({});
  });
  ASSERT_TRUE(host_.WaitFor([](Host& h) { return h.device_lists().size() == 1; }));
  EXPECT_EQ(host_.order(), (std::vector<std::string>{"devices"}));
  auto data = document->document_datas[0]->image->GetData();
  ASSERT_NE(data, nullptr);
  // Equal bytes at the same address: the buffer was neither taken nor replaced.
  EXPECT_EQ(*data, jpeg);
  EXPECT_EQ(data->data(), address);
}

// Records built and then never delivered, or delivered twice: the images and arrays are freed
// once either way (ASan), and the host is called once.
TEST(DocumentRecordTest, FreesOnceWhetherDeliveredOrNot) {
  auto make = [] {
    auto document = vell::Document::Create(
        "desk-01", "task", "capture",
        {MakePage("a", QSize(32, 32), JpegBytes(QSize(32, 32), "a"), {MakeCode("code", 4)})});
    document->outside_document_qrcodes = {MakeCode("outside", 2)};
    return document;
  };
  auto undelivered_document = make();
  // The bytes leave the page when the record is created, not when it is delivered. After the
  // record is gone undelivered, the page is therefore still empty.
  auto undelivered = vell::DocumentRecord::Create(*undelivered_document);
  ASSERT_NE(undelivered, nullptr);
  EXPECT_EQ(undelivered->record()->image_count, 1);
  undelivered.reset();
  EXPECT_EQ(undelivered_document->document_datas[0]->image->GetData(), nullptr);

  Host host;
  // The document is a temporary that ends with this statement, so the record must hold what it
  // needs for the delivery by itself.
  auto delivered = vell::DocumentRecord::Create(*make());
  ASSERT_NE(delivered, nullptr);
  // Deliver calls the host directly on this thread, so the result can be read without waiting. The
  // first call uses the record up and the second finds nothing to deliver.
  delivered->Deliver(&Host::OnDocument, &host);
  delivered->Deliver(&Host::OnDocument, &host);
  EXPECT_EQ(host.documents().size(), 1u);
  // Read by value: the record is packed.
  const void* images = delivered->record()->images;
  const void* qrcodes = delivered->record()->qrcodes;
  EXPECT_EQ(images, nullptr) << "no pointer left to freed arrays";
  EXPECT_EQ(qrcodes, nullptr);
}

// The handlers read the stored block when a signal arrives, not when the observer was made.
TEST(UIThreadObserverTest, ABlockStoredAfterTheObserverWasCreatedIsUsed) {
  // This test has no fixture, so it repeats the setup by hand. The exit manager comes first so
  // that the managers outlive the link below.
  vell::AtExitManager exit_manager;
  vell::RegisterMetaTypes();
  ASSERT_EQ(VellUIThread::StartCallbackThread(), VellUIThread::CallbackThreadStart::kStarted);
  Host host;
  {
    HostLink link;  // the stored block has no callbacks yet
    link.Store(host.Config());
    // The observer exists since the link was made. A handler that had remembered the empty block
    // from then would not call the host, and the wait would fail.
    FromWorker([] {
      emit vell::DeviceManager::Instance()->ReceivedDevices({MakeDevice("s", "ip", "d", 1, 1)});
    });
    EXPECT_TRUE(host.WaitFor([](Host& h) { return h.device_lists().size() == 1; }));
  }
  VellUIThread::StopCallbackThread();
}

// At process exit the observer may go after the managers: it then reaches none and creates
// none (ASan: nothing touched after it was freed).
TEST(UIThreadObserverTest, DestroyedAfterTheManagersCreatesNone) {
  ASSERT_TRUE(vell_app::ZAppInterface::Create());
  // Declared outside the scope of the exit manager so that it outlives the managers, which go at
  // the closing brace.
  std::unique_ptr<vell::UIThreadObserver> observer;
  {
    vell::AtExitManager exit_manager;
    observer = std::make_unique<vell::UIThreadObserver>();
    // Creating the observer created the four managers.
    EXPECT_NE(vell::DeviceManager::InstanceIfExists(), nullptr);
    EXPECT_NE(vell::ItemLayoutManager::InstanceIfExists(), nullptr);
    EXPECT_NE(vell::CaptureDocumentManager::InstanceIfExists(), nullptr);
    EXPECT_NE(vell::DocumentDataCenter::InstanceIfExists(), nullptr);
  }
  // The destructor has to look for the managers without creating them. Had it made one again, the
  // matching check below would find it.
  observer.reset();
  EXPECT_EQ(vell::DeviceManager::InstanceIfExists(), nullptr);
  EXPECT_EQ(vell::ItemLayoutManager::InstanceIfExists(), nullptr);
  EXPECT_EQ(vell::CaptureDocumentManager::InstanceIfExists(), nullptr);
  EXPECT_EQ(vell::DocumentDataCenter::InstanceIfExists(), nullptr);
  vell_app::ZAppInterface::Destroy();
}

TEST_F(HostEventsTest, NullCallbacksPostNothing) {
  // Each post function refuses a null callback by returning false, so no task is queued. The last
  // call has a callback but no document and is refused as well.
  EXPECT_FALSE(vell::PostDeviceTask(nullptr, &host_, {MakeDevice("s", "ip", "d", 0, 0)}));
  EXPECT_FALSE(vell::PostLayoutTask(nullptr, &host_, {}));
  EXPECT_FALSE(vell::PostCaptureTasksTask(nullptr, &host_, "capture", {}));
  EXPECT_FALSE(vell::PostDocumentTask(nullptr, &host_, vell::Document::Create("a", "b", "c", {})));
  EXPECT_FALSE(vell::PostDocumentTask(&Host::OnDocument, &host_, nullptr));
  // Once the thread has stopped, no task can still reach the host, so an empty order means that
  // nothing was called.
  VellUIThread::StopCallbackThread();
  EXPECT_TRUE(host_.order().empty());
}

}  // namespace
}  // namespace vell_test
