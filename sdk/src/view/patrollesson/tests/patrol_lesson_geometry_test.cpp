// The overview's layout arithmetic on its own: scale levels, the desk grid, the fused image's
// displayed size and where outlines land on it.
#include <gtest/gtest.h>

#include <QMargins>
#include <QPoint>
#include <QPolygon>
#include <QSize>

#include <vector>

#include "view/patrollesson/patrol_lesson_scene.h"

namespace vell {
namespace {

using Scene = PatrolLessonScene;

const QMargins kMargins(15, 15, 15, 15);

Scene::GridInput Grid(QSize viewport, QSize grid, int level = 0) {
  Scene::GridInput input;
  input.viewport = viewport;
  input.margins = kMargins;
  input.column_spacing = 8;
  input.row_spacing = 8;
  input.max_item_size = QSize(200, 150);
  input.grid_size = grid;
  input.scale_level = level;
  return input;
}

QPoint TileAt(const Scene::GridGeometry& geometry, int row, int col) {
  return QPoint(geometry.origin.x() + (geometry.tile_size.width() + geometry.column_spacing) * col,
                geometry.origin.y() + (geometry.tile_size.height() + geometry.row_spacing) * row);
}

TEST(PatrolLessonGeometryTest, ScaleLevels) {
  EXPECT_EQ(Scene::ScaledSize(QSize(1000, 800), 0), QSize(1000, 800));
  // The single-precision 0.9 widened to double is just below 0.9.
  EXPECT_EQ(Scene::ScaledSize(QSize(1000, 800), 1), QSize(899, 719));
  EXPECT_EQ(Scene::ScaledSize(QSize(1000, 800), 5), QSize(500, 400));
  EXPECT_EQ(Scene::ScaledSize(QSize(1000, 800), 9), QSize(100, 80));
  for (int level : {-1, 10, 100})
    EXPECT_EQ(Scene::ScaledSize(QSize(1000, 800), level), QSize(0, 0)) << level;
}

TEST(PatrolLessonGeometryTest, DeskGrid) {
  struct Case {
    const char* name;
    QSize grid;
    int level;
    QSize tile;
    QSize total;
    QPoint origin;
  };
  const Case cases[] = {
      // The natural grid 824 x 466 fits into 970 x 770: the cells share the whole area.
      {"4x3 fits", QSize(4, 3), 0, QSize(236, 251), QSize(968, 769), QPoint(16, 15)},
      // 2072 x 1148 does not fit: the cell width, the height after the largest item's aspect.
      {"10x6 shrinks", QSize(10, 6), 0, QSize(89, 66), QSize(962, 436), QPoint(19, 182)},
      // At level 1 the scaled area is 872 x 692: 4 x 3 still fits and stands on the bottom
      // margin; 10 x 6 shrinks by 872 / 970 as well.
      {"4x3 level 1", QSize(4, 3), 1, QSize(236, 251), QSize(968, 769), QPoint(16, 16)},
      {"10x6 level 1", QSize(10, 6), 1, QSize(80, 60), QSize(872, 400), QPoint(64, 385)},
  };
  for (const Case& c : cases) {
    const Scene::GridGeometry geometry =
        Scene::ComputeGridGeometry(Grid(QSize(1000, 800), c.grid, c.level));
    EXPECT_EQ(geometry.tile_size, c.tile) << c.name;
    EXPECT_EQ(geometry.total_size, c.total) << c.name;
    EXPECT_EQ(geometry.origin, c.origin) << c.name;
    EXPECT_EQ(geometry.column_spacing, 8) << c.name;
    EXPECT_EQ(geometry.row_spacing, 8) << c.name;
  }
  const Scene::GridGeometry fits = Scene::ComputeGridGeometry(Grid(QSize(1000, 800), QSize(4, 3)));
  EXPECT_EQ(TileAt(fits, 1, 2), QPoint(504, 274));

  // A tall largest item keeps the height side of the shrink.
  Scene::GridInput tall = Grid(QSize(1000, 800), QSize(10, 6));
  tall.max_item_size = QSize(150, 200);
  const Scene::GridGeometry tall_geometry = Scene::ComputeGridGeometry(tall);
  EXPECT_EQ(tall_geometry.tile_size, QSize(89, 121));  // min(89, trunc(121 * 0.75) = 90)
}

TEST(PatrolLessonGeometryTest, AtLevelsAboveZeroTheGridSitsOnTheBottomMargin) {
  for (int level = 1; level <= 9; ++level) {
    const Scene::GridGeometry geometry =
        Scene::ComputeGridGeometry(Grid(QSize(1000, 800), QSize(4, 3), level));
    ASSERT_FALSE(geometry.tile_size.isEmpty()) << level;
    EXPECT_EQ(geometry.origin.y() + geometry.total_size.height(), 800 - 15) << level;
    EXPECT_EQ(geometry.origin.x(), (1000 - geometry.total_size.width()) / 2) << level;
  }
}

TEST(PatrolLessonGeometryTest, NoGridWithoutSizes) {
  struct Case {
    const char* name;
    QSize viewport;
    QSize grid;
    QSize max_item;
  };
  const Case cases[] = {
      {"empty viewport", QSize(0, 0), QSize(4, 3), QSize(200, 150)},
      {"viewport within the margins", QSize(30, 800), QSize(4, 3), QSize(200, 150)},
      {"no grid", QSize(1000, 800), QSize(0, 0), QSize(200, 150)},
      {"no largest item", QSize(1000, 800), QSize(4, 3), QSize(0, 150)},
      {"invalid viewport", QSize(), QSize(4, 3), QSize(200, 150)},
  };
  for (const Case& c : cases) {
    Scene::GridInput input = Grid(c.viewport, c.grid);
    input.max_item_size = c.max_item;
    EXPECT_TRUE(Scene::ComputeGridGeometry(input).tile_size.isEmpty()) << c.name;
  }
}

TEST(PatrolLessonGeometryTest, FusedImageTargetSize) {
  const QSize available(970, 770);  // a 1000 x 800 viewport less the margins
  struct Case {
    const char* name;
    pilot::DeviceMode mode;
    QSize layout;
    int level;
    QSize target;
  };
  const Case cases[] = {
      // The layout is at least as wide as the area: its width, the height after the aspect.
      {"wide layout", pilot::kDeviceModeFolder, QSize(2000, 1000), 0, QSize(970, 485)},
      // ... and the height is not bounded by the area.
      {"wide and tall layout", pilot::kDeviceModeFolder, QSize(1000, 2000), 0, QSize(970, 1940)},
      // Narrower and landscape: the width shrinks until the height fits (881 * 7 / 8 = 770.9).
      {"narrow landscape", pilot::kDeviceModeFolder, QSize(800, 700), 0, QSize(881, 770)},
      {"narrow landscape that fits", pilot::kDeviceModeFolder, QSize(800, 400), 0, QSize(970, 485)},
      // Portrait: the full height, the width after the aspect.
      {"portrait", pilot::kDeviceModeFolder, QSize(600, 800), 0, QSize(577, 770)},
      {"wide layout level 1", pilot::kDeviceModeFolder, QSize(2000, 1000), 1, QSize(872, 436)},
      // A side of 0 or less falls back to the whole area.
      {"sliver wide", pilot::kDeviceModeFolder, QSize(10000, 1), 0, available},
      {"sliver tall", pilot::kDeviceModeFolder, QSize(1, 1000), 0, available},
      {"sliver tall level 2", pilot::kDeviceModeFolder, QSize(1, 1000), 2, QSize(776, 616)},
      // The dorv desk mode (and the desk mode) take the scaled area.
      {"dorv desk", pilot::kDeviceModeDorvDesk, QSize(2000, 1000), 0, available},
      {"dorv desk level 1", pilot::kDeviceModeDorvDesk, QSize(2000, 1000), 1, QSize(872, 692)},
      {"desk", pilot::kDeviceModeDesk, QSize(), 0, available},
      // Without a usable layout size the folder mode has no target.
      {"no layout", pilot::kDeviceModeFolder, QSize(), 0, QSize()},
      {"zero height layout", pilot::kDeviceModeFolder, QSize(2000, 0), 0, QSize()},
      {"nothing yet", pilot::kDeviceModeFolder, QSize(0, 0), 0, QSize()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scene::FusionTargetSize(available, c.mode, c.layout, c.level), c.target) << c.name;
  }
  // A portrait layout in a portrait area: the height shrinks until the width fits.
  EXPECT_EQ(Scene::FusionTargetSize(QSize(500, 900), pilot::kDeviceModeFolder, QSize(450, 500), 0),
            QSize(500, 556));
  // No target for an empty area, in any mode.
  for (const QSize& empty : {QSize(0, 770), QSize(970, -5), QSize()}) {
    for (pilot::DeviceMode mode :
         {pilot::kDeviceModeFolder, pilot::kDeviceModeDorvDesk, pilot::kDeviceModeDesk}) {
      EXPECT_FALSE(Scene::FusionTargetSize(empty, mode, QSize(2000, 1000), 0).isValid());
    }
  }
}

TEST(PatrolLessonGeometryTest, FusedOutlinesLandOnTheDisplayedImage) {
  const QSize viewport(1000, 800);
  const QSize target = Scene::FusionTargetSize(Scene::AvailableSize(viewport, kMargins),
                                               pilot::kDeviceModeFolder, QSize(2000, 1000), 0);
  ASSERT_EQ(target, QSize(970, 485));
  const double ratio = static_cast<double>(target.width()) / 2000;
  EXPECT_DOUBLE_EQ(ratio, 0.485);
  const QPoint origin = Scene::ContentOrigin(viewport, target, 0, 15);
  EXPECT_EQ(origin, QPoint(15, 157));
  const QPolygon mapped = Scene::MapOutline({{1000, 400}, {0, 0}, {2000, 1000}}, origin, ratio);
  ASSERT_EQ(mapped.size(), 3);
  EXPECT_EQ(mapped[0], QPoint(500, 351));
  EXPECT_EQ(mapped[1], QPoint(15, 157));
  EXPECT_EQ(mapped[2], QPoint(985, 642));
  // Above level 0 the image stands on the bottom margin.
  EXPECT_EQ(Scene::ContentOrigin(viewport, QSize(872, 436), 1, 15), QPoint(64, 349));
}

}  // namespace
}  // namespace vell
