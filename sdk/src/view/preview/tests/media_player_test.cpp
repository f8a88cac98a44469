#include "view/preview/live_stream_player.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMetaType>
#include <QSignalSpy>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "support/pilot_sim_helper.h"
#include "view/preview/media_engine.h"
#include "view/preview/widget_renderer.h"

namespace vell {
namespace media {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kWaitLimit{20000};
const QSize kRendererSize(96, 54);
constexpr char kScenario[] = R"({"seats": 2, "timings": {"frame_interval_ms": 40}})";

// Reaches the engine the player owns.
class PlayerPeer : public LiveStreamPlayer {
 public:
  using FFmpegMediaPlayer::engine;
};

class CountingRenderer : public WidgetRenderer {
 public:
  int frames_drawn = 0;

 protected:
  void DrawFrame() override {
    WidgetRenderer::DrawFrame();
    if (painter() && !frame_image().isNull())
      ++frames_drawn;
  }
};

// Runs the Qt main thread's events until `done` holds; false after kWaitLimit.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + kWaitLimit;
  while (!done()) {
    if (Clock::now() > deadline)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

// Ends the test process when a step on the main thread does not finish within the limit
// (a stop that cannot break off its decode thread would hang the run).
class StepGuard {
 public:
  explicit StepGuard(const char* what) : what_(what), done_(finished_.get_future()) {
    watcher_ = std::thread([this] {
      if (done_.wait_for(kWaitLimit) != std::future_status::ready) {
        std::fprintf(stderr, "hang guard: %s did not finish\n", what_);
        std::fflush(stderr);
        std::_Exit(3);
      }
    });
  }
  ~StepGuard() {
    finished_.set_value();
    watcher_.join();
  }

 private:
  const char* what_;
  std::promise<void> finished_;
  std::future<void> done_;
  std::thread watcher_;
};

std::vector<int> Codes(const QSignalSpy& spy) {
  std::vector<int> codes;
  for (const QList<QVariant>& call : spy)
    codes.push_back(call.at(0).toInt());
  return codes;
}

// A TCP listener on loopback that never accepts: connects succeed (the kernel queues them)
// and nothing is ever answered.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() {
    if (fd_ >= 0)
      close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port that nothing listens on (bound once to find it, then closed).
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

class MediaPlayerTest : public ::testing::Test {
 protected:
  void StartSimulator() {
    vell_test::PilotSimProcess::Options options;
    options.scenario_json = kScenario;
    sim_ = std::make_unique<vell_test::PilotSimProcess>(options);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    live_port_ = sim_->LivePort();
    ASSERT_GT(live_port_, 0);
  }

  QString StreamUrl(const char* item = "desk-01") const {
    return QString("http://127.0.0.1:%1/item/%2").arg(live_port_).arg(item);
  }

  // A player drawing into a shown renderer, playing the desk stream until frames are drawn.
  void StartPlaying() {
    StartSimulator();
    player_ = std::make_unique<PlayerPeer>();
    spy_ = std::make_unique<QSignalSpy>(player_.get(), &MediaPlayer::PlayerStatusChanged);
    renderer_ = std::make_unique<CountingRenderer>();
    // Small, so that Qt's raster engine blends each paint on the main thread: it hands the
    // rows of a large blend to its own thread pool, whose hand-offs TSan cannot see.
    renderer_->resize(kRendererSize);
    renderer_->show();
    player_->SetRenderer(renderer_.get());
    ASSERT_TRUE(player_->Play(StreamUrl()));
    ASSERT_TRUE(WaitFor([&] { return renderer_->frames_drawn > 0; }));
    ASSERT_EQ(player_->Status(), MediaPlayer::kPlaying);
  }

  std::unique_ptr<vell_test::PilotSimProcess> sim_;
  int live_port_ = 0;
  std::unique_ptr<PlayerPeer> player_;
  std::unique_ptr<QSignalSpy> spy_;
  std::unique_ptr<CountingRenderer> renderer_;
};

TEST_F(MediaPlayerTest, LivePlayerIsTunedAndRegistersItsStatusType) {
  PlayerPeer player;
  EXPECT_TRUE(QMetaType::fromName("vell::media::MediaPlayer::PlayerStatus").isValid());
  EXPECT_EQ(player.Status(), MediaPlayer::kNoStatus);
  EXPECT_EQ(player.engine()->play_mode(), MediaEngine::kLivePlayMode);
  EXPECT_EQ(player.engine()->buffer_mode(), MediaEngine::kBufferPackets);
  EXPECT_EQ(player.engine()->buffer_value(), 1);
}

// The status crosses queued connections (an unregistered type would be dropped with
// "Cannot queue arguments"); a queued connection on one thread copies it all the same.
TEST_F(MediaPlayerTest, StatusChangeCrossesAQueuedConnection) {
  PlayerPeer player;
  QObject receiver;
  std::vector<int> received;
  QObject::connect(
      &player, &MediaPlayer::PlayerStatusChanged, &receiver,
      [&received](MediaPlayer::PlayerStatus status) { received.push_back(status); },
      Qt::QueuedConnection);
  emit player.PlayerStatusChanged(MediaPlayer::kPaused);
  EXPECT_TRUE(received.empty());  // not called directly
  ASSERT_TRUE(WaitFor([&] { return !received.empty(); }));
  EXPECT_EQ(received, std::vector<int>{MediaPlayer::kPaused});
}

TEST_F(MediaPlayerTest, EmptyAddressIsRefusedAndStartsNothing) {
  PlayerPeer player;
  QSignalSpy spy(&player, &MediaPlayer::PlayerStatusChanged);
  EXPECT_FALSE(player.Play(QString()));
  EXPECT_FALSE(player.engine()->HasDecodeThread());
  EXPECT_EQ(player.Status(), MediaPlayer::kNoStatus);
  EXPECT_EQ(player.engine()->media_status(), MediaEngine::kNoMediaStatus);
  EXPECT_TRUE(spy.isEmpty());
}

TEST_F(MediaPlayerTest, StreamFramesReachTheRendererAtTheStreamSize) {
  ASSERT_NO_FATAL_FAILURE(StartPlaying());
  EXPECT_EQ(renderer_->video_frame_size(), QSize(640, 360));
  EXPECT_EQ(renderer_->display_rect(), QRect(QPoint(0, 0), kRendererSize));
  EXPECT_EQ(Codes(*spy_), std::vector<int>{MediaPlayer::kPlaying});
  EXPECT_TRUE(player_->engine()->IsPlaying());
  EXPECT_EQ(player_->engine()->media_status(), MediaEngine::kNoMediaStatus);
  // A picture of the stream, not a blank: the simulator's desk camera draws on grey.
  const QImage frame = renderer_->frame_image();
  EXPECT_EQ(frame.format(), QImage::Format_RGB32);
  EXPECT_NE(frame.pixel(0, 0), frame.pixel(frame.width() / 2, frame.height() / 2));
}

TEST_F(MediaPlayerTest, StatusSequenceThroughSecondStartPauseResumeAndStop) {
  ASSERT_NO_FATAL_FAILURE(StartPlaying());

  emit player_->engine()->Started();  // a second start changes nothing
  EXPECT_EQ(Codes(*spy_), std::vector<int>{MediaPlayer::kPlaying});

  EXPECT_TRUE(player_->Pause(true));
  EXPECT_EQ(player_->Status(), MediaPlayer::kPaused);
  EXPECT_TRUE(player_->Pause(true));  // already paused: no change

  EXPECT_TRUE(player_->Pause(false));
  EXPECT_EQ(player_->Status(), MediaPlayer::kPlaying);
  // Resuming shows live pictures again.
  const int64_t received = renderer_->frames_received();
  ASSERT_TRUE(WaitFor([&] { return renderer_->frames_received() > received; }));

  {
    StepGuard guard("Stop while playing");
    player_->Stop();
  }
  EXPECT_EQ(player_->Status(), MediaPlayer::kStopped);
  EXPECT_FALSE(player_->engine()->HasDecodeThread());
  EXPECT_EQ(Codes(*spy_), (std::vector<int>{MediaPlayer::kPlaying, MediaPlayer::kPaused,
                                            MediaPlayer::kPlaying, MediaPlayer::kStopped}));
}

TEST_F(MediaPlayerTest, PausedPlayerKeepsReadingAndShowsNothing) {
  ASSERT_NO_FATAL_FAILURE(StartPlaying());
  ASSERT_TRUE(player_->Pause(true));
  QCoreApplication::processEvents();  // a frame that was already on its way
  const int64_t received = renderer_->frames_received();
  const int64_t put = player_->engine()->frame_counts().put;
  // While paused the stream is still read: the simulator's stream does not stall, and no
  // picture reaches the mailbox or the renderer.
  std::this_thread::sleep_for(milliseconds(300));
  QCoreApplication::processEvents();
  EXPECT_EQ(renderer_->frames_received(), received);
  EXPECT_EQ(player_->engine()->frame_counts().put, put);
  EXPECT_EQ(player_->Status(), MediaPlayer::kPaused);
  ASSERT_TRUE(player_->Pause(false));
  ASSERT_TRUE(WaitFor([&] { return renderer_->frames_received() > received; }));
}

TEST_F(MediaPlayerTest, SimulatorQuittingMidStreamStopsOnce) {
  ASSERT_NO_FATAL_FAILURE(StartPlaying());
  EXPECT_EQ(sim_->Stop(), 0);
  ASSERT_TRUE(WaitFor([&] { return player_->Status() == MediaPlayer::kStopped; }));
  EXPECT_FALSE(player_->engine()->HasDecodeThread());
  EXPECT_FALSE(player_->engine()->IsPlaying());
  QCoreApplication::processEvents();
  EXPECT_EQ(Codes(*spy_), (std::vector<int>{MediaPlayer::kPlaying, MediaPlayer::kStopped}));
}

TEST_F(MediaPlayerTest, OpeningASilentListenerReportsLoading) {
  SilentListener listener;
  ASSERT_GT(listener.port(), 0);
  PlayerPeer player;
  QSignalSpy spy(&player, &MediaPlayer::PlayerStatusChanged);
  ASSERT_TRUE(player.Play(QString("http://127.0.0.1:%1/item/desk-01").arg(listener.port())));
  EXPECT_EQ(player.Status(), MediaPlayer::kLoading);
  const auto until = Clock::now() + milliseconds(200);
  while (Clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(player.Status(), MediaPlayer::kLoading);
  EXPECT_TRUE(player.engine()->HasDecodeThread());
  {
    StepGuard guard("Stop while opening");
    player.Stop();
  }
  EXPECT_FALSE(player.engine()->HasDecodeThread());
  EXPECT_EQ(player.Status(), MediaPlayer::kNoStatus);
  EXPECT_TRUE(spy.isEmpty());
}

// Stop and destruction break off the decode thread in each phase of a stream's life.
enum class Phase { kPlaying, kOpeningSilentListener, kServerGone };
enum class Ending { kStop, kDestroy };
struct EndCase {
  const char* name;
  Phase phase;
  Ending ending;
};

class MediaPlayerEndTest : public MediaPlayerTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(MediaPlayerEndTest, EndsAndJoinsTheDecodeThread) {
  const EndCase& end = GetParam();
  SilentListener listener;
  if (end.phase == Phase::kOpeningSilentListener) {
    player_ = std::make_unique<PlayerPeer>();
    ASSERT_TRUE(player_->Play(QString("http://127.0.0.1:%1/x").arg(listener.port())));
    EXPECT_EQ(player_->Status(), MediaPlayer::kLoading);
  } else {
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    if (end.phase == Phase::kServerGone) {
      sim_->Kill();
      ASSERT_TRUE(WaitFor([&] { return player_->Status() == MediaPlayer::kStopped; }));
    }
  }
  StepGuard guard(end.name);
  if (end.ending == Ending::kStop) {
    player_->Stop();
    EXPECT_FALSE(player_->engine()->HasDecodeThread());
    EXPECT_FALSE(player_->engine()->IsPlaying());
    if (end.phase != Phase::kOpeningSilentListener) {
      EXPECT_EQ(player_->Status(), MediaPlayer::kStopped);
    }
  }
  renderer_.reset();  // the renderer may go first: the engine only holds a guarded pointer
  player_.reset();
  QCoreApplication::processEvents();
}

INSTANTIATE_TEST_SUITE_P(
    Phases,
    MediaPlayerEndTest,
    ::testing::Values(EndCase{"StopWhilePlaying", Phase::kPlaying, Ending::kStop},
                      EndCase{"DestroyWhilePlaying", Phase::kPlaying, Ending::kDestroy},
                      EndCase{"StopWhileOpening", Phase::kOpeningSilentListener, Ending::kStop},
                      EndCase{"DestroyWhileOpening", Phase::kOpeningSilentListener,
                              Ending::kDestroy},
                      EndCase{"StopAfterServerGone", Phase::kServerGone, Ending::kStop},
                      EndCase{"DestroyAfterServerGone", Phase::kServerGone, Ending::kDestroy}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// Addresses that never open: the status stays, one WARNING names the address, no retry.
struct RefusedCase {
  const char* name;
  std::function<QString(const QString& jpeg_path)> address;
};

class MediaPlayerRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(MediaPlayerRefusedTest, LeavesTheStatusAndWarnsOnce) {
  // A real picture file, which FFmpeg would play if the address were allowed to open it.
  const QString jpeg_path = QDir::temp().filePath("desk.jpg");
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  ASSERT_TRUE(picture.save(jpeg_path, "JPEG"));
  const QString address = GetParam().address(jpeg_path);

  vell_test::ScopedLogCapture log;
  PlayerPeer player;
  QSignalSpy spy(&player, &MediaPlayer::PlayerStatusChanged);
  ASSERT_TRUE(player.Play(address));  // handed on; the failure comes later
  const std::string needle = "Failed to open media stream " + address.toStdString();
  ASSERT_TRUE(WaitFor([&] { return !player.engine()->HasDecodeThread(); }));
  EXPECT_EQ(log.Count(needle), 1u);
  const auto lines = log.Matching(needle);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].severity, vell::LOG_WARNING);
  EXPECT_EQ(player.Status(), MediaPlayer::kNoStatus);
  EXPECT_EQ(player.engine()->media_status(), MediaEngine::kNoMediaStatus);
  EXPECT_FALSE(player.engine()->IsPlaying());
  EXPECT_TRUE(spy.isEmpty());
  EXPECT_EQ(player.engine()->frame_counts().put, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses,
    MediaPlayerRefusedTest,
    ::testing::Values(
        RefusedCase{"ClosedPort",
                    [](const QString&) {
                      return QString("http://127.0.0.1:%1/item/desk-01").arg(ClosedPort());
                    }},
        RefusedCase{"FileScheme", [](const QString& path) { return "file:" + path; }},
        RefusedCase{"PlainPath", [](const QString& path) { return path; }},
        RefusedCase{"NestedFile",
                    [](const QString& path) { return "subfile,,start,0,end,0,,:" + path; }}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A password in a refused address stays out of the log; the address is still named.
TEST(MediaPlayerLogTest, WarningLeavesOutTheAddressUserInfo) {
  const int port = ClosedPort();
  const QString address = QString("http://teacher:s3cret@127.0.0.1:%1/item/desk-01").arg(port);
  vell_test::ScopedLogCapture log;
  PlayerPeer player;
  ASSERT_TRUE(player.Play(address));
  ASSERT_TRUE(WaitFor([&] { return !player.engine()->HasDecodeThread(); }));
  EXPECT_EQ(log.Count("Failed to open media stream http://127.0.0.1:" + std::to_string(port) +
                      "/item/desk-01"),
            1u);
  EXPECT_FALSE(log.Contains("s3cret"));
  EXPECT_FALSE(log.Contains("teacher"));
}

// A GUI thread that is blocked costs frames, never a queue of them: during the block the
// newer pictures replace the waiting one; afterwards the renderer gets that one newest frame.
TEST_F(MediaPlayerTest, BlockedGuiGetsOnlyTheNewestFrame) {
  ASSERT_NO_FATAL_FAILURE(StartPlaying());
  QCoreApplication::processEvents();
  const FrameMailbox::Counts before = player_->engine()->frame_counts();
  const int64_t received_before = renderer_->frames_received();

  const auto blocked_since = Clock::now();
  const auto limit = blocked_since + kWaitLimit;
  while (Clock::now() - blocked_since < milliseconds(1000) ||
         player_->engine()->frame_counts().dropped < before.dropped + 3) {
    ASSERT_LT(Clock::now(), limit) << "the stream delivered no frames while the GUI was blocked";
    std::this_thread::sleep_for(milliseconds(10));
  }
  const FrameMailbox::Counts during = player_->engine()->frame_counts();
  EXPECT_EQ(during.taken, before.taken);  // nothing was taken while blocked
  EXPECT_GE(during.put - before.put, 3);

  QCoreApplication::processEvents();
  const FrameMailbox::Counts after = player_->engine()->frame_counts();
  // One delivery for the whole block (a frame or two may arrive during this very call).
  EXPECT_GE(after.taken - before.taken, 1);
  EXPECT_LE(after.taken - before.taken, 2);
  EXPECT_EQ(renderer_->frames_received() - received_before, after.taken - before.taken);
  EXPECT_GE(after.dropped - before.dropped, 3);
}

}  // namespace
}  // namespace media
}  // namespace vell
