// The teacher's shots on a real display (run under Xvfb; skipped without one): the test host
// runs as a child process in mode 1 against the simulator the library starts, clicks through the
// library's window as a teacher would and saves a PNG after each step into the artifact folder
// ($VELL_SCREENSHOT_DIR, else the test's own folder). The checks sample each shot at places
// computed from the layout (the desks' grid, their order, which desks share a device) and the
// rectangles the host found through the window's object tree; there are no golden images.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QSize>
#include <QXmlStreamReader>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/child_process_util.h"
#include "support/picture_samples.h"
#include "support/test_isolation.h"

namespace {

using vell_test::DistinctColours;
using vell_test::MeanGrey;
using vell_test::NearColour;

// The host's top-level widget holds the library's window at this geometry.
const QRect kWindow(20, 20, 1000, 700);
const QColor kPatrolColour(27, 48, 95);
constexpr int kRows = 2;
constexpr int kColumns = 3;
constexpr int kDesks = kRows * kColumns;

std::string ScreenshotDir() {
  const char* dir = std::getenv("VELL_SCREENSHOT_DIR");
  return dir && *dir ? dir : vell_test::IsolationRoot();
}

std::string Name(const QColor& colour) {
  return colour.name().toStdString();
}

QRect RectOf(const QJsonValue& value) {
  const QJsonArray a = value.toArray();
  return a.size() == 4 ? QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()) : QRect();
}

std::vector<QRect> RectsOf(const QJsonValue& value) {
  std::vector<QRect> rects;
  for (const QJsonValue& entry : value.toArray())
    rects.push_back(RectOf(entry));
  return rects;
}

std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

// The text the library shows for `source` (its Chinese catalogue, the language it loads).
QString Translation(const QString& source) {
  QFile file(QStringLiteral(VELL_SOURCE_DIR "/sdk/resources/languages/vell.ui_zh_CN.ts"));
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  QXmlStreamReader xml(&file);
  bool matched = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement())
      continue;
    if (xml.name() == QLatin1String("source"))
      matched = xml.readElementText() == source;
    else if (matched && xml.name() == QLatin1String("translation"))
      return xml.readElementText();
  }
  return QString();
}

// One shot: its picture and what the host noted with it.
struct Shot {
  QImage image;
  QJsonObject notes;
  std::vector<QRect> tiles;
  std::vector<QRect> pages;
};

class TeacherShotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
      GTEST_SKIP() << "no X display (runs in the test command's xvfb stage)";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }

  // Runs the host's shot set against a 2 x 3 classroom; false (with a failure) when the run
  // or its result is unusable.
  void RunSet(const std::string& set, int device_mode, int queue_ms, int capture_ms) {
    const std::string scenario = vell_test::IsolationRoot() + "/shots-scenario.json";
    std::ofstream(scenario) << "{\"seats\": " << kDesks << ", \"grid\": {\"rows\": " << kRows
                            << ", \"columns\": " << kColumns
                            << "}, \"device_mode\": " << device_mode
                            << ", \"timings\": {\"queue_ms\": " << queue_ms
                            << ", \"capture_ms\": " << capture_ms
                            << ", \"frame_interval_ms\": 100}}";
    setenv("PENDRAKEL_VELL_SIM_SCENARIO", scenario.c_str(), 1);
    const std::string result = vell_test::IsolationRoot() + "/shots-" + set + ".json";
    const std::string dir = ScreenshotDir() + "/teacher-" + set;
    const vell_test::ChildRun child =
        vell_test::RunChild({vell_test::BinDir() + "/vell-test-host", "--mode=1",
                             "--result=" + result, "--window=widget", "--geometry=20,20,1000,700",
                             "--shots=" + dir, "--shots-set=" + set, "--timeout=100"});
    ASSERT_EQ(child.exit_code, 0) << child.output;
    std::ifstream result_file(result);
    const std::string text((std::istreambuf_iterator<char>(result_file)),
                           std::istreambuf_iterator<char>());
    notes_ = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object()["notes"].toObject();
    EXPECT_EQ(notes_["init"].toInt(-1), 0);
    EXPECT_EQ(notes_["create_window"].toInt(-1), 0);
    EXPECT_EQ(notes_["uninit"].toInt(-1), 0);
    EXPECT_EQ(notes_["shot_failures"].toArray(), QJsonArray())
        << "steps the host waited for in vain: "
        << QJsonDocument(notes_["shot_failures"].toArray()).toJson().toStdString();
    for (const QJsonValue& value : notes_["shots"].toArray()) {
      Shot shot;
      shot.notes = value.toObject();
      ASSERT_TRUE(shot.notes["saved"].toBool()) << shot.notes["file"].toString().toStdString();
      shot.image = QImage(shot.notes["file"].toString()).convertToFormat(QImage::Format_RGB32);
      ASSERT_FALSE(shot.image.isNull()) << shot.notes["file"].toString().toStdString();
      shot.tiles = RectsOf(shot.notes["tiles"]);
      shot.pages = RectsOf(shot.notes["pages"]);
      EXPECT_EQ(RectOf(shot.notes["window"]), kWindow)
          << shot.notes["name"].toString().toStdString();
      shots_[shot.notes["name"].toString().toStdString()] = shot;
    }
  }

  const Shot& Get(const std::string& name) {
    static const Shot kNone;
    const auto it = shots_.find(name);
    EXPECT_NE(it, shots_.end()) << "no shot " << name;
    return it == shots_.end() ? kNone : it->second;
  }

  // The tiles of a desk mode shot make the layout's grid: kRows x kColumns equal tiles in
  // reading order (the host lists them so), equally spaced, inside the viewport.
  void ExpectDeskGrid(const Shot& shot) {
    ASSERT_EQ(shot.tiles.size(), static_cast<size_t>(kDesks));
    const QRect viewport = RectOf(shot.notes["viewport"]);
    const QRect& first = shot.tiles[0];
    const int column_step = shot.tiles[1].left() - first.left();
    const int row_step = shot.tiles[kColumns].top() - first.top();
    ASSERT_GT(column_step, first.width()) << "no gap between the columns";
    ASSERT_GT(row_step, first.height()) << "no gap between the rows";
    // The small seats of the scenario leave the grid the whole area inside the margins that
    // vell_ui_get_config reports: the tiles are its cells.
    const QJsonArray margins = notes_["ui_margins"].toArray();
    ASSERT_EQ(margins.size(), 4);
    const QSize available(viewport.width() - margins[0].toInt() - margins[2].toInt(),
                          viewport.height() - margins[1].toInt() - margins[3].toInt());
    const QRect& last = shot.tiles[kDesks - 1];
    EXPECT_NEAR(last.right() - first.left(), available.width(), 2)
        << "the grid from " << Text(first) << " to " << Text(last) << ", inside the margins "
        << available.width() << " across";
    EXPECT_NEAR(last.bottom() - first.top(), available.height(), 2)
        << "the grid from " << Text(first) << " to " << Text(last) << ", inside the margins "
        << available.height() << " down";
    for (int i = 0; i < kDesks; ++i) {
      const QRect expected(first.left() + column_step * (i % kColumns),
                           first.top() + row_step * (i / kColumns), first.width(), first.height());
      const QRect& tile = shot.tiles[static_cast<size_t>(i)];
      EXPECT_LE((tile.topLeft() - expected.topLeft()).manhattanLength(), 2)
          << "tile " << i << " at " << Text(tile) << ", the grid puts it at " << Text(expected);
      EXPECT_LE(
          std::abs(tile.width() - expected.width()) + std::abs(tile.height() - expected.height()),
          2)
          << "tile " << i;
      EXPECT_TRUE(viewport.adjusted(-1, -1, 1, 1).contains(tile))
          << "tile " << i << " " << Text(tile) << " outside " << Text(viewport);
    }
  }

  QJsonObject notes_;
  std::map<std::string, Shot> shots_;
};

// Desk mode: every tile shows a picture (not one flat colour), the gaps show the patrol colour,
// the names set through the C interface show as blue badges where the tile puts them. Then two
// desks clicked and the popup's live button: the preview over the whole window with both
// streams and its tool bar; the first desk clicked once more (the popup comes up over the
// preview) and started again from the popup: the toast at the bottom centre.
TEST_F(TeacherShotsTest, DeskNamesLivePreviewAndTheAlreadyLivingToast) {
  ASSERT_NO_FATAL_FAILURE(RunSet("desk", 0, 20, 300));
  EXPECT_EQ(notes_["named"].toInt(), kDesks);

  const Shot& desks = Get("desk-mode");
  ASSERT_NO_FATAL_FAILURE(ExpectDeskGrid(desks));
  for (size_t i = 0; i < desks.tiles.size(); ++i) {
    const QRect& tile = desks.tiles[i];
    EXPECT_GT(DistinctColours(desks.image, tile.adjusted(8, 8, -8, -8)), 3)
        << "tile " << i << " shows a flat picture";
    // The badge: centred across, its lower edge 5 % of the tile's height above the tile's.
    const int y = static_cast<int>(tile.bottom() - tile.height() * 0.05) - 4;
    int blue = 0;
    for (int dx = -8; dx <= 8; dx += 4) {
      const QColor c = desks.image.pixelColor(tile.center().x() + dx, y);
      // The badge's blue over the tile's dark strip; the strip alone is the patrol colour.
      if (c.blue() > 150 && c.blue() > c.red() + 100 && c.blue() > c.green() + 80)
        ++blue;
    }
    EXPECT_GE(blue, 4) << "tile " << i << ": no blue badge at y " << y << " ("
                       << Name(desks.image.pixelColor(tile.center().x(), y)) << ")";
  }
  // Half-way between neighbours, across and down: the patrol colour.
  const std::vector<std::pair<size_t, size_t>> neighbours = {{0, 1}, {1, 2}, {3, 4}};
  for (const auto& [a, b] : neighbours) {
    const QRect& left = desks.tiles[a];
    const QRect& right = desks.tiles[b];
    const QPoint gap((left.right() + right.left()) / 2, left.center().y());
    EXPECT_TRUE(NearColour(desks.image.pixelColor(gap), kPatrolColour))
        << Name(desks.image.pixelColor(gap)) << " in the gap at " << gap.x() << "," << gap.y();
  }
  const QPoint row_gap(desks.tiles[0].center().x(),
                       (desks.tiles[0].bottom() + desks.tiles[kColumns].top()) / 2);
  EXPECT_TRUE(NearColour(desks.image.pixelColor(row_gap), kPatrolColour))
      << Name(desks.image.pixelColor(row_gap)) << " between the rows";

  const Shot& live = Get("live-preview");
  EXPECT_EQ(RectOf(live.notes["preview"]), kWindow) << "the preview does not cover the window";
  const std::vector<QRect> streams = RectsOf(live.notes["streams"]);
  ASSERT_EQ(streams.size(), 2u);
  for (const QRect& stream : streams) {
    EXPECT_TRUE(kWindow.contains(stream)) << Text(stream);
    EXPECT_GT(DistinctColours(live.image, stream), 3) << Text(stream) << " shows no picture";
  }
  EXPECT_FALSE(streams[0].intersects(streams[1])) << "the streams overlap";
  const QRect bar = RectOf(live.notes["tools"]);
  ASSERT_FALSE(bar.isEmpty()) << "no tool bar";
  EXPECT_TRUE(kWindow.contains(bar));
  EXPECT_GT(bar.top(), kWindow.center().y()) << "the tool bar is not at the bottom";
  EXPECT_GT(DistinctColours(live.image, bar), 1) << "the tool bar is not drawn";
  // The classroom under the preview is covered: its first tile's centre is not the tile's.
  const QPoint under = desks.tiles[1].center() + QPoint(0, -desks.tiles[1].height() / 4);
  EXPECT_FALSE(NearColour(live.image.pixelColor(under), desks.image.pixelColor(under), 2))
      << "the classroom shows through at " << under.x() << "," << under.y();

  // The first desk clicked again: the selection popup comes up over the preview.
  const Shot& again = Get("second-selection");
  const QRect popup = RectOf(again.notes["popup"]);
  ASSERT_FALSE(popup.isEmpty()) << "no selection popup over the preview";
  EXPECT_TRUE(kWindow.contains(popup)) << Text(popup);
  EXPECT_GT(DistinctColours(again.image, popup), 3) << "the popup is not drawn";
  int changed = 0;
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) {
      const QPoint at(popup.left() + popup.width() * i / 7, popup.top() + popup.height() * j / 7);
      if (!NearColour(again.image.pixelColor(at), live.image.pixelColor(at), 10))
        ++changed;
    }
  }
  EXPECT_GT(changed, 18) << "the popup is hidden under the preview";

  const Shot& toasted = Get("already-living-toast");
  const QJsonObject toast = toasted.notes["toast"].toObject();
  ASSERT_FALSE(toast.isEmpty()) << "no toast";
  EXPECT_EQ(toast["text"].toString(), Translation(QStringLiteral("this desk already in living")));
  const QRect place = RectOf(toast["rect"]);
  EXPECT_NEAR(place.center().x(), kWindow.center().x(), 2) << "not centred: " << Text(place);
  EXPECT_GT(place.top(), kWindow.center().y()) << "not at the bottom: " << Text(place);
  EXPECT_LE(place.bottom(), kWindow.bottom());
  EXPECT_GT(DistinctColours(toasted.image, place), 1) << "the toast is not drawn";
  EXPECT_EQ(RectsOf(toasted.notes["streams"]).size(), 2u) << "the second start added a stream";
}

// A capture of the whole class while the first row's desks share one device: while they wait
// in its queue the overlay dims the classroom and draws the device's path from desk to desk
// (the others, each on a device of its own, get none); while they capture their tiles are
// zoomed; after it, one page per desk over its seat, and a clicked page zoomed.
TEST_F(TeacherShotsTest, CaptureQueuePathsZoomedTilesAndPages) {
  ASSERT_NO_FATAL_FAILURE(RunSet("capture", 0, 2500, 2500));
  EXPECT_EQ(notes_["capture"].toInt(-1), 0);
  EXPECT_EQ(notes_["desks_on_one_device"].toInt(), kColumns);

  const Shot& before = Get("before-capture");
  ASSERT_NO_FATAL_FAILURE(ExpectDeskGrid(before));
  const Shot& queued = Get("capture-queued");
  ASSERT_NO_FATAL_FAILURE(ExpectDeskGrid(queued));
  // Dimmed: the whole window up to its edges, and the middle of every tile.
  const QPoint below(kWindow.center().x(), kWindow.bottom() - 6);
  const QColor plain = before.image.pixelColor(below);
  for (const QPoint& at : {below, QPoint(kWindow.left() + 4, kWindow.center().y()),
                           QPoint(kWindow.center().x(), kWindow.top() + 4)}) {
    const QColor was = before.image.pixelColor(at);
    const QColor dimmed = queued.image.pixelColor(at);
    EXPECT_LT(qGray(dimmed.rgb()), qGray(was.rgb()) - 10)
        << Name(was) << " -> " << Name(dimmed) << " at " << at.x() << "," << at.y();
  }
  for (size_t i = 0; i < queued.tiles.size(); ++i) {
    // The lower left quarter of the picture: clear of the path, the glows and the page cards.
    const QRect& tile = queued.tiles[i];
    const QRect middle(tile.left() + 10, tile.center().y() + 20, tile.width() / 2 - 30,
                       tile.height() / 4);
    EXPECT_LT(MeanGrey(queued.image, middle), MeanGrey(before.image, middle) - 10)
        << "tile " << i << " is not dimmed";
  }
  // The path: along the line between the centres of neighbours of the first row (in queue
  // order), green; between the second row's desks nothing of it.
  auto green_near = [&queued](const QPoint& at) {
    for (int dy = -3; dy <= 3; ++dy) {
      const QColor c = queued.image.pixelColor(at + QPoint(0, dy));
      if (c.green() > 200 && c.red() < 100 && c.blue() < 100)
        return true;
    }
    return false;
  };
  for (int i = 1; i < kColumns; ++i) {
    const QPoint from = queued.tiles[static_cast<size_t>(i - 1)].center();
    const QPoint to = queued.tiles[static_cast<size_t>(i)].center();
    for (const double t : {0.3, 0.5, 0.7}) {
      const QPoint at = from + (to - from) * t;
      EXPECT_TRUE(green_near(at)) << "no path from desk " << i << " to " << i + 1 << " at "
                                  << at.x() << "," << at.y() << " ("
                                  << Name(queued.image.pixelColor(at)) << ")";
    }
  }
  for (int i = kColumns + 1; i < kDesks; ++i) {
    const QPoint at = (queued.tiles[static_cast<size_t>(i - 1)].center() +
                       queued.tiles[static_cast<size_t>(i)].center()) /
                      2;
    EXPECT_FALSE(green_near(at)) << "a path between desks of different devices at " << at.x() << ","
                                 << at.y();
  }

  const Shot& capturing = Get("capture-in-progress");
  ASSERT_EQ(capturing.tiles.size(), static_cast<size_t>(kDesks));
  int zoomed = 0;
  for (const QRect& tile : capturing.tiles) {
    if (tile.width() >= before.tiles[0].width() * 1.25) {
      ++zoomed;
      EXPECT_GT(DistinctColours(capturing.image, tile.intersected(kWindow).adjusted(8, 8, -8, -8)),
                3)
          << "a zoomed tile shows nothing: " << Text(tile);
    }
  }
  EXPECT_GT(zoomed, 0) << "no tile zoomed while capturing";
  EXPECT_LT(qGray(capturing.image.pixelColor(below).rgb()), qGray(plain.rgb()) - 10)
      << "not dimmed while capturing";

  const Shot& pages = Get("captured-pages");
  ASSERT_EQ(pages.pages.size(), static_cast<size_t>(kDesks)) << "not one page per desk";
  ASSERT_EQ(pages.tiles.size(), static_cast<size_t>(kDesks));
  for (size_t i = 0; i < pages.pages.size(); ++i) {
    const QRect& page = pages.pages[i];
    // Over its desk's seat (both lists are in reading order).
    EXPECT_TRUE(pages.tiles[i].contains(page.center()))
        << "page " << i << " " << Text(page) << " off its desk " << Text(pages.tiles[i]);
    EXPECT_GT(DistinctColours(pages.image, page), 3) << "page " << i << " is flat";
    EXPECT_GT(MeanGrey(pages.image, page), MeanGrey(queued.image, page) + 30)
        << "page " << i << " shows no sheet";
  }

  const Shot& zoomed_page = Get("page-zoomed");
  const QRect normal = RectOf(zoomed_page.notes["page_before"]);
  const QRect large = RectOf(zoomed_page.notes["zoomed_page"]);
  EXPECT_EQ(normal, pages.pages[0]) << "the first page was not the one clicked";
  EXPECT_GT(large.width(), normal.width() * 2) << Text(normal) << " -> " << Text(large);
  EXPECT_GT(large.height(), normal.height() * 2) << Text(normal) << " -> " << Text(large);
  const QRect shown = large.intersected(kWindow);
  EXPECT_GT(DistinctColours(zoomed_page.image, shown), 3);
  // The zoomed sheet lies over the middle of the window.
  const QPoint centre = kWindow.center();
  EXPECT_GT(qGray(zoomed_page.image.pixelColor(centre).rgb()), 150)
      << "no sheet at the window's centre: " << Name(zoomed_page.image.pixelColor(centre));
}

// Folder mode: the fused classroom picture under the outlines, one tile over each.
TEST_F(TeacherShotsTest, FolderModeFusedPictureUnderTheOutlines) {
  ASSERT_NO_FATAL_FAILURE(RunSet("folder", 1, 20, 300));
  const Shot& folder = Get("folder-mode");
  ASSERT_EQ(folder.tiles.size(), static_cast<size_t>(kDesks));
  const QRect viewport = RectOf(folder.notes["viewport"]);
  for (size_t i = 0; i < folder.tiles.size(); ++i) {
    const QRect& outline = folder.tiles[i];
    EXPECT_TRUE(viewport.contains(outline.center())) << Text(outline);
    EXPECT_GT(DistinctColours(folder.image, outline), 3) << "tile " << i << " over a flat picture";
    for (size_t j = 0; j < i; ++j)
      EXPECT_NE(outline, folder.tiles[j]) << "two tiles over one outline";
  }
}

}  // namespace
