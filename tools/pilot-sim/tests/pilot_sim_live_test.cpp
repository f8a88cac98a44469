// Live streams as a player meets them: the URLs StartItemLive and StartPatrolLive hand out
// open with FFmpeg's own demuxer and yield JPEG frames; unknown paths, the client bound,
// and a restart after a crash that serves the same ports again.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}
#include <turbojpeg.h>

#include "sim_client.h"
#include "support/pilot_sim_helper.h"

namespace pilot_sim_test {
namespace {

namespace wire = pilot_types_v2;
using vell_test::PilotSimProcess;

// ReadStream stops after this many packets, so it returns even from a stream that does not end.
// Three packets give the moving-picture check frames[0] and frames[2] to compare.
constexpr int kFramesToRead = 3;
// FFmpeg takes rw_timeout as text in microseconds: 10000000 is 10 s, the same wait RawHttp sets on
// its receives.
constexpr char kStreamTimeoutUs[] = "10000000";

// The defaults stand for failure: what ReadStream did not reach stays false or empty, so check
// opened before the rest.
struct StreamResult {
  bool opened = false;
  bool mjpeg = false;
  std::vector<std::string> frames;
};

// Reports failure through the result instead of failing the test, since one caller expects the
// open to fail. frames may hold fewer than kFramesToRead entries when the stream ends or a read
// fails early.
StreamResult ReadStream(const std::string& url) {
  StreamResult result;
  AVFormatContext* format = nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "rw_timeout", kStreamTimeoutUs, 0);
  const int opened = avformat_open_input(&format, url.c_str(), nullptr, &options);
  // Needed on both paths: avformat_open_input leaves the options it did not use in the dictionary.
  // The context needs no such care before the early return, as a failed open frees it.
  av_dict_free(&options);
  if (opened < 0)
    return result;
  result.opened = true;
  // The nb_streams test guards streams[0]. A failed probe leaves mjpeg false but does not stop the
  // frames from being read.
  if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams >= 1)
    result.mjpeg = format->streams[0]->codecpar->codec_id == AV_CODEC_ID_MJPEG;
  AVPacket* packet = av_packet_alloc();
  // The size is tested first, so once three frames are held no further read waits on the network.
  while (result.frames.size() < kFramesToRead && av_read_frame(format, packet) >= 0) {
    // Copies the bytes, because av_packet_unref below gives up the packet's buffer before the next
    // read.
    result.frames.emplace_back(reinterpret_cast<const char*>(packet->data),
                               static_cast<size_t>(packet->size));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return result;
}

// Parses the JPEG header only and decodes no pixels. Use width and height only when this returns
// true.
bool JpegSize(const std::string& jpeg, int* width, int* height) {
  tjhandle decoder = tjInitDecompress();
  int subsampling = 0;
  int colorspace = 0;
  const bool ok = tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(jpeg.data()),
                                      jpeg.size(), width, height, &subsampling, &colorspace) == 0;
  tjDestroy(decoder);
  return ok;
}

int PortOf(const std::string& url) {
  const size_t colon = url.rfind(':');
  return std::stoi(url.substr(colon + 1));
}

// A raw HTTP client: sends a GET and returns the status line (empty when nothing came).
class RawHttp {
 public:
  // A failed connect or a short send is not reported here: connected_ stays false and StatusLine
  // then returns an empty string.
  RawHttp(int port, const std::string& path) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Applies to each receive on its own, not to the whole exchange.
    timeval timeout{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      // MSG_NOSIGNAL turns a connection the server has already closed into a failed send; without
      // it SIGPIPE would end the test process.
      connected_ = send(fd_, request.data(), request.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(request.size());
    }
  }
  // Closing the socket is how a test drops a stream; the bound test relies on it to free a place.
  ~RawHttp() { close(fd_); }

  // Reads one byte at a time so that nothing after the first CRLF is taken from the socket;
  // headers and frames stay there for ReadsToEnd. The 256-byte cap ends the loop when no line end
  // comes.
  std::string StatusLine() {
    std::string received;
    char byte = 0;
    while (connected_ && received.find("\r\n") == std::string::npos && received.size() < 256 &&
           recv(fd_, &byte, 1, 0) == 1) {
      received.push_back(byte);
    }
    return received.substr(0, received.find("\r\n"));
  }

  // Reads until the server ends the connection: true at its end, false on a receive error or
  // after the socket's 10 s receive time-out.
  bool ReadsToEnd() {
    char buffer[65536];
    for (;;) {
      const ssize_t got = recv(fd_, buffer, sizeof(buffer), 0);
      if (got == 0)
        return true;
      if (got < 0)
        return false;
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Drops the result code and returns only the URL. Tests that need the code as well make the call
// themselves.
std::string StartItemLive(SimClient& client, const std::string& item_id) {
  wire::StartItemLiveRequest request;
  request.item_id = item_id;
  wire::LiveResult live;
  client->StartItemLive(live, MakeRequest(), request);
  return live.url;
}

TEST(PilotSimLive, ItemAndPatrolStreamsOpenWithFfmpegAndYieldFrames) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  SimClient control(sim.port());
  const std::string item_url = StartItemLive(control, "desk-05");
  // rfind with position 0 is a starts-with test: it gives 0 on a match and npos otherwise.
  ASSERT_EQ(item_url.rfind("http://127.0.0.1:", 0), 0u) << item_url;

  const StreamResult item = ReadStream(item_url);
  ASSERT_TRUE(item.opened) << item_url;
  EXPECT_TRUE(item.mjpeg);
  ASSERT_EQ(item.frames.size(), static_cast<size_t>(kFramesToRead));
  int width = 0;
  int height = 0;
  ASSERT_TRUE(JpegSize(item.frames[0], &width, &height));
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 360);
  EXPECT_NE(item.frames[0], item.frames[2]) << "the picture moves";

  wire::LiveResult patrol;
  control->StartPatrolLive(patrol, MakeRequest(), wire::StartPatrolLiveRequest());
  const StreamResult classroom = ReadStream(patrol.url);
  ASSERT_TRUE(classroom.opened) << patrol.url;
  ASSERT_FALSE(classroom.frames.empty());
  ASSERT_TRUE(JpegSize(classroom.frames[0], &width, &height));
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);

  const int live_port = PortOf(item_url);
  EXPECT_FALSE(
      ReadStream("http://127.0.0.1:" + std::to_string(live_port) + "/item/desk-99").opened);
  // Uses the raw client because ReadStream could only tell that the open failed, not which status
  // was sent.
  EXPECT_EQ(RawHttp(live_port, "/elsewhere").StatusLine(), "HTTP/1.0 404 Not Found");
}

// live-url sets the address StartItemLive answers with for one item (empty, a dead port, or
// for an item that is no desk); clear and reset-faults bring the desk's own stream back.
TEST(PilotSimLive, ASetAddressIsWhatStartItemLiveAnswers) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  SimClient control(sim.port());
  // Returns code and URL together, so that one comparison covers both.
  auto start = [&](const std::string& item_id) {
    wire::StartItemLiveRequest request;
    request.item_id = item_id;
    wire::LiveResult live;
    control->StartItemLive(live, MakeRequest(), request);
    return std::make_pair(live.result.error, live.url);
  };
  // Taken before an address is set, so it is the desk's own URL: the port for the desk-04 case and
  // the value expected again after clear.
  const std::string desk_02 = StartItemLive(control, "desk-02");
  ASSERT_FALSE(desk_02.empty());
  const std::string dead = "http://127.0.0.1:1/item/desk-03";
  EXPECT_EQ(sim.Command("live-url desk-02 empty"), "ok");
  EXPECT_EQ(sim.Command("live-url desk-03 " + dead), "ok");
  EXPECT_EQ(sim.Command("live-url seat-x http://127.0.0.1:1/x"), "ok");
  struct Case {
    const char* item;
    int status;
    std::string url;
  };
  // Status 1 goes with a started stream, even when the set address is empty or dead; 2 is the
  // answer for an item that is not known. desk-04 has no set address and shows that the others
  // leave it alone.
  const Case cases[] = {
      {"desk-02", 1, ""},
      {"desk-03", 1, dead},
      {"seat-x", 1, "http://127.0.0.1:1/x"},
      {"desk-04", 1, "http://127.0.0.1:" + std::to_string(PortOf(desk_02)) + "/item/desk-04"},
      {"desk-99", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(start(c.item), std::make_pair(c.status, c.url));
  }
  // Clears desk-02 alone; desk-03 and seat-x keep their set addresses until reset-faults below.
  EXPECT_EQ(sim.Command("live-url desk-02 clear"), "ok");
  EXPECT_EQ(start("desk-02"), std::make_pair(1, desk_02));
  EXPECT_EQ(sim.Command("reset-faults"), "ok");
  // ":1/" occurs only with port 1. The dead address contains it, while a port such as 40001 gives
  // ":40001/", which does not match.
  EXPECT_EQ(start("desk-03").second.find(":1/"), std::string::npos);
  EXPECT_EQ(start("seat-x").first, 2);
  // Set again, because reset-faults has just removed it and the clear without an item needs
  // something to remove.
  EXPECT_EQ(sim.Command("live-url seat-x http://127.0.0.1:1/x"), "ok");
  EXPECT_EQ(sim.Command("live-url clear"), "ok");
  EXPECT_EQ(start("seat-x").first, 2);
  for (const char* bad : {"live-url", "live-url desk-01", "live-url desk-01 a b"})
    EXPECT_EQ(sim.Command(bad).rfind("error usage: live-url", 0), 0u) << bad;
  // A status override still wins.
  EXPECT_EQ(sim.Command("live-url desk-02 empty"), "ok");
  // With the empty address alone the code would be 1, so a 5 shows which setting takes precedence.
  EXPECT_EQ(sim.Command("status StartItemLive 5"), "ok");
  EXPECT_EQ(start("desk-02").first, 5);
}

TEST(PilotSimLive, StreamsAreBoundedInNumber) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  SimClient control(sim.port());
  const int live_port = PortOf(StartItemLive(control, "desk-01"));
  // RawHttp closes its descriptor when destroyed, so copies made as the vector grows would close
  // live sockets. The pointers keep one owner for each connection.
  std::vector<std::unique_ptr<RawHttp>> streams;
  for (int i = 0; i < 8; ++i) {
    streams.push_back(std::make_unique<RawHttp>(live_port, "/patrol"));
    // Waiting for the status line before opening the next stream makes sure the server has taken
    // this one on.
    EXPECT_EQ(streams.back()->StatusLine(), "HTTP/1.0 200 OK") << i;
  }
  EXPECT_EQ(RawHttp(live_port, "/patrol").StatusLine(), "HTTP/1.0 503 Service Unavailable");
  // Destroys the last client, which closes its socket and leaves seven streams open.
  streams.pop_back();
  // The server notices the closed stream at its next frame.
  std::string status;
  // Tries up to 50 times with 100 ms between, so the server has at least 5 s to free the place.
  // Each attempt is a temporary whose socket closes at the end of its statement.
  for (int attempt = 0; attempt < 50 && status != "HTTP/1.0 200 OK"; ++attempt) {
    usleep(100 * 1000);
    status = RawHttp(live_port, "/item/desk-01").StatusLine();
  }
  EXPECT_EQ(status, "HTTP/1.0 200 OK");
  EXPECT_EQ(sim.Stop(), 0) << "a stop ends open streams";
}

// "live close": the streams being served end mid-stream; the server keeps serving new ones.
TEST(PilotSimLive, LiveCloseEndsEveryStreamAndKeepsServing) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  SimClient control(sim.port());
  const int live_port = PortOf(StartItemLive(control, "desk-01"));
  RawHttp desk(live_port, "/item/desk-01");
  RawHttp patrol(live_port, "/patrol");
  // Both status lines must arrive before the command; otherwise a stream might not yet be served
  // and the count of 2 would not hold.
  ASSERT_EQ(desk.StatusLine(), "HTTP/1.0 200 OK");
  ASSERT_EQ(patrol.StatusLine(), "HTTP/1.0 200 OK");
  EXPECT_EQ(sim.Command("live close"), "ok 2");
  EXPECT_TRUE(desk.ReadsToEnd());
  EXPECT_TRUE(patrol.ReadsToEnd());
  RawHttp again(live_port, "/item/desk-02");
  EXPECT_EQ(again.StatusLine(), "HTTP/1.0 200 OK");
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(PilotSimLive, RestartAfterACrashServesTheSamePortsAndForgetsCaptures) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  // Declared outside the block because the URL is compared after the restart, when the first
  // client is gone.
  std::string item_url;
  {
    SimClient control(sim.port());
    item_url = StartItemLive(control, "desk-02");
    // Gives the first process a capture, so that the empty status and document answers after the
    // restart prove something.
    wire::CaptureDocumentsRequest order;
    wire::CaptureDocumentRequest task;
    task.item_id = "desk-02";
    task.task_id = "task-2";
    task.capture_id = "capture-1";
    order.tasks.push_back(task);
    wire::Result accepted;
    control->CaptureDocuments(accepted, MakeRequest(), order);
    ASSERT_EQ(accepted.error, 1);
    // Keeps a live connection open while the process dies, so the restart has to take the port
    // back after a stream was cut off.
    RawHttp open_stream(PortOf(item_url), "/item/desk-02");
    ASSERT_EQ(open_stream.StatusLine(), "HTTP/1.0 200 OK");
    EXPECT_EQ(sim.Command("crash"), "ok");
    // A process killed by a signal is reported as 128 plus the signal number: 128 + 9 = 137 for
    // SIGKILL.
    EXPECT_EQ(sim.WaitForExit(PilotSimProcess::kStopTimeoutMs), 128 + SIGKILL);
  }
  // Saved before the second Start, so that the comparison is with the first run's port.
  const int port = sim.port();
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  EXPECT_EQ(sim.port(), port);
  SimClient control(sim.port());
  // Comparing the whole URL covers the port as well as the path.
  EXPECT_EQ(StartItemLive(control, "desk-02"), item_url) << "the same live port";
  const StreamResult stream = ReadStream(item_url);
  EXPECT_TRUE(stream.opened);
  EXPECT_FALSE(stream.frames.empty());
  wire::CaptureStatusResult status;
  control->GetCaptureStatus(status, MakeRequest());
  EXPECT_TRUE(status.item_capture_status.empty());
  wire::DocumentResult documents;
  control->GetCapturedDocument(documents, MakeRequest());
  EXPECT_EQ(documents.result.error, 3) << "a new copy starts without captures";
}

}  // namespace
}  // namespace pilot_sim_test
