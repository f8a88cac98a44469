// The facade's callback entries called the way the client's threads call them: which signal
// each gives, what the records carry, which video frames are dropped, the eco-mode answer,
// deliveries from several threads at once, queued delivery to the main thread, and the
// instance's retirement.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "ipc/ipc_frame.h"
#include "support/log_capture.h"

namespace vell_app {
namespace {

// Qt's warnings of this process, for the ones a missing type registration gives.
struct QtWarnings {
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  // A static function because qInstallMessageHandler takes a plain function pointer. It locks
  // because Qt calls it on whichever thread wrote the message.
  static void Handler(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().push_back(message.toStdString());
  }
};

// The size and format are the same for each page; the bytes and the id differ, so a mix-up between
// pages shows. The bytes are no image of that size, which does not matter because they are only
// carried and compared.
pilot::SDocumentPage Page(const std::string& bytes, const std::string& page_id) {
  pilot::SDocumentPage page;
  page.image_data = bytes;
  page.width = 840;
  page.height = 1188;
  page.pixel_format = 4;
  page.page_id = page_id;
  pilot::QRCode code;
  code.text = "1&1&studentId=" + page_id;
  code.polygon = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  page.qrcodes = {code};
  return page;
}

// Derives each text from `n`, so a record that lands in the wrong place is told apart: Document(2)
// has item "desk-02", task "task-2" and pages "p2-1" and "p2-2".
pilot::SDocumentInfo Document(int n) {
  const std::string tag = std::to_string(n);
  pilot::SDocumentInfo document;
  document.item_id = "desk-0" + tag;
  document.task_id = "task-" + tag;
  document.capture_id = "capture-" + tag;
  // The first page starts with bytes above 0x7f, which a detour through a text encoding would
  // change. The space after \xd8 ends the hex escape.
  document.pages = {Page(std::string("\xff\xd8 page ") + tag, "p" + tag + "-1"),
                    Page("second " + tag, "p" + tag + "-2")};
  pilot::QRCode outside;
  outside.text = "studentId=S00" + tag;
  outside.polygon = {{10, 20}, {30, 20}, {30, 40}, {10, 40}};
  document.outside_qrcodes = {outside};
  return document;
}

// The size assertions guard the indexing below them. A failed ASSERT leaves this helper only; the
// calling test goes on.
void ExpectSameQRCodes(const std::vector<pilot::QRCode>& got,
                       const std::vector<pilot::QRCode>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].text, expected[i].text);
    ASSERT_EQ(got[i].polygon.size(), expected[i].polygon.size());
    for (size_t p = 0; p < got[i].polygon.size(); ++p) {
      EXPECT_EQ(got[i].polygon[p].x, expected[i].polygon[p].x);
      EXPECT_EQ(got[i].polygon[p].y, expected[i].polygon[p].y);
    }
  }
}

void ExpectSameDocument(const DocumentData& got, const pilot::SDocumentInfo& expected) {
  SCOPED_TRACE(expected.task_id);
  EXPECT_EQ(got.item_id, expected.item_id);
  EXPECT_EQ(got.task_id, expected.task_id);
  EXPECT_EQ(got.capture_id, expected.capture_id);
  EXPECT_FALSE(got.nested);
  ASSERT_EQ(got.pages.size(), expected.pages.size());
  for (size_t i = 0; i < got.pages.size(); ++i) {
    EXPECT_EQ(got.pages[i].image_data, expected.pages[i].image_data);
    EXPECT_EQ(got.pages[i].width, expected.pages[i].width);
    EXPECT_EQ(got.pages[i].height, expected.pages[i].height);
    EXPECT_EQ(got.pages[i].pixel_format, expected.pages[i].pixel_format);
    EXPECT_EQ(got.pages[i].page_id, expected.pages[i].page_id);
    ExpectSameQRCodes(got.pages[i].qrcodes, expected.pages[i].qrcodes);
  }
  ExpectSameQRCodes(got.outside_qrcodes, expected.outside_qrcodes);
}

pilot::CaptureStatusData Status(int status, const std::string& item, int queue_index) {
  pilot::CaptureStatusData data;
  data.item_id = item;
  // The cast from int lets a test use a number that has no enumerator, such as the 6 used below.
  data.status = static_cast<pilot::CaptureStatus>(status);
  data.queue_index = queue_index;
  data.task_id = "task-" + item;
  data.capture_id = "capture-1";
  return data;
}

// Processes events until `done` holds (a hang guard, not a speed bound).
template <typename Done>
bool ProcessEventsUntil(Done done, int timeout_ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  // `done` is tested before the clock, so a condition that already holds returns true without an
  // event being processed.
  while (!done()) {
    if (timer.elapsed() > timeout_ms)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Gives each test its own published instance, without a client, and the callback table to call
// directly. TearDown retires the instance; the entries emit on the published one, so lambdas still
// connected to a retired instance, with references to a finished test's locals, are not called by
// later tests.
class FacadeHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ZAppInterface::Create());
    app_ = ZAppInterface::Instance();
    ASSERT_NE(app_, nullptr);
    table_ = ZAppInterface::CallbackTable();
  }
  void TearDown() override { ZAppInterface::Destroy(); }

  ZAppInterface* app_ = nullptr;
  pilot::NotifyCallbacks table_;
  vell_test::ScopedLogCapture capture_;
};

// Calls the entries one after another and checks which signals came, in which order and with what
// arguments. No client takes part, and each call is made on the test's own thread.
TEST_F(FacadeHandlersTest, EveryEntryIsSetAndEachGivesItsOwnSignal) {
  ASSERT_NE(table_.on_documents, nullptr);
  ASSERT_NE(table_.on_capture_status, nullptr);
  ASSERT_NE(table_.on_command_key, nullptr);
  ASSERT_NE(table_.reserved, nullptr);
  ASSERT_NE(table_.on_layout_changed, nullptr);
  ASSERT_NE(table_.on_devices, nullptr);
  ASSERT_NE(table_.on_device_state, nullptr);
  ASSERT_NE(table_.on_video_frame, nullptr);
  ASSERT_NE(table_.on_eco_mode_changed, nullptr);
  ASSERT_NE(table_.can_enter_eco_mode, nullptr);

  // One list for the lambdas, so it also shows the order between different signals. Connected
  // without a receiver object, they run directly inside the emitting call, on this thread, and
  // need no lock.
  std::vector<std::string> emitted;
  std::vector<pilot::ECommandKey> keys;
  std::vector<std::vector<pilot::Device>> device_lists;
  std::vector<std::pair<pilot::Device, pilot::DeviceState>> states;
  std::vector<bool> eco;
  QObject::connect(app_, &ZAppInterface::sigVideoImage,
                   [&](QImage) { emitted.push_back("image"); });
  QObject::connect(app_, &ZAppInterface::sigCmdKey, [&](pilot::ECommandKey key) {
    emitted.push_back("key");
    keys.push_back(key);
  });
  QObject::connect(app_, &ZAppInterface::sigDocStatus,
                   [&](std::vector<pilot::CaptureStatusData>) { emitted.push_back("status"); });
  QObject::connect(app_, &ZAppInterface::sigNewDocument,
                   [&](Documents&) { emitted.push_back("documents"); });
  QObject::connect(app_, &ZAppInterface::sigLayoutChanged, [&] { emitted.push_back("layout"); });
  // No entry should raise Connected, which belongs to Connect(); a stray emission would appear in
  // `emitted`.
  QObject::connect(app_, &ZAppInterface::Connected,
                   [&](pilot::Error) { emitted.push_back("connected"); });
  QObject::connect(app_, &ZAppInterface::sigReceivedDevices,
                   [&](std::vector<pilot::Device> devices) {
                     emitted.push_back("devices");
                     device_lists.push_back(devices);
                   });
  QObject::connect(app_, &ZAppInterface::sigDeviceStateChanged,
                   [&](pilot::Device device, pilot::DeviceState state) {
                     emitted.push_back("state");
                     states.emplace_back(device, state);
                   });
  QObject::connect(app_, &ZAppInterface::sigEcoModeEnableChanged, [&](bool entered) {
    emitted.push_back("eco");
    eco.push_back(entered);
  });

  table_.reserved();
  EXPECT_TRUE(emitted.empty()) << "entry 3 does nothing";

  const pilot::ECommandKey key = pilot::kCommandKeyF5;
  table_.on_command_key(&key);
  pilot::Layout layout;
  layout.kind = pilot::kLayoutKindDesk;
  table_.on_layout_changed(&layout);
  pilot::Device a;
  a.ip = "127.0.0.2";
  a.col = 1;
  a.row = 2;
  a.id = "device-01";
  a.type = 1;
  a.serial = "SN000001";
  // Differs from `a` in address and id only, so the checks below show that the second record is
  // passed with its own values and the shared ones.
  pilot::Device b = a;
  b.ip = "127.0.0.3";
  b.id = "device-02";
  const std::vector<pilot::Device> devices = {a, b};
  table_.on_devices(&devices);
  pilot::DeviceState state;
  // Two flags are set and the others left at their defaults, so flags swapped on the way would
  // fail the checks below.
  state.wifi_is_valid = true;
  state.vf_cam_is_valid = true;
  table_.on_device_state(&b, &state);
  const bool entered = true;
  table_.on_eco_mode_changed(&entered);
  // The client never passes null; a null argument gives nothing rather than a crash.
  table_.on_command_key(nullptr);
  table_.on_devices(nullptr);
  table_.on_device_state(nullptr, &state);
  table_.on_eco_mode_changed(nullptr);
  table_.on_documents(nullptr);
  table_.on_capture_status(nullptr);
  // The exception among the null calls: the signal carries no layout, so the entry emits even for
  // a null pointer. That is the second "layout" in the expected list.
  table_.on_layout_changed(nullptr);

  EXPECT_EQ(emitted,
            (std::vector<std::string>{"key", "layout", "devices", "state", "eco", "layout"}));
  EXPECT_EQ(keys, std::vector<pilot::ECommandKey>{pilot::kCommandKeyF5});
  ASSERT_EQ(device_lists.size(), 1u);
  ASSERT_EQ(device_lists[0].size(), 2u);
  EXPECT_EQ(device_lists[0][1].ip, "127.0.0.3");
  EXPECT_EQ(device_lists[0][1].id, "device-02");
  EXPECT_EQ(device_lists[0][1].serial, "SN000001");
  EXPECT_EQ(device_lists[0][1].col, 1);
  EXPECT_EQ(device_lists[0][1].row, 2);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].first.id, "device-02");
  EXPECT_FALSE(states[0].second.connected);
  EXPECT_TRUE(states[0].second.wifi_is_valid);
  EXPECT_FALSE(states[0].second.doc_cam_is_valid);
  EXPECT_TRUE(states[0].second.vf_cam_is_valid);
  EXPECT_EQ(eco, std::vector<bool>{true});
  EXPECT_TRUE(capture_.Lines().empty());
}

// Documents go in as 3, 1, 2, so sorting by id would be noticed as well as splitting the delivery
// over several signals.
TEST_F(FacadeHandlersTest, ThreeDocumentsArriveInOneSignalInDeliveryOrder) {
  const std::vector<pilot::SDocumentInfo> delivered = {Document(3), Document(1), Document(2)};
  std::vector<Documents> received;
  // Copies the list of pointers, not the records. The copy keeps the records alive after the entry
  // has returned and dropped its own list.
  QObject::connect(app_, &ZAppInterface::sigNewDocument,
                   [&](Documents& documents) { received.push_back(documents); });
  table_.on_documents(&delivered);

  ASSERT_EQ(received.size(), 1u);
  ASSERT_EQ(received[0].size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_NE(received[0][i], nullptr);
    ExpectSameDocument(*received[0][i], delivered[i]);
    // The receiver's pointer is the only one left: the record lives as long as it keeps it.
    EXPECT_EQ(received[0][i].use_count(), 1);
  }
}

TEST_F(FacadeHandlersTest, StatusRecordsPassUnchangedInOneSignal) {
  // 6 is no status the client names: a task of a capture cut short, passed on as it comes.
  const std::vector<pilot::CaptureStatusData> delivered = {
      Status(1, "desk-01", 0), Status(2, "desk-02", 3), Status(6, "desk-03", 0)};
  std::vector<std::vector<pilot::CaptureStatusData>> received;
  QObject::connect(
      app_, &ZAppInterface::sigDocStatus,
      [&](std::vector<pilot::CaptureStatusData> statuses) { received.push_back(statuses); });
  table_.on_capture_status(&delivered);

  ASSERT_EQ(received.size(), 1u);
  ASSERT_EQ(received[0].size(), delivered.size());
  for (size_t i = 0; i < delivered.size(); ++i) {
    EXPECT_EQ(received[0][i].item_id, delivered[i].item_id);
    EXPECT_EQ(received[0][i].status, delivered[i].status);
    EXPECT_EQ(received[0][i].queue_index, delivered[i].queue_index);
    EXPECT_EQ(received[0][i].task_id, delivered[i].task_id);
    EXPECT_EQ(received[0][i].capture_id, delivered[i].capture_id);
  }
}

// Each bad frame must give no image; then a good one is compared byte for byte, and a frame with
// surplus bytes is cut to its stated size.
TEST_F(FacadeHandlersTest, FramesWithBadSizesAreDroppedAndAGoodOneIsCopiedIntoAnImage) {
  constexpr int kWidth = 640;
  constexpr int kHeight = 360;
  constexpr int kBytes = kWidth * kHeight * 4;
  std::vector<uint8_t> pixels(kBytes + 64);
  // A row has 2560 bytes and 7 * 2560 is a multiple of 256, so i * 7 alone would repeat in each
  // row. Adding i / 2560 makes neighbouring rows differ by one, and a row copied from the wrong
  // offset shows.
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(i * 7 + i / 2560);

  std::vector<QImage> images;
  QObject::connect(app_, &ZAppInterface::sigVideoImage,
                   [&](QImage image) { images.push_back(image); });
  struct Case {
    const char* name;
    int32_t width;
    int32_t height;
    int32_t size;
    bool null_data;
  };
  // 65536 * 65536 is 2^32, which is 0 in 32 bits; 46341 * 46341 is 2147488281, which wraps to
  // -2147479015. A size check done in 32 bits could take both for small enough. The last row
  // claims 2147483647 bytes although the buffer holds 921664, so accepting it would read far
  // outside.
  const Case dropped[] = {
      {"null pixels", kWidth, kHeight, kBytes, true},
      {"no bytes", kWidth, kHeight, 0, false},
      {"width 0", 0, kHeight, kBytes, false},
      {"height 0", kWidth, 0, kBytes, false},
      {"negative width", -kWidth, kHeight, kBytes, false},
      {"negative height", kWidth, -kHeight, kBytes, false},
      {"negative byte count", kWidth, kHeight, -kBytes, false},
      {"one byte short", kWidth, kHeight, kBytes - 1, false},
      // Products that overflow 32 bits: 0 and a negative number as signed products.
      {"65536 x 65536", 65536, 65536, kBytes, false},
      {"46341 x 46341", 46341, 46341, kBytes, false},
      {"largest", INT32_MAX, INT32_MAX, INT32_MAX, false},
  };
  for (const Case& c : dropped) {
    pilot::IpcFrame frame;
    frame.width = c.width;
    frame.height = c.height;
    frame.size = c.size;
    frame.data = c.null_data ? nullptr : pixels.data();
    table_.on_video_frame(&frame);
    EXPECT_TRUE(images.empty()) << c.name;
    // Keeps an image wrongly emitted for one case from failing the cases after it.
    images.clear();
  }
  table_.on_video_frame(nullptr);
  EXPECT_TRUE(images.empty());

  pilot::IpcFrame frame;
  frame.width = kWidth;
  frame.height = kHeight;
  frame.size = kBytes;
  frame.timestamp = 123456789;
  frame.data = pixels.data();
  table_.on_video_frame(&frame);
  ASSERT_EQ(images.size(), 1u);
  const std::vector<uint8_t> original(pixels.begin(), pixels.begin() + kBytes);
  // The image holds its own copy: the pool block is reused once the entry returns.
  std::fill(pixels.begin(), pixels.end(), 0);
  const QImage image = images[0];
  images.clear();
  EXPECT_EQ(image.format(), QImage::Format_RGB32);
  EXPECT_EQ(image.width(), kWidth);
  EXPECT_EQ(image.height(), kHeight);
  // 2560 bytes a line means no padding, which lets one memcmp cover the whole image.
  EXPECT_EQ(image.bytesPerLine(), kWidth * 4);
  ASSERT_EQ(image.sizeInBytes(), kBytes);
  EXPECT_EQ(std::memcmp(image.constBits(), original.data(), kBytes), 0);

  // More bytes than the rows need: the image is the frame's size.
  frame.data = original.data();
  // The frame now says 320 x 360 and needs 460800 of the 921600 bytes; the rest is ignored instead
  // of making the frame invalid.
  frame.size = kBytes;
  frame.width = kWidth / 2;
  table_.on_video_frame(&frame);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].width(), kWidth / 2);
  EXPECT_EQ(images[0].height(), kHeight);
  EXPECT_EQ(std::memcmp(images[0].constBits(), original.data(), kWidth / 2 * 4), 0);
  frame.data = nullptr;
}

// Four threads deliver 50 times each, three documents a time: 200 emissions and 600 task ids are
// expected.
TEST_F(FacadeHandlersTest, FourThreadsDeliveringAtOnceLoseNoRecord) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 50;
  std::mutex mutex;
  std::vector<std::string> task_ids;
  std::atomic<int> emissions{0};
  std::atomic<int> out_of_order{0};
  // `app_` belongs to the main thread, so an automatic connection would queue emissions from the
  // workers. The direct one runs the lambda on the delivering threads, possibly several at once,
  // which is why the counters are atomic and the list is locked.
  QObject::connect(
      app_, &ZAppInterface::sigNewDocument, app_,
      [&](Documents& documents) {
        ++emissions;
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < documents.size(); ++i) {
          // Position i must hold item i + 1 of the same delivery; a list shared between threads
          // would break this order.
          if (documents[i]->item_id != "desk-0" + std::to_string(i + 1))
            ++out_of_order;
          task_ids.push_back(documents[i]->task_id);
        }
      },
      Qt::DirectConnection);

  // Holds the workers back until the last one has been created, so that their deliveries overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      while (!go.load())
        std::this_thread::yield();
      for (int call = 0; call < kCalls; ++call) {
        std::vector<pilot::SDocumentInfo> documents = {Document(1), Document(2), Document(3)};
        // Makes each id unique: the first document of call 7 on thread 2 becomes "task-1@2/7".
        for (pilot::SDocumentInfo& document : documents)
          document.task_id += "@" + std::to_string(t) + "/" + std::to_string(call);
        table_.on_documents(&documents);
      }
    });
  }
  go.store(true);
  for (std::thread& worker : workers)
    worker.join();

  EXPECT_EQ(emissions.load(), kThreads * kCalls);
  EXPECT_EQ(out_of_order.load(), 0);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(task_ids.size(), static_cast<size_t>(kThreads * kCalls * 3));
  // A set drops duplicates, so equal sizes mean that no record came twice; together with the count
  // above, none was lost.
  EXPECT_EQ(std::set<std::string>(task_ids.begin(), task_ids.end()).size(), task_ids.size());
}

// Every signal that may cross to the main thread does, with its arguments intact, and Qt
// reports no type it cannot queue.
TEST_F(FacadeHandlersTest, SignalsReachTheMainThreadThroughQueuedConnections) {
  // Installed before the emissions because Qt reports an unqueueable argument type at the moment a
  // queued signal is emitted, here on the worker thread.
  qInstallMessageHandler(&QtWarnings::Handler);
  // Lives on the test's thread, so the queued lambdas run there, from processEvents, and the plain
  // locals they fill need no lock.
  QObject receiver;
  std::vector<std::string> arrived;
  std::vector<pilot::CaptureStatusData> statuses;
  QImage image;
  // sigNewDocument has no queued connection here because it passes its list by non-const
  // reference; Connected has none because nothing below calls Connect.
  const Qt::ConnectionType queued = Qt::QueuedConnection;
  QObject::connect(
      app_, &ZAppInterface::sigVideoImage, &receiver,
      [&](QImage frame) {
        arrived.push_back("image");
        image = frame;
      },
      queued);
  QObject::connect(
      app_, &ZAppInterface::sigCmdKey, &receiver,
      [&](pilot::ECommandKey) { arrived.push_back("key"); }, queued);
  QObject::connect(
      app_, &ZAppInterface::sigDocStatus, &receiver,
      [&](std::vector<pilot::CaptureStatusData> list) {
        arrived.push_back("status");
        statuses = list;
      },
      queued);
  QObject::connect(
      app_, &ZAppInterface::sigLayoutChanged, &receiver, [&] { arrived.push_back("layout"); },
      queued);
  QObject::connect(
      app_, &ZAppInterface::sigReceivedDevices, &receiver,
      [&](std::vector<pilot::Device> list) { arrived.push_back("devices " + list.at(0).ip); },
      queued);
  QObject::connect(
      app_, &ZAppInterface::sigDeviceStateChanged, &receiver,
      [&](pilot::Device device, pilot::DeviceState state) {
        arrived.push_back("state " + device.id + (state.doc_cam_is_valid ? " 1" : " 0"));
      },
      queued);
  QObject::connect(
      app_, &ZAppInterface::sigEcoModeEnableChanged, &receiver,
      [&](bool entered) { arrived.push_back(entered ? "eco on" : "eco off"); }, queued);

  // Emits from another thread out of locals that are gone when it ends. Delivery happens after
  // that, so the values checked below must be copies that travelled with the events.
  std::thread worker([this] {
    std::vector<uint8_t> pixels(16 * 8 * 4, 0x5a);
    pilot::IpcFrame frame;
    frame.width = 16;
    frame.height = 8;
    frame.size = static_cast<int32_t>(pixels.size());
    frame.data = pixels.data();
    table_.on_video_frame(&frame);
    frame.data = nullptr;
    const pilot::ECommandKey key = pilot::kCommandKeyF1;
    table_.on_command_key(&key);
    const std::vector<pilot::CaptureStatusData> list = {Status(2, "desk-02", 1),
                                                        Status(6, "desk-03", 0)};
    table_.on_capture_status(&list);
    table_.on_layout_changed(nullptr);
    pilot::Device device;
    device.ip = "127.0.0.9";
    device.id = "device-09";
    const std::vector<pilot::Device> devices = {device};
    table_.on_devices(&devices);
    pilot::DeviceState state;
    state.doc_cam_is_valid = true;
    table_.on_device_state(&device, &state);
    const bool entered = false;
    table_.on_eco_mode_changed(&entered);
  });
  // Joined before events are processed: the seven events are posted by then and wait in the main
  // thread's queue.
  worker.join();
  ASSERT_TRUE(ProcessEventsUntil([&] { return arrived.size() >= 7; }));
  // One more round, so that a surplus eighth event would reach `arrived` and fail the comparison.
  QCoreApplication::processEvents();
  qInstallMessageHandler(nullptr);

  // Events posted to one receiver with equal priority arrive in the order they were posted, so the
  // exact sequence can be compared.
  EXPECT_EQ(arrived,
            (std::vector<std::string>{"image", "key", "status", "layout", "devices 127.0.0.9",
                                      "state device-09 1", "eco off"}));
  EXPECT_EQ(image.size(), QSize(16, 8));
  // RGB32 has no alpha: pixel() reports 0xff in the top byte whatever the frame held there, and
  // 0x5a for each colour.
  EXPECT_EQ(image.pixel(3, 3), 0xff5a5a5au);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[1].status, 6);
  std::lock_guard<std::mutex> lock(QtWarnings::Mutex());
  for (const std::string& line : QtWarnings::Lines())
    EXPECT_EQ(line.find("Cannot queue"), std::string::npos) << line;
}

// Uses no fixture because it needs the time before Create and after Destroy. The table comes from
// a static function, so it can be fetched and called without an instance.
TEST(FacadeEcoQuestionTest, AnswersFalseWithoutAQueryAndWithoutAnInstance) {
  const pilot::NotifyCallbacks table = ZAppInterface::CallbackTable();
  EXPECT_FALSE(table.can_enter_eco_mode()) << "before Create";
  ASSERT_TRUE(ZAppInterface::Create());
  ZAppInterface* app = ZAppInterface::Instance();
  EXPECT_FALSE(table.can_enter_eco_mode()) << "no query installed";

  // A token to observe the query's lifetime: the query captures `held`, and `watch` expires when
  // the last copy of the query is destroyed.
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  std::thread::id asked_on;
  app->SetEcoModeQuery([held, &asked_on] {
    asked_on = std::this_thread::get_id();
    return true;
  });
  held.reset();
  // Asked on the thread that asks (the client's eco monitor).
  std::thread monitor([&] { EXPECT_TRUE(table.can_enter_eco_mode()); });
  // Read before join(), after which get_id() gives the empty id.
  const std::thread::id monitor_id = monitor.get_id();
  monitor.join();
  EXPECT_EQ(asked_on, monitor_id);

  app->SetEcoModeQuery([] { return false; });
  EXPECT_FALSE(table.can_enter_eco_mode());
  EXPECT_TRUE(watch.expired()) << "a replaced query is released";
  app->SetEcoModeQuery([] { return true; });
  EXPECT_TRUE(table.can_enter_eco_mode());
  app->SetEcoModeQuery({});
  EXPECT_FALSE(table.can_enter_eco_mode());

  auto kept = std::make_shared<int>(2);
  watch = kept;
  // Same token as above, this time with the query still installed when Destroy runs. The retired
  // object is not freed, so its destructor cannot be what releases the query.
  app->SetEcoModeQuery([kept] { return true; });
  kept.reset();
  ZAppInterface::Destroy();
  EXPECT_FALSE(table.can_enter_eco_mode()) << "after Destroy";
  EXPECT_TRUE(watch.expired()) << "Destroy releases the query";
}

// Follows two instances through creation and retirement. Earlier tests must have destroyed theirs,
// or the first check fails.
TEST(FacadeLifecycleTest, DestroyTwiceIsHarmlessAndARetiredFacadeFindsNoClient) {
  vell_test::ScopedLogCapture capture;
  EXPECT_EQ(ZAppInterface::Instance(), nullptr);
  ZAppInterface::Destroy();
  ASSERT_TRUE(ZAppInterface::Create());
  ZAppInterface* first = ZAppInterface::Instance();
  ASSERT_TRUE(ZAppInterface::Create());
  EXPECT_EQ(ZAppInterface::Instance(), first) << "Create keeps the instance it has";
  EXPECT_EQ(first->thread(), QCoreApplication::instance()->thread());

  ZAppInterface::Destroy();
  EXPECT_EQ(ZAppInterface::Instance(), nullptr);
  ZAppInterface::Destroy();
  EXPECT_EQ(ZAppInterface::Instance(), nullptr);

  // A caller that kept the pointer still reaches a live object, which holds no client.
  pilot::Layout layout;
  EXPECT_EQ(first->GetLayout(pilot::LayoutParam(), &layout), pilot::kErrorNotConnected);
  EXPECT_EQ(first->StopCaptureAll(), pilot::kErrorNotConnected);
  // A retired instance takes no new client: Initialize reports an error instead of starting one.
  EXPECT_EQ(first->Initialize("", true, ""), pilot::kErrorThreadFailed);

  // The handlers reach only the published instance.
  ASSERT_TRUE(ZAppInterface::Create());
  ZAppInterface* second = ZAppInterface::Instance();
  // The first object still exists, so the new one cannot have been given the same address.
  ASSERT_NE(second, first);
  int to_first = 0;
  int to_second = 0;
  QObject::connect(first, &ZAppInterface::sigLayoutChanged, [&] { ++to_first; });
  QObject::connect(second, &ZAppInterface::sigLayoutChanged, [&] { ++to_second; });
  // The handlers are static and look up the instance at the time of the call, so connections on
  // `first` stay silent.
  ZAppInterface::CallbackTable().on_layout_changed(nullptr);
  EXPECT_EQ(to_first, 0);
  EXPECT_EQ(to_second, 1);
  ZAppInterface::Destroy();
  ZAppInterface::CallbackTable().on_layout_changed(nullptr);
  EXPECT_EQ(to_second, 1);
}

}  // namespace
}  // namespace vell_app
