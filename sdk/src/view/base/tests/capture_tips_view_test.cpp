// The capture tips overlay: "Got it" and a close end the owner's local loop, the check box
// follows the button, and the texts read in Chinese.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <functional>

#include "base/at_exit_manager.h"
#include "view/base/capture_tips_view.h"
#include "view/base/z_style_manager.h"

namespace {

using vell::CaptureTipsView;

class CaptureTipsViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vell::ZStyleManager::Instance()->LoadStyleSheets());
    parent_.resize(1400, 900);
    parent_.show();
  }

  // Shows the overlay, runs `end` on the loop's first pass and waits on a local loop as an
  // owner would; returns whether the loop ended before the generous guard.
  bool RunLoop(CaptureTipsView* tips, std::function<void()> end) {
    QEventLoop loop;
    tips->SetEventLoop(&loop);
    tips->show();
    bool guarded = false;
    QTimer::singleShot(0, end);
    QTimer::singleShot(20000, &loop, [&] {
      guarded = true;
      loop.quit();
    });
    loop.exec();
    tips->SetEventLoop(nullptr);
    return !guarded;
  }

  vell::AtExitManager at_exit_;
  QWidget parent_;
};

TEST_F(CaptureTipsViewTest, BuiltHiddenOverItsParent) {
  CaptureTipsView tips(&parent_);
  EXPECT_FALSE(tips.isVisible());
  EXPECT_EQ(tips.geometry(), QRect(0, 0, 1400, 900));
  EXPECT_EQ(tips.Content()->objectName(), "captureTipsView");
  EXPECT_EQ(tips.OkButton()->objectName(), "okBtn");
  EXPECT_EQ(tips.CheckBox()->objectName(), "doNotShowNextTimeCheckBox");
  EXPECT_TRUE(tips.CheckBox()->isChecked());
  EXPECT_EQ(tips.CheckBox()->parentWidget(), tips.Content());
}

TEST_F(CaptureTipsViewTest, GotItHidesTheOverlayAndEndsTheLocalLoop) {
  CaptureTipsView tips(&parent_);
  EXPECT_TRUE(RunLoop(&tips, [&] {
    EXPECT_TRUE(tips.isVisible());
    QTest::mouseClick(tips.OkButton(), Qt::LeftButton);
  }));
  EXPECT_FALSE(tips.isVisible());
}

TEST_F(CaptureTipsViewTest, ACloseEndsTheLocalLoop) {
  CaptureTipsView tips(&parent_);
  EXPECT_TRUE(RunLoop(&tips, [&] { tips.close(); }));
  EXPECT_FALSE(tips.isVisible());
  // Shown again, it can be closed again; without a loop set nothing is ended.
  tips.show();
  tips.close();
  EXPECT_FALSE(tips.isVisible());
}

TEST_F(CaptureTipsViewTest, TheCheckBoxStaysTenPixelsRightOfTheButtonOnItsBottomLine) {
  CaptureTipsView tips(&parent_);
  tips.show();
  for (const QSize size : {QSize(129, 47), QSize(200, 80), QSize(90, 30)}) {
    tips.OkButton()->setFixedSize(size);
    tips.Content()->layout()->activate();
    const QRect button = tips.OkButton()->geometry();
    ASSERT_EQ(button.size(), size);
    const QRect box = tips.CheckBox()->geometry();
    EXPECT_EQ(box.x(), button.x() + button.width() + 10) << size.width();
    EXPECT_EQ(box.y() + box.height(), button.y() + button.height()) << size.width();
  }
}

TEST_F(CaptureTipsViewTest, TheTextsReadInChinese) {
  QTranslator translator;
  ASSERT_TRUE(translator.load(":/languages/vell.ui_zh_CN.qm"));
  QCoreApplication::installTranslator(&translator);
  CaptureTipsView tips(&parent_);
  QCoreApplication::removeTranslator(&translator);
  EXPECT_EQ(tips.OkButton()->text(), QString::fromUtf8("知道了"));
  EXPECT_EQ(tips.CheckBox()->text(), QString::fromUtf8("下次不显示"));
  QStringList texts;
  for (QLabel* label : tips.Content()->findChildren<QLabel*>())
    texts << label->text();
  EXPECT_TRUE(texts.contains(QString::fromUtf8("高清采集准备")));
  EXPECT_TRUE(texts.contains(QString::fromUtf8("（1） 保持直立坐姿")));
  EXPECT_TRUE(texts.contains(QString::fromUtf8("（4） 保持纸面静止，等待自己的排队序号消失")));
}

}  // namespace
