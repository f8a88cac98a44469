// The drop-shadow filter, its cache, the rounded-rectangle shadow, the widget effect and the
// drop-shadow image, on the Qt main thread (offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMetaMethod>
#include <QPainter>
#include <QSignalSpy>
#include <QWidget>

#include <atomic>
#include <functional>

#include "view/base/drop_shadow_image.h"
#include "view/base/graphics_drop_shadow_effect.h"
#include "view/base/pixmap_drop_shadow_filter.h"
#include "view/base/rounded_rect_shadow.h"
#include "view/base/shadow_blur.h"
#include "view/base/shadow_cache.h"

namespace vell {
namespace {

// The observer is a plain function pointer and cannot capture anything, so the count has to live
// at namespace scope.
std::atomic<int> g_blurs{0};
void CountBlur() {
  ++g_blurs;
}

// Counts the blurs while it lives.
class BlurCounter {
 public:
  // Zeroes the shared count before installing the observer, so blurs from earlier set-up are left
  // out. Keep only one counter alive at a time: a second resets the count, and its destructor
  // removes the observer for both.
  BlurCounter() {
    g_blurs = 0;
    base::SetBlurObserverForTesting(&CountBlur);
  }
  ~BlurCounter() { base::SetBlurObserverForTesting(nullptr); }
  int count() const { return g_blurs.load(); }
};

int AlphaAt(const QImage& image, int x, int y) {
  return qAlpha(image.pixel(x, y));
}

TEST(DropShadowFilterTest, DefaultsAndBoundingRectangle) {
  base::QPixmapDropShadowFilter filter;
  EXPECT_EQ(filter.type(), base::QPixmapFilter::kDropShadowFilter);
  EXPECT_EQ(int(filter.type()), 2);
  EXPECT_EQ(filter.offset(), QPointF(8, 8));
  EXPECT_EQ(filter.color(), QColor(63, 63, 63, 180));
  EXPECT_EQ(filter.blurRadius(), 1.0);
  EXPECT_EQ(filter.cornerRadiusX(), 0);
  EXPECT_EQ(filter.cornerRadiusY(), 0);
  EXPECT_TRUE(filter.cutOut());
  EXPECT_FALSE(filter.size().isValid());
  // The result is the union of the source and the shadow. The shadow is the source moved by 8 and
  // grown by 1, from 7 to 109, so the union runs from 0 to 109.
  EXPECT_EQ(filter.boundingRectFor(QRectF(0, 0, 100, 100)), QRectF(0, 0, 109, 109));

  filter.setOffset(QPointF(-4, 2));
  filter.setBlurRadius(3);
  // The shadow spans x from -4 - 3 = -7 to 9 and y from 2 - 3 = -1 to 15. Joined with the 10 x 10
  // source, that is 17 wide and 16 high.
  EXPECT_EQ(filter.boundingRectFor(QRectF(0, 0, 10, 10)), QRectF(-7, -1, 17, 16));
  EXPECT_STREQ(filter.metaObject()->className(), "base::QPixmapDropShadowFilter");
  EXPECT_STREQ(filter.metaObject()->superClass()->className(), "base::QPixmapFilter");
}

TEST(ShadowKeyTest, TextAndOrder) {
  base::QPixmapDropShadowFilter filter;
  filter.setOffset(QPointF(0, 2));
  filter.setColor(QColor(31, 32, 39, 255));
  filter.setBlurRadius(40);
  filter.setSize(QSize(1028, 568));
  filter.setCornerRadius(40, 40);
  // The colour is printed as its unsigned ARGB value, 0xFF1F2027. The last field is the cut-out
  // flag, and the corner radius of 40 set above does not appear at all.
  EXPECT_EQ(filter.Key().ToString(), "(0,2).(4280229927).(40).(1028,568).(1)");
  filter.setOffset(QPointF(0.5, -2));
  filter.setBlurRadius(2.25);
  filter.setCutOut(false);
  EXPECT_EQ(filter.Key().ToString(), "(0.5,-2).(4280229927).(2.25).(1028,568).(0)");

  // Each field in turn decides, offset x first and the cut-out (off first) last.
  const base::ShadowKey base_key{1, 1, 0x10u, 1, QSize(5, 5), false};
  const std::function<void(base::ShadowKey&)> raise[] = {
      [](base::ShadowKey& k) { k.offset_x = 2; },
      [](base::ShadowKey& k) { k.offset_y = 2; },
      [](base::ShadowKey& k) { k.color = 0xff000000u; },  // unsigned: above 0x10
      [](base::ShadowKey& k) { k.blur_radius = 2; },
      [](base::ShadowKey& k) { k.size.setWidth(6); },
      [](base::ShadowKey& k) { k.size.setHeight(6); },
      [](base::ShadowKey& k) { k.cut_out = true; },
  };
  // Each round starts from a fresh copy, so exactly one field differs. Checking both directions
  // shows that the field takes part in the order and that the order is strict.
  for (size_t i = 0; i < std::size(raise); ++i) {
    base::ShadowKey higher = base_key;
    raise[i](higher);
    EXPECT_TRUE(base_key < higher) << i;
    EXPECT_FALSE(higher < base_key) << i;
  }
}

TEST(RoundedRectShadowTest, ShadowsDifferingOnlyInRadiiShareOneEntry) {
  // The cache outlives a single test, so entries are counted relative to this starting value.
  const size_t before = base::ShadowCache::Count();
  const ShadowImage square =
      MakeRoundedRectShadow(QRect(0, 0, 50, 30), QPoint(0, 3), 7, Qt::black, 0, 0, true);
  ASSERT_FALSE(square.image.isNull());
  // The source moves down by 3 and grows by 7 on each side: x = -7, y = 3 - 7 = -4, width 50 + 14
  // = 64, height 30 + 14 = 44.
  EXPECT_EQ(square.rect, QRect(-7, -4, 64, 44));
  EXPECT_EQ(square.image.size(), square.rect.size());
  EXPECT_EQ(base::ShadowCache::Count(), before + 1);

  BlurCounter blurs;
  const ShadowImage rounded =
      MakeRoundedRectShadow(QRect(0, 0, 50, 30), QPoint(0, 3), 7, Qt::black, 10, 10, true);
  EXPECT_EQ(blurs.count(), 0) << "served from the cache";
  // Equal cache keys mean that both results share the same image data, not merely equal pixels.
  EXPECT_EQ(rounded.image.cacheKey(), square.image.cacheKey());
  EXPECT_EQ(rounded.rect, square.rect);
  EXPECT_EQ(base::ShadowCache::Count(), before + 1);

  MakeRoundedRectShadow(QRect(0, 0, 50, 30), QPoint(0, 3), 7, Qt::black, 10, 10, false);
  EXPECT_EQ(blurs.count(), 1) << "the cut-out is part of the key";
  EXPECT_EQ(base::ShadowCache::Count(), before + 2);
}

TEST(RoundedRectShadowTest, TheCutOutClearsTheRoundedSourceShapeOnly) {
  // Source 60 x 40 with radii 12 inside a 10 px blur: it lies at (10, 10) in the image.
  const QRect src(0, 0, 60, 40);
  // The radii are not part of the cache key. A test that depends on them needs a mix of size,
  // offset, blur and colour that no other test asks for with different radii, or it would be
  // handed that other shape.
  const ShadowImage cut = MakeRoundedRectShadow(src, QPoint(0, 0), 10, Qt::black, 12, 12, true);
  const ShadowImage kept = MakeRoundedRectShadow(src, QPoint(0, 0), 10, Qt::black, 12, 12, false);
  ASSERT_EQ(cut.rect, QRect(-10, -10, 80, 60));
  ASSERT_EQ(kept.rect, cut.rect);
  // The source covers x 10 to 69 and y 10 to 49. The points are its middle and one pixel inside
  // each edge, the top one just where the corner's arc ends.
  const QPoint inside[] = {{40, 30}, {12 + 10, 10 + 1}, {10 + 1, 30}, {10 + 58, 30}, {40, 10 + 38}};
  for (const QPoint& p : inside) {
    EXPECT_EQ(AlphaAt(cut.image, p.x(), p.y()), 0) << p.x() << "," << p.y();
    EXPECT_GT(AlphaAt(kept.image, p.x(), p.y()), 0) << p.x() << "," << p.y();
  }
  // The source's square corner lies outside its rounded shape and keeps its shadow.
  EXPECT_GT(AlphaAt(cut.image, 10, 10), 0);
  // Around the source the shadow is the same either way.
  EXPECT_EQ(cut.image.pixel(5, 30), kept.image.pixel(5, 30));
  // Five pixels left of the source, within the 10 px blur, so there must be shadow here.
  EXPECT_GT(AlphaAt(cut.image, 5, 30), 0);
  EXPECT_EQ(qRed(cut.image.pixel(5, 30)), 0) << "the shadow has the colour asked for";
}

// The shadow of a 64 x 64 image with one opaque pixel, offset (0, 0).
QImage ShadowOfOnePixel(const QPoint& pixel, double radius) {
  // The source pixel is white and the shadow colour black, so only the pixel's alpha matters for
  // the result.
  QImage source(64, 64, QImage::Format_ARGB32_Premultiplied);
  source.fill(0);
  source.setPixel(pixel, qRgba(255, 255, 255, 255));
  base::QPixmapDropShadowFilter filter;
  filter.setOffset(QPointF(0, 0));
  filter.setColor(Qt::black);
  filter.setBlurRadius(radius);
  // Calling RenderShadow directly skips draw, which would otherwise set the size from the pixmap.
  filter.setSize(source.size());
  return filter.RenderShadow(source, QRect(), true);
}

TEST(DropShadowFilterTest, FromRadiusFourTheImageIsHalvedBeforeTheBlur) {
  // After halving, columns 20 and 21 both fall in column 10 and cannot be told apart, while column
  // 22 falls in column 11 and gives a different shadow.
  const QImage at_20 = ShadowOfOnePixel({20, 20}, 4);
  const QImage at_21 = ShadowOfOnePixel({21, 20}, 4);
  ASSERT_GT(AlphaAt(at_20, 20, 20), 0);
  EXPECT_EQ(at_20, at_21) << "one 2 x 2 block";
  EXPECT_NE(ShadowOfOnePixel({22, 20}, 4), at_20) << "the next block";

  // Just under the threshold the blur runs at full resolution, so moving the source by one pixel
  // must move the whole shadow by exactly one pixel.
  const QImage below_20 = ShadowOfOnePixel({20, 20}, 3.99);
  const QImage below_21 = ShadowOfOnePixel({21, 20}, 3.99);
  ASSERT_GT(AlphaAt(below_20, 20, 20), 0);
  ASSERT_NE(below_20, below_21);
  for (int y = 0; y < 64; ++y) {
    // These two border columns have no partner in the shifted comparison below, so they are
    // checked to be empty on their own.
    EXPECT_EQ(below_21.pixel(0, y), 0u);
    EXPECT_EQ(below_20.pixel(63, y), 0u);
    for (int x = 1; x < 64; ++x)
      ASSERT_EQ(below_21.pixel(x, y), below_20.pixel(x - 1, y)) << x << "," << y;
  }
}

TEST(DropShadowFilterTest, BlurDecayFactor) {
  struct Row {
    double radius;
    int factor;
  };
  // Negative, zero and tiny radii all give the upper limit of 4095. Beyond that the factor falls
  // as the radius grows.
  for (const Row& row : {Row{-1, 4095}, Row{0, 4095}, Row{0.00001, 4095}, Row{1, 4064},
                         Row{2, 3733}, Row{30, 611}}) {
    EXPECT_EQ(base::BlurAlphaFactor(row.radius), row.factor) << row.radius;
  }
}

TEST(DropShadowFilterTest, DrawRendersOnAMissThenDrawsFromTheCache) {
  QPixmap pixmap(40, 40);
  pixmap.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the filter reads the pixmap.
    QPainter painter(&pixmap);
    painter.fillRect(QRect(0, 0, 20, 20), Qt::red);
  }
  base::QPixmapDropShadowFilter filter;
  filter.setColor(Qt::blue);
  BlurCounter blurs;
  const size_t before = base::ShadowCache::Count();
  // The first round misses the cache and blurs; the second must give the same pixels without
  // blurring again.
  for (int round = 0; round < 2; ++round) {
    QImage target(40, 40, QImage::Format_ARGB32_Premultiplied);
    target.fill(0);
    {
      QPainter painter(&target);
      filter.draw(&painter, QPointF(0, 0), pixmap);
    }
    EXPECT_EQ(target.pixel(5, 5), QColor(Qt::red).rgba()) << "the pixmap over its shadow";
    // The red square ends at 19 and its shadow, moved by the default offset of 8, covers 8 to 27.
    // At 24 only the shadow is left, and 35 is beyond its 1 px blur.
    EXPECT_GT(AlphaAt(target, 24, 24), 0) << "the shadow at the offset";
    EXPECT_GT(qBlue(target.pixel(24, 24)), 0);
    EXPECT_EQ(AlphaAt(target, 35, 35), 0);
  }
  EXPECT_EQ(blurs.count(), 1);
  EXPECT_EQ(base::ShadowCache::Count(), before + 1);
  // The size was never set by hand; draw took it from the pixmap.
  EXPECT_EQ(filter.size(), QSize(40, 40));
}

TEST(DropShadowFilterTest, AnUncutDrawNeverGetsTheCutShadowOfTheSameSize) {
  // The tile's shadow: 160 x 160 with the source's place cut out.
  const ShadowImage tile =
      MakeRoundedRectShadow(QRect(0, 0, 100, 100), QPoint(0, 0), 30, Qt::white, 0, 0, true);
  // Makes sure that the cached tile really has a hole in the middle, otherwise the final check
  // would prove nothing.
  ASSERT_EQ(qAlpha(tile.image.pixel(80, 80)), 0);

  // A filter drawing a half-transparent pixmap of that size with the same settings.
  QPixmap pixmap(160, 160);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    // Source mode writes the alpha of 128 as it is instead of blending it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(30, 30, 100, 100), QColor(0, 0, 0, 128));
  }
  base::QPixmapDropShadowFilter filter;
  filter.setOffset(QPointF(0, 0));
  filter.setBlurRadius(30);
  filter.setColor(Qt::white);
  QImage target(160, 160, QImage::Format_ARGB32_Premultiplied);
  target.fill(0);
  {
    QPainter painter(&target);
    filter.draw(&painter, QPointF(0, 0), pixmap);
  }
  // The pixmap alone gives an alpha of 128, and one more is allowed for rounding. Anything higher
  // must come from a shadow underneath.
  EXPECT_GT(qAlpha(target.pixel(80, 80)), 129) << "the shadow under the pixmap is not cut";
}

// A grey window with a half-transparent blue 60 x 60 card at (30, 30): a shadow left under the
// card would show through it.
struct Scene {
  Scene() {
    window.resize(120, 120);
    window.setStyleSheet(
        "QWidget#window { background: #c0c0c0; } "
        "QWidget#card { background: rgba(51, 102, 204, 128); }");
    // The object names tie the two widgets to their style sheet rules, and the styled-background
    // attribute makes them paint those backgrounds.
    window.setObjectName("window");
    window.setAttribute(Qt::WA_StyledBackground);
    card = new QWidget(&window);
    card->setObjectName("card");
    card->setAttribute(Qt::WA_StyledBackground);
    card->setGeometry(30, 30, 60, 60);
  }
  // A fixed format lets whole images be compared directly.
  QImage Grab() { return window.grab().toImage().convertToFormat(QImage::Format_ARGB32); }
  QWidget window;
  QWidget* card;
};

TEST(DropShadowEffectTest, NoBlurAndNoOffsetDrawsTheWidgetAsWithout) {
  Scene scene;
  const QImage plain = scene.Grab();
  auto* effect = new base::QGraphicsDropShadowEffect(scene.card);
  effect->setBlurRadius(0);
  effect->setOffset(0, 0);
  // The widget takes ownership of the effect, so the test never deletes it. The pointer stays
  // valid while the card lives.
  scene.card->setGraphicsEffect(effect);
  EXPECT_EQ(scene.Grab(), plain);

  effect->setBlurRadius(8);
  effect->setOffset(6, 6);
  effect->setColor(Qt::black);
  // The card covers 30 to 89. Its shadow is moved by 6 and blurred by 8, so it reaches from 28 to
  // about 103: (92, 92) lies in it and (10, 10) does not.
  const QImage shadowed = scene.Grab();
  // The card's place is cut out of the shadow, to its edge pixels.
  for (const QPoint& p : {QPoint(60, 60), QPoint(30, 30), QPoint(89, 89), QPoint(89, 40)})
    EXPECT_EQ(shadowed.pixel(p), plain.pixel(p)) << p.x() << "," << p.y();
  EXPECT_EQ(shadowed.pixel(10, 10), plain.pixel(10, 10)) << "out of the shadow's reach";
  EXPECT_LT(qRed(shadowed.pixel(92, 92)), qRed(plain.pixel(92, 92))) << "shadow below right";
}

TEST(DropShadowEffectTest, OnAGraphicsItemTheShadowHasNoCutOut) {
  QGraphicsScene scene(0, 0, 120, 120);
  scene.setBackgroundBrush(QColor(192, 192, 192));
  auto* item = scene.addRect(QRectF(30, 30, 60, 60), Qt::NoPen, QColor(51, 102, 204, 128));
  const auto render = [&] {
    QImage image(120, 120, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it is cleared before the scene is painted.
    image.fill(0);
    QPainter painter(&image);
    scene.render(&painter, QRectF(0, 0, 120, 120), QRectF(0, 0, 120, 120));
    return image;
  };
  const QImage plain = render();
  auto* effect = new base::QGraphicsDropShadowEffect();
  effect->setBlurRadius(8);
  effect->setOffset(6, 6);
  effect->setColor(Qt::black);
  item->setGraphicsEffect(effect);
  const QImage shadowed = render();
  // The item is half-transparent, so an uncut shadow darkens its middle. The same spot on a widget
  // keeps its colour in the test above.
  EXPECT_LT(qRed(shadowed.pixel(60, 60)), qRed(plain.pixel(60, 60))) << "shadow under the item";
  EXPECT_LT(qRed(shadowed.pixel(92, 92)), qRed(plain.pixel(92, 92)));
  EXPECT_EQ(shadowed.pixel(10, 10), plain.pixel(10, 10));
}

TEST(DropShadowEffectTest, SettersSignalOnlyARealChange) {
  base::QGraphicsDropShadowEffect effect;
  // The spies are attached before the first setter call, so every signal is counted.
  QSignalSpy offsets(&effect, &base::QGraphicsDropShadowEffect::offsetChanged);
  QSignalSpy blurs(&effect, &base::QGraphicsDropShadowEffect::blurRadiusChanged);
  QSignalSpy colors(&effect, &base::QGraphicsDropShadowEffect::colorChanged);

  struct Step {
    const char* what;
    std::function<void()> apply;
    QPointF offset;
    int offset_signals;
  };
  // The steps run in order on one effect: each starts from the offset the last one left, and the
  // signal counts are running totals. Inserting a step changes every row after it. Offsets 1e-13
  // apart count as equal and neither signal nor change the value.
  const Step steps[] = {
      {"the default again", [&] { effect.setOffset(8, 8); }, {8, 8}, 0},
      {"a fuzzy equal", [&] { effect.setOffset(QPointF(8 + 1e-13, 8)); }, {8, 8}, 0},
      {"a new offset", [&] { effect.setOffset(QPointF(1, 2)); }, {1, 2}, 1},
      {"x only", [&] { effect.setXOffset(5); }, {5, 2}, 2},
      {"y only", [&] { effect.setYOffset(7); }, {5, 7}, 3},
      {"one value for both", [&] { effect.setOffset(3); }, {3, 3}, 4},
      {"the property", [&] { effect.setProperty("yOffset", 9.0); }, {3, 9}, 5},
  };
  for (const Step& step : steps) {
    step.apply();
    EXPECT_EQ(effect.offset(), step.offset) << step.what;
    EXPECT_EQ(offsets.count(), step.offset_signals) << step.what;
  }
  // The signal carries the whole offset, even when only y was set.
  EXPECT_EQ(offsets.last().at(0).toPointF(), QPointF(3, 9));

  effect.setBlurRadius(1 + 1e-13);
  EXPECT_EQ(blurs.count(), 0);
  effect.setBlurRadius(12);
  ASSERT_EQ(blurs.count(), 1);
  EXPECT_EQ(blurs.last().at(0).toReal(), 12.0);
  // With offset (3, 9) and radius 12 the shadow starts at (3 - 12, 9 - 12) = (-9, -3) and is 10 +
  // 24 = 34 wide and high, which already contains the source.
  EXPECT_EQ(effect.boundingRectFor(QRectF(0, 0, 10, 10)), QRectF(-9, -3, 34, 34));

  // This is the default colour, so setting it is no change.
  effect.setColor(QColor(63, 63, 63, 180));
  EXPECT_EQ(colors.count(), 0);
  effect.setColor(Qt::white);
  EXPECT_EQ(colors.count(), 1);
  EXPECT_EQ(effect.property("color").value<QColor>(), QColor(Qt::white));

  const QMetaObject* meta = effect.metaObject();
  EXPECT_STREQ(meta->className(), "base::QGraphicsDropShadowEffect");
  // Slots and properties are looked up by text at run time, where a renamed or missing one gives
  // -1 instead of a compile error.
  for (const char* slot :
       {"setOffset(QPointF)", "setOffset(qreal,qreal)", "setOffset(qreal)", "setXOffset(qreal)",
        "setYOffset(qreal)", "setBlurRadius(qreal)", "setColor(QColor)"}) {
    EXPECT_GE(meta->indexOfSlot(slot), 0) << slot;
  }
  for (const char* property : {"offset", "xOffset", "yOffset", "blurRadius", "color"})
    EXPECT_GE(meta->indexOfProperty(property), 0) << property;
}

TEST(DropShadowImageTest, ARectangleWithItsPlaceCutOut) {
  const QImage shadow = MakeDropShadowImage(QPoint(0, 5), 30, Qt::black, QSize(100, 50));
  // The blur adds 30 on every side: 100 + 60 = 160 by 50 + 60 = 110. The shadow is moved down by
  // 5, so the source's place starts at (30, 30 - 5) = (30, 25) in the image.
  ASSERT_EQ(shadow.size(), QSize(160, 110));
  EXPECT_EQ(shadow.format(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 25; y < 75; ++y) {
    for (int x = 30; x < 130; ++x)
      ASSERT_EQ(AlphaAt(shadow, x, y), 0) << x << "," << y;
  }
  // Around the cut-out, stronger below (the offset) than above; nothing in the far corner.
  EXPECT_GT(AlphaAt(shadow, 80, 77), AlphaAt(shadow, 80, 22));
  // Rows 22 and 77 are both 3 px outside the cut-out, whose rows run from 25 to 74, so only the
  // offset can make them differ. Columns 27 and 132 below are 3 px outside as well.
  EXPECT_GT(AlphaAt(shadow, 80, 22), 0);
  EXPECT_GT(AlphaAt(shadow, 27, 50), 0);
  EXPECT_GT(AlphaAt(shadow, 132, 50), 0);
  EXPECT_EQ(AlphaAt(shadow, 0, 0), 0);

  // A second size right after gets a shadow of its own.
  const QImage second = MakeDropShadowImage(QPoint(0, 5), 30, Qt::black, QSize(60, 40));
  ASSERT_EQ(second.size(), QSize(120, 100));
  // The cut-out for 60 x 40 covers x 30 to 89 and y 25 to 64, so (60, 45) is inside it and (92,
  // 45) is 3 px to its right.
  EXPECT_EQ(AlphaAt(second, 60, 45), 0);
  EXPECT_GT(AlphaAt(second, 92, 45), 0);
  // Both were stored under an invalid size; the entry holds the last.
  base::ShadowKey key{0, 5, QColor(Qt::black).rgba(), 30, QSize(), true};
  EXPECT_EQ(base::ShadowCache::Find(key).cacheKey(), second.cacheKey());
}

}  // namespace
}  // namespace vell
