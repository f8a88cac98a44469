/*
 * Plays a user of the library's window inside the Qt host and saves a picture at each stage, with
 * the places of the visible parts beside it. It finds the library's widgets and scene items by
 * object name, class name or item type and clicks them with QTest. Start brings the library up and
 * waits for the tiles, one of three sets then clicks and takes shots, and Run notes the results
 * and stops the library. Waiting is done in nested event loops, so callbacks, timers and paints go
 * on meanwhile. A step that times out is listed by name, and the set mostly carries on.
 */
#include "teacher_shots.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGraphicsItem>
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host_record.h"
#include "qt_host.h"
#include "support/picture_samples.h"

namespace {

// The tiles' graphics item type (the first user type after QGraphicsItem::UserType).
constexpr int kTileType = QGraphicsItem::UserType + 1;
constexpr int kMaxDesks = 256;

// Runs a nested event loop instead of sleeping, so the library on this same thread keeps working.
// Scene items can change meanwhile, so pointers taken before a wait should be fetched again after
// it.
void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Turns the event loop until done() holds or timeout_ms passed; returns done()'s last value.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    // The condition gets one last look after the time is up, so something that came true during
    // the final 20 ms still counts.
    if (timer.elapsed() > timeout_ms)
      return done();
    RunFor(20);
  }
  return true;
}

QJsonArray RectJson(const QRect& rect) {
  return QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()};
}

// Compares the exact class name with its namespace, so a subclass does not match. This needs no
// header of the library's classes; a null object gives false.
bool IsClass(const QObject* object, const char* name) {
  return object && std::strcmp(object->metaObject()->className(), name) == 0;
}

// One run on the host's GUI thread. The api, options and both widgets are borrowed and must
// outlive it; the shots and failed steps pile up here until Run notes them.
class TeacherRun {
 public:
  TeacherRun(const HostApi* api, const HostOptions* options, QWidget* top_level, QWidget* frame)
      : api_(api), options_(options), top_level_(top_level), frame_(frame) {}

  void Run();

 private:
  bool Start();
  void DeskSet();
  void CaptureSet();
  void FolderSet();
  void Stop();

  // Asked from the library at each use instead of being kept. The finders treat null as nothing
  // found.
  QWidget* Window() const { return static_cast<QWidget*>(api_->ui_get_widget()); }
  QGraphicsView* PatrolView() const;
  QWidget* FindWidget(const char* object_name, const char* class_name = nullptr) const;
  QList<QWidget*> VisibleOfClass(const char* class_name) const;
  std::vector<QGraphicsItem*> Tiles() const;
  std::vector<QGraphicsObject*> Pages() const;
  QGraphicsObject* Overlay() const;

  // A widget's or a scene rectangle's place in the shot (the host's top-level widget).
  QRect OnShot(const QWidget* widget) const;
  // This and ViewportPoint use the view without a null check: call them only with rectangles of
  // items that were found in it.
  QRect SceneOnShot(const QRectF& scene_rect) const;
  QPoint ViewportPoint(const QRectF& scene_rect) const;

  QImage Grab() const;
  // How many of a 6 x 6 grid of samples inside `rect` are light (grey above 180).
  int LightSamples(const QImage& image, const QRect& rect) const;
  // Saves the shot and notes it with what the object tree shows now.
  void Shot(const char* name, const QJsonObject& extra = QJsonObject());
  void Note(const char* name, const QJsonValue& value);
  void Fail(const char* step);

  bool ClickTile(QGraphicsItem* tile);
  bool ClickButton(const char* object_name);

  const HostApi* api_;
  const HostOptions* options_;
  QWidget* top_level_;
  QWidget* frame_;
  QJsonArray shots_;
  // Names of the steps that did not come about in time; an empty list means that none was
  // reported.
  QStringList failures_;
};

QGraphicsView* TeacherRun::PatrolView() const {
  QWidget* window = Window();
  if (!window)
    return nullptr;
  for (QGraphicsView* view : window->findChildren<QGraphicsView*>()) {
    if (IsClass(view, "vell::PatrolLessonView"))
      return view;
  }
  return nullptr;
}

// Returns the first match, hidden ones included, so callers check visibility themselves. A null
// class_name accepts any class.
QWidget* TeacherRun::FindWidget(const char* object_name, const char* class_name) const {
  QWidget* window = Window();
  if (!window)
    return nullptr;
  for (QWidget* widget : window->findChildren<QWidget*>(QString::fromUtf8(object_name))) {
    if (!class_name || IsClass(widget, class_name))
      return widget;
  }
  return nullptr;
}

// isVisible is also false for a widget whose parent is hidden, so leftovers in a closed popup are
// not returned.
QList<QWidget*> TeacherRun::VisibleOfClass(const char* class_name) const {
  QList<QWidget*> found;
  if (QWidget* window = Window()) {
    for (QWidget* widget : window->findChildren<QWidget*>()) {
      if (widget->isVisible() && IsClass(widget, class_name))
        found.append(widget);
    }
  }
  return found;
}

std::vector<QGraphicsItem*> TeacherRun::Tiles() const {
  std::vector<QGraphicsItem*> tiles;
  QGraphicsView* view = PatrolView();
  if (!view || !view->scene())
    return tiles;
  for (QGraphicsItem* item : view->scene()->items()) {
    if (item->type() == kTileType && item->isVisible())
      tiles.push_back(item);
  }
  // Reading order on the screen: by row, then by column.
  std::sort(tiles.begin(), tiles.end(), [](QGraphicsItem* a, QGraphicsItem* b) {
    const QPointF pa = a->sceneBoundingRect().center();
    const QPointF pb = b->sceneBoundingRect().center();
    // A pair compares y first and x only on equal y: a centre at x 300, y 100 comes before one at
    // x 100, y 200. Tiles of one row must have the same centre height to be ordered by column.
    return std::make_pair(pa.y(), pa.x()) < std::make_pair(pb.y(), pb.x());
  });
  return tiles;
}

std::vector<QGraphicsObject*> TeacherRun::Pages() const {
  std::vector<QGraphicsObject*> pages;
  QGraphicsView* view = PatrolView();
  if (!view || !view->scene())
    return pages;
  for (QGraphicsItem* item : view->scene()->items()) {
    // Null for items that are not QGraphicsObjects; only objects have the meta-object that the
    // class test needs.
    QGraphicsObject* object = item->toGraphicsObject();
    if (object && object->isVisible() && IsClass(object, "vell::CapturedDocumentItemView"))
      pages.push_back(object);
  }
  std::sort(pages.begin(), pages.end(), [](QGraphicsObject* a, QGraphicsObject* b) {
    const QPointF pa = a->sceneBoundingRect().center();
    const QPointF pb = b->sceneBoundingRect().center();
    return std::make_pair(pa.y(), pa.x()) < std::make_pair(pb.y(), pb.x());
  });
  return pages;
}

// The overlay is returned even while hidden; the caller tests its visibility.
QGraphicsObject* TeacherRun::Overlay() const {
  QGraphicsView* view = PatrolView();
  if (!view || !view->scene())
    return nullptr;
  for (QGraphicsItem* item : view->scene()->items()) {
    QGraphicsObject* object = item->toGraphicsObject();
    if (IsClass(object, "vell::CaptureStatusItemView"))
      return object;
  }
  return nullptr;
}

QRect TeacherRun::OnShot(const QWidget* widget) const {
  return QRect(widget->mapTo(top_level_, QPoint(0, 0)), widget->size());
}

QRect TeacherRun::SceneOnShot(const QRectF& scene_rect) const {
  QGraphicsView* view = PatrolView();
  // mapFromScene gives a polygon in viewport coordinates. Its bounding box is moved to the
  // top-level widget's coordinates, which are those of the grabbed image.
  const QRect on_viewport = view->mapFromScene(scene_rect).boundingRect();
  return QRect(view->viewport()->mapTo(top_level_, on_viewport.topLeft()), on_viewport.size());
}

// The centre stays in viewport coordinates, because the clicks are sent to the viewport and not to
// the top-level widget.
QPoint TeacherRun::ViewportPoint(const QRectF& scene_rect) const {
  return PatrolView()->mapFromScene(scene_rect.center());
}

QImage TeacherRun::Grab() const {
  return GrabHostWindow(top_level_).toImage().convertToFormat(QImage::Format_RGB32);
}

// Gives 0 to 36. Points outside the image are not counted, so a rectangle partly off the window
// scores lower; a grey of exactly 180 is not light.
int TeacherRun::LightSamples(const QImage& image, const QRect& rect) const {
  int light = 0;
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) {
      const QPoint at = vell_test::SamplePoint(rect, i, j);
      if (image.rect().contains(at) && qGray(image.pixel(at)) > 180)
        ++light;
    }
  }
  return light;
}

void TeacherRun::Shot(const char* name, const QJsonObject& extra) {
  RunFor(150);  // the last paint reaches the server
  const QString file = QDir(QString::fromUtf8(options_->shots_dir))
                           .filePath(QString::fromUtf8(name) + QStringLiteral(".png"));
  // The image is taken first and the places are read right after it without turning the event
  // loop, so both describe the same moment.
  const QImage image = Grab();
  QJsonObject shot;
  shot["name"] = QString::fromUtf8(name);
  shot["file"] = file;
  // A failed save does not stop the run; it shows as false in this shot's entry.
  shot["saved"] = !image.isNull() && image.save(file, "PNG");
  if (QWidget* window = Window())
    shot["window"] = RectJson(OnShot(window));
  if (QGraphicsView* view = PatrolView()) {
    shot["viewport"] = RectJson(OnShot(view->viewport()));
    QJsonArray tiles;
    for (QGraphicsItem* tile : Tiles())
      tiles.append(RectJson(SceneOnShot(tile->sceneBoundingRect())));
    shot["tiles"] = tiles;
    QJsonArray pages;
    for (QGraphicsObject* page : Pages())
      pages.append(RectJson(SceneOnShot(page->sceneBoundingRect())));
    // The key is left out when there are no pages, whereas the tiles are listed even when empty.
    if (!pages.isEmpty())
      shot["pages"] = pages;
  }
  QWidget* preview = FindWidget("documentPreviewView", "vell::DeskLivePreviewView");
  if (preview && preview->isVisible()) {
    shot["preview"] = RectJson(OnShot(preview));
    QJsonArray streams;
    for (QWidget* stream : VisibleOfClass("vell::DeskLivePreviewItemView"))
      streams.append(RectJson(OnShot(stream)));
    shot["streams"] = streams;
    QWidget* tools = FindWidget("documentPreviewToolView");
    if (tools && tools->isVisible())
      shot["tools"] = RectJson(OnShot(tools));
  }
  const QList<QWidget*> popups = VisibleOfClass("vell::SelectedItemsView");
  if (!popups.isEmpty())
    shot["popup"] = RectJson(OnShot(popups.first()));
  const QList<QWidget*> toasts = VisibleOfClass("vell::ToastView");
  if (!toasts.isEmpty()) {
    QJsonObject toast;
    toast["rect"] = RectJson(OnShot(toasts.first()));
    QString text;
    // If several labels have text, the last one found is kept.
    for (QLabel* label : toasts.first()->findChildren<QLabel*>()) {
      if (!label->text().isEmpty())
        text = label->text();
    }
    toast["text"] = text;
    shot["toast"] = toast;
  }
  // Added last, so an extra value replaces one of the same name.
  for (auto it = extra.begin(); it != extra.end(); ++it)
    shot[it.key()] = it.value();
  shots_.append(shot);
}

void TeacherRun::Note(const char* name, const QJsonValue& value) {
  // QJsonDocument takes an array or an object at the top, so a bare value is wrapped first: true
  // becomes [true], six characters, and mid(1, 4) gives true back.
  QJsonArray wrapper{value};
  QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
  text = text.mid(1, text.size() - 2);  // the value without the array's brackets
  HostRecordNote(name, text.constData());
}

void TeacherRun::Fail(const char* step) {
  failures_.append(QString::fromUtf8(step));
}

bool TeacherRun::ClickTile(QGraphicsItem* tile) {
  QGraphicsView* view = PatrolView();
  if (!view || !tile)
    return false;
  // The event goes straight to the viewport, so a widget lying above the tile does not catch it.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                    ViewportPoint(tile->sceneBoundingRect()));
  return true;
}

bool TeacherRun::ClickButton(const char* object_name) {
  QWidget* button = nullptr;
  // The button is looked up again on each poll, since it may be created only after the click that
  // brings up its popup. It must be visible and enabled too, or the click would have no effect.
  const bool shown = WaitUntil([&] {
    button = FindWidget(object_name);
    return button && button->isVisible() && button->isEnabled();
  });
  if (!shown)
    return false;
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
  return true;
}

// True only when the tiles match the layout. Both a refused init and missing tiles make Run skip
// the shots.
bool TeacherRun::Start() {
  vell_config config;
  std::memset(&config, 0, sizeof(config));
  config.mode = 1;
  config.argc = options_->library_argc;
  config.argv = options_->library_argv;
  config.image_format = 2;
  config.service_directory = options_->service_dir;
  // The mode has to be chosen before init, so the folder set already differs from the others here.
  config.preferred_device_mode = std::strcmp(options_->shots_set, "folder") == 0 ? 1 : 0;
  HostRecordFillConfig(&config);
  const vell_status status = api_->init(&config);
  HostRecordNoteInt("init", status);
  if (status != VELL_STATUS_OK)
    return false;
  // The result is not tested: the state is noted next, and the wait for the tiles decides whether
  // the run goes on.
  WaitUntil(
      [] {
        return HostRecordLastState() == VELL_STATE_RUNNING ||
               HostRecordLastState() == VELL_STATE_FAILED;
      },
      60000);
  HostRecordNoteInt("state_after_start", HostRecordLastState());

  vell_window_parameters window;
  std::memset(&window, 0, sizeof(window));
  // Only the widget parent is given, with no native handle; hidden stays 0 from the memset, so the
  // window is shown for the pictures.
  window.parent_widget = static_cast<QObject*>(frame_);
  window.x = options_->x;
  window.y = options_->y;
  window.width = options_->width;
  window.height = options_->height;
  HostRecordNoteInt("create_window", api_->ui_create_window(&window));
  HostRecordNoteInt("has_widget", Window() != nullptr);
  vell_ui_config ui;
  std::memset(&ui, 0, sizeof(ui));
  if (api_->ui_get_config(&ui)) {
    Note("ui_margins", QJsonArray{ui.margins[0], ui.margins[1], ui.margins[2], ui.margins[3]});
  }
  // Every desk of the layout has its tile in the view.
  const bool ready = WaitUntil(
      [this] {
        const int count = HostRecordLayoutCount();
        // Without the test for a count above zero, no tiles and no layout would match and end the
        // wait at once.
        return count > 0 && static_cast<int>(Tiles().size()) == count;
      },
      30000);
  if (!ready)
    Fail("tiles");
  return ready;
}

// Shots of the live desks, the preview of two of them, a second selection of a desk already
// playing, and the message that follows. The order matters: each part starts from the window as
// the one before left it.
void TeacherRun::DeskSet() {
  // The names, as the teacher's program sets them.
  vell_id_t ids[kMaxDesks];
  const int count = HostRecordLayoutIds(ids, kMaxDesks);
  int named = 0;
  for (int i = 0; i < count; ++i) {
    // Counted from one: the layout's first id gets S1, the fifth S5.
    const std::string name = "S" + std::to_string(i + 1);
    if (api_->ui_set_item_name(ids[i].id, name.c_str()) == VELL_STATUS_OK)
      ++named;
  }
  HostRecordNoteInt("named", named);
  // Live pictures on every tile before the shot.
  if (!WaitUntil([this] {
        const QImage image = Grab();
        for (QGraphicsItem* tile : Tiles()) {
          // At least four distinct colours count as a picture; a tile with three or fewer keeps
          // the wait going.
          if (vell_test::DistinctColours(image, SceneOnShot(tile->sceneBoundingRect())) <= 3)
            return false;
        }
        return true;
      }))
    Fail("desk pictures");
  RunFor(300);  // the badges' first paint
  Shot("desk-mode");

  // Two desks selected by clicking their tiles, then the popup's live button.
  std::vector<QGraphicsItem*> tiles = Tiles();
  // The selection below uses the first and the fifth tile, so a smaller layout ends the set here
  // with only the first shot taken.
  if (tiles.size() < 5) {
    Fail("five desks");
    return;
  }
  ClickTile(tiles[0]);
  ClickTile(tiles[4]);
  if (!ClickButton("liveButton"))
    Fail("live button");
  // Declared outside the wait, because the last step needs the same widget to see it close.
  QWidget* preview = nullptr;
  if (!WaitUntil(
          [&] {
            preview = FindWidget("documentPreviewView", "vell::DeskLivePreviewView");
            if (!preview || !preview->isVisible())
              return false;
            const QList<QWidget*> streams = VisibleOfClass("vell::DeskLivePreviewItemView");
            // Exactly one stream for each of the two selected desks; the picture test alone would
            // also pass with one stream or none.
            if (streams.size() != 2)
              return false;
            const QImage image = Grab();
            for (QWidget* stream : streams) {
              if (vell_test::DistinctColours(image, OnShot(stream)) <= 3)
                return false;
            }
            return true;
          },
          20000))
    Fail("two streams");
  Shot("live-preview");

  // The same desk once more while it plays: its tile is clicked where it lies under the
  // preview (the input goes to the classroom's view itself), the popup comes up over the
  // preview, and its live button is pressed.
  ClickTile(Tiles().empty() ? nullptr : Tiles()[0]);
  if (!WaitUntil([this] { return !VisibleOfClass("vell::SelectedItemsView").isEmpty(); }))
    Fail("popup over the preview");
  Shot("second-selection");
  if (!ClickButton("liveButton"))
    Fail("second live button");
  if (!WaitUntil([this] { return !VisibleOfClass("vell::ToastView").isEmpty(); }))
    Fail("toast");
  Shot("already-living-toast");
  if (!ClickButton("quitBtn"))
    Fail("quit button");
  // A preview that was never found counts as closed here; its absence has already been listed by
  // the earlier step.
  if (!WaitUntil([&] { return !preview || !preview->isVisible(); }))
    Fail("preview closed");
}

// Follows one capture through its stages: queued, capturing, pages shown, one page zoomed. The
// stages pass by themselves, so each wait starts right after the shot before it.
void TeacherRun::CaptureSet() {
  const int count = HostRecordLayoutCount();
  // The first row's desks queue on one device: the overlay draws their path.
  const int before = HostRecordLayoutCalls();
  std::vector<QGraphicsItem*> tiles = Tiles();
  int row = 0;
  // The tiles are sorted by row, so the first row is the leading run with the same top: tops of
  // 40, 40, 40 and 160 give 3, and desks 0 to 2 go to one device.
  while (row < static_cast<int>(tiles.size()) &&
         tiles[row]->sceneBoundingRect().top() == tiles[0]->sceneBoundingRect().top())
    ++row;
  HostRecordNoteInt("desks_on_one_device", row);
  bool sent = true;
  // Once a command is refused, the && keeps the later ones from being sent, and the note becomes
  // 0.
  for (int i = 0; i < row; ++i)
    sent = sent &&
           SendSimulatorCommand(("layout device " + std::to_string(i) + " device-01").c_str()) == 0;
  // The service reports a changed layout when its size changes too.
  sent = sent && SendSimulatorCommand("layout size 2000 1000") == 0;
  HostRecordNoteInt("layout_commands", sent);
  // Callbacks are counted here, not desks: the changed layout keeps the same desks, so their
  // number would not move. The earlier count was read before the first command, so a quick answer
  // is not missed.
  if (!WaitUntil([before] { return HostRecordLayoutCalls() > before; }, 20000))
    Fail("layout after device change");
  RunFor(300);
  // Fetched again, since the new layout may have replaced the items.
  tiles = Tiles();
  // The queue path is looked for between two tiles, so one is not enough.
  if (tiles.size() < 2) {
    Fail("tiles after the device change");
    return;
  }
  Shot("before-capture");

  vell_capture_parameters parameters;
  std::memset(&parameters, 0, sizeof(parameters));
  vell_status started = VELL_STATUS_NOTHING_TO_CAPTURE;
  // Repeats the order while there is nothing to capture; any other answer, a failure included,
  // ends the wait and is noted.
  WaitUntil([&] {
    started = api_->capture_start(&parameters);
    return started != VELL_STATUS_NOTHING_TO_CAPTURE;
  });
  HostRecordNoteInt("capture", started);
  HostRecordMarkCaptureStarted();
  QGraphicsObject* overlay = nullptr;
  if (!WaitUntil([&] {
        overlay = Overlay();
        return overlay && overlay->isVisible();
      }))
    Fail("overlay");
  // While the desks wait in their queue (the scenario's queue time): the path between the
  // first two desks shows once the overlay has their queued status.
  const QPoint first_centre = SceneOnShot(tiles[0]->sceneBoundingRect()).center();
  const QPoint second_centre = SceneOnShot(tiles[1]->sceneBoundingRect()).center();
  if (!WaitUntil([&] {
        const QImage image = Grab();
        const QColor c = image.pixelColor((first_centre + second_centre) / 2);
        // A clearly green pixel is taken as the path; the wide limits allow for blended edges.
        return c.green() > 200 && c.red() < 100 && c.blue() < 100;
      }))
    Fail("queue path");
  Shot("capture-queued");
  // Then while they capture.
  const double normal_width = tiles.front()->sceneBoundingRect().width();
  if (!WaitUntil([&] {
        for (QGraphicsItem* tile : Tiles()) {
          if (tile->sceneBoundingRect().width() >= normal_width * 1.25)
            return true;
        }
        return false;
      }))
    Fail("zoomed tile");
  Shot("capture-in-progress");

  // After the capture: one page per desk over its seat.
  if (!WaitUntil(
          [&] {
            // More documents than desks are accepted, but the visible pages must match the desks
            // exactly.
            return HostRecordDocumentCount() >= count && static_cast<int>(Pages().size()) == count;
          },
          40000))
    Fail("pages");
  // Each page's picture comes from the cache a moment later: the sheet is light.
  if (!WaitUntil(
          [&] {
            const QImage image = Grab();
            for (QGraphicsObject* page : Pages()) {
              // Six light samples of the 36 are enough, so dark content on the sheet does not fail
              // the test.
              if (LightSamples(image, SceneOnShot(page->sceneBoundingRect())) < 6)
                return false;
            }
            return true;
          },
          20000))
    Fail("page pictures");
  Shot("captured-pages");

  // One page clicked: it zooms over the overlay.
  std::vector<QGraphicsObject*> pages = Pages();
  if (pages.empty())
    return;
  QGraphicsObject* page = pages.front();
  // Copied before the click, as the item's own rectangle changes with the zoom; it serves as the
  // measure and as page_before.
  const QRectF normal = page->sceneBoundingRect();
  QTest::mouseClick(PatrolView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                    ViewportPoint(normal));
  // Holds the rectangle of the previous poll. It starts empty, so the first poll cannot count as
  // settled.
  QRectF last;
  if (!WaitUntil([&] {
        const QRectF now = page->sceneBoundingRect();
        // The zoom is over when two polls in a row see the same rectangle, wider than 1.2 times
        // the old one: above 120 for a page of 100. The width test keeps the still page from
        // passing before the zoom begins; a further 100 ms without movement confirms it.
        const bool settled = now == last && now.width() > normal.width() * 1.2;
        last = now;
        if (settled)
          RunFor(100);
        return settled && page->sceneBoundingRect() == now;
      }))
    Fail("zoomed page");
  QJsonObject zoom;
  zoom["page_before"] = RectJson(SceneOnShot(normal));
  zoom["zoomed_page"] = RectJson(SceneOnShot(page->sceneBoundingRect()));
  Shot("page-zoomed", zoom);
}

void TeacherRun::FolderSet() {
  QGraphicsView* view = PatrolView();
  // The fused picture under the outlines.
  if (!WaitUntil(
          [&] {
            const QImage image = Grab();
            for (QGraphicsItem* tile : Tiles()) {
              if (vell_test::DistinctColours(image, SceneOnShot(tile->sceneBoundingRect())) <= 3)
                return false;
            }
            // Without a view the tile list is empty and the loop finds nothing to object to, so
            // this keeps the wait from passing.
            return view != nullptr;
          },
          20000))
    Fail("fused picture");
  Shot("folder-mode");
}

void TeacherRun::Stop() {
  HostRecordNoteInt("stop", api_->capture_stop());
  HostRecordNoteInt("uninit", api_->uninit());
}

void TeacherRun::Run() {
  QDir().mkpath(QString::fromUtf8(options_->shots_dir));
  // If Start fails no shots are taken, but the lists are still noted and Stop still runs.
  if (Start()) {
    // Any set name other than folder and capture gives the desk set.
    if (std::strcmp(options_->shots_set, "folder") == 0)
      FolderSet();
    else if (std::strcmp(options_->shots_set, "capture") == 0)
      CaptureSet();
    else
      DeskSet();
  }
  QJsonArray failures;
  for (const QString& failure : failures_)
    failures.append(failure);
  Note("shot_failures", failures);
  Note("shots", shots_);
  Stop();
}

}  // namespace

// Call it on the GUI thread with the application's event loop available. Both widgets must exist:
// the frame becomes the library window's parent, and the top level is what gets grabbed. It
// returns only after the library has been stopped.
void RunTeacherShots(const HostApi* api,
                     const HostOptions* options,
                     QWidget* top_level,
                     QWidget* frame) {
  TeacherRun(api, options, top_level, frame).Run();
}
