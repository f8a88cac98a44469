// The hand-drawn text helpers and the UI font families: fitting a text to a width (compared by
// structure, never by pixels), the device-mode names in both catalogues, and the substitution
// of the sheets' font families.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QTranslator>

#include <string>

#include "view/base/font_substitutions.h"
#include "view/base/ui_text.h"

namespace vell {
namespace {

// The text box FitTextFont measures at `pixel_size`.
QRect Measured(const QString& text, int pixel_size) {
  // The family name goes through the translation catalogue; without a translator installed, tr
  // returns the name as written.
  QFont font(QObject::tr("SourceHanSansCN-Bold"));
  font.setPixelSize(pixel_size);
  return QFontMetrics(font).boundingRect(text);
}

// The margins are 10 px at each side and 1 px above and below: a text of 100 by 30 gives a frame
// of 120 by 32.
void ExpectPadded(const FittedText& fitted) {
  EXPECT_EQ(fitted.textRect.topLeft(), QPoint(10, 1));
  EXPECT_EQ(fitted.frame, QRect(0, 0, fitted.textRect.width() + 20, fitted.textRect.height() + 2));
}

struct StartCase {
  const char* name;
  QString text;
  QRect target;
  // The start size is the target's height times this, cut to a whole number; 0 stands for the
  // default start of 32.
  double ratio;
  int pixel_size;  // the start size, returned as it is
};

class FitTextFontStartTest : public testing::TestWithParam<StartCase> {};

// A start size below 1 ends the fitting before anything is measured, and an empty text or target
// gives 0 in the same way. Both rectangles then stay null.
TEST_P(FitTextFontStartTest, NoSizeIsTriedAndNothingIsMeasured) {
  const StartCase& c = GetParam();
  const FittedText fitted = FitTextFont(c.text, c.target, c.ratio);
  EXPECT_EQ(fitted.pixelSize, c.pixel_size);
  EXPECT_TRUE(fitted.frame.isNull()) << fitted.frame.width();
  EXPECT_TRUE(fitted.textRect.isNull());
}

// The start sizes by hand: 100 * 0.001 is 0.1, cut to 0; 100 * -0.25 is -25; 10 * -0.15 is -1.5,
// cut to -1 and not rounded down to -2.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    FitTextFontStartTest,
    testing::Values(StartCase{"TinyRatio", "Desk 12", QRect(0, 0, 300, 100), 0.001, 0},
                    StartCase{"NegativeRatio", "Desk 12", QRect(0, 0, 300, 100), -0.25, -25},
                    StartCase{"NegativeRatioTruncatesTowardZero", "Desk 12", QRect(0, 0, 300, 10),
                              -0.15, -1},
                    StartCase{"EmptyText", "", QRect(0, 0, 300, 100), 0, 0},
                    StartCase{"EmptyTarget", "Desk 12", QRect(0, 0, 0, 100), 0, 0}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(FitTextFontTest, AWideTargetFitsAtThirtyTwoWhateverItsHeight) {
  // Only the width is compared: a target 1 px high still takes the start size.
  for (const QRect& target : {QRect(0, 0, 2000, 200), QRect(5, 5, 2000, 1)}) {
    const FittedText fitted = FitTextFont("Desk 12", target, 0);
    EXPECT_EQ(fitted.pixelSize, 32);
    // Only sizes are compared: the measured box is placed relative to the text's baseline, while
    // textRect starts at the margins.
    EXPECT_EQ(fitted.textRect.size(), Measured("Desk 12", 32).size());
    ExpectPadded(fitted);
  }
}

TEST(FitTextFontTest, ARatioSetsTheStartSize) {
  // 40 px high at a ratio of 0.5 starts at 20, and the wide target lets that size stand.
  const FittedText fitted = FitTextFont("Desk 12", QRect(0, 0, 2000, 40), 0.5);
  EXPECT_EQ(fitted.pixelSize, 20);
  EXPECT_EQ(fitted.textRect.size(), Measured("Desk 12", 20).size());
  ExpectPadded(fitted);
}

TEST(FitTextFontTest, TakesTheLargestSizeNoWiderThanTheTargetMarginsNotCounted) {
  const QString text = "Zhang Wei, row 3";
  // The target width comes from the installed font itself, so size 20 fits by construction
  // whichever font that is.
  const int width_at_20 = Measured(text, 20).width();
  const FittedText fitted = FitTextFont(text, QRect(0, 0, width_at_20, 8), 0);
  ASSERT_GE(fitted.pixelSize, 20);
  // Keeps the result below the start size, so that the next size up, measured below, is one the
  // search had tried.
  ASSERT_LT(fitted.pixelSize, 32);
  EXPECT_LE(fitted.textRect.width(), width_at_20);
  // One pixel size more is already too wide, which makes the result the largest that fits.
  EXPECT_GT(Measured(text, fitted.pixelSize + 1).width(), width_at_20);
  // The frame, 20 px wider, is allowed past the target.
  EXPECT_GT(fitted.frame.width(), width_at_20);
  ExpectPadded(fitted);
}

// When even size 1 is too wide, the size reported is 0 but the rectangles are those measured at
// size 1, so unlike the cases above they are not null.
TEST(FitTextFontTest, NothingFitsGivesZeroAndTheSizeOneRectangles) {
  const QString text = "a name far too long for the plate";
  const FittedText fitted = FitTextFont(text, QRect(0, 0, 1, 50), 0);
  EXPECT_EQ(fitted.pixelSize, 0);
  EXPECT_EQ(fitted.textRect.size(), Measured(text, 1).size());
  EXPECT_GT(fitted.textRect.width(), 1);
  ExpectPadded(fitted);
}

TEST(DeviceModeTextTest, NamesEachModeInBothCatalogues) {
  struct Row {
    // An int, so that the table can also hold -1 and 3, the values on either side of the named
    // modes.
    int mode;
    const char* english;
    const char* chinese;
  };
  const Row rows[] = {
      {-1, "unknown", "未知科目"},      {0, "desk mode", "课桌模式"},
      {1, "folder mode", "文件夹模式"}, {2, "dorv desk mode", "双视课桌模式"},
      {3, "unknown", "未知科目"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(DeviceModeText(row.mode), QString::fromUtf8(row.english)) << row.mode;

  // The English names had to be checked first: once this catalogue is installed, the same calls
  // return the Chinese ones.
  QTranslator translator;
  ASSERT_TRUE(translator.load(":/languages/vell.ui_zh_CN.qm"));
  QCoreApplication::installTranslator(&translator);
  for (const Row& row : rows)
    EXPECT_EQ(DeviceModeText(row.mode), QString::fromUtf8(row.chinese)) << row.mode;
  EXPECT_EQ(QObject::tr("SourceHanSansCN-Bold"), QString::fromUtf8("思源黑体 CN Bold"));
  // Taken out again so that later tests in this process see the untranslated texts.
  QCoreApplication::removeTranslator(&translator);
}

TEST(FontSubstitutionTest, TheSheetsFamiliesResolveToTheInstalledCjkFont) {
  ASSERT_TRUE(QFontDatabase::hasFamily(kUiFontSubstitute))
      << "scripts/install-deps.sh installs fonts-noto-cjk";
  for (const QString& family : UiFontFamilies()) {
    // An installed family would be used as it is, and the check below would say nothing about the
    // substitution.
    ASSERT_FALSE(QFontDatabase::hasFamily(family)) << family.toStdString();
    // QFont keeps the name it was asked for; QFontInfo tells which family was really matched.
    EXPECT_EQ(QFontInfo(QFont(family)).family(), kUiFontSubstitute) << family.toStdString();
  }

  // A style sheet naming the family reaches the same font.
  QLabel label("课桌");
  label.setStyleSheet(QString::fromUtf8("QLabel { font-family: \"思源黑体 CN Medium\"; }"));
  // A style sheet's font is applied when the widget is polished, normally on first show; this does
  // it without showing the label.
  label.ensurePolished();
  EXPECT_EQ(QFontInfo(label.font()).family(), kUiFontSubstitute);
}

TEST(FontSubstitutionTest, OnlyMissingFamiliesGetTheSubstitute) {
  const QStringList installed = QFontDatabase::families();
  ASSERT_FALSE(installed.isEmpty());
  // Looks for an installed family that is not the substitute and has no substitutes yet, so that
  // the check below sees only what this test adds. If none qualifies, the first family is kept.
  QString present = installed.first();
  for (const QString& family : installed) {
    if (family != kUiFontSubstitute && QFont::substitutes(family).isEmpty()) {
      present = family;
      break;
    }
  }
  const QString missing = "No Such Family For The Views";
  InstallFontSubstitutions({present, missing}, kUiFontSubstitute);
  // The second call is deliberate: repeating the installation must not list the substitute twice.
  InstallFontSubstitutions({present, missing}, kUiFontSubstitute);
  EXPECT_FALSE(QFont::substitutes(present).contains(kUiFontSubstitute, Qt::CaseInsensitive))
      << present.toStdString();
  // Qt keeps the names in lower case; added once.
  EXPECT_EQ(QFont::substitutes(missing), QStringList{QString(kUiFontSubstitute).toLower()});
  // The installed family still resolves to itself.
  EXPECT_EQ(QFontInfo(QFont(present)).family(), present);
}

}  // namespace
}  // namespace vell
