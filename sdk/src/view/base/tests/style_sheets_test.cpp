// The library's installed style sheet: every sheet, in the manager's order, parsed by Qt
// without complaint, and every image the sheets name present in the bundle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <mutex>
#include <string>
#include <vector>

#include "view/base/z_style_manager.h"

namespace vell {
namespace {

// An unreadable sheet gives an empty string, the same as an empty file, so callers have to check
// for it.
QString Sheet(const std::string& name) {
  QFile file(kStyleSheetPrefix + QString::fromStdString(name));
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromUtf8(file.readAll());
}

// Qt's complaints while the sheet is applied to a few widgets.
std::mutex g_messages_mutex;
// Global because Qt's message handler is a plain function without a context argument; locked
// because messages can come from any thread.
std::vector<std::string> g_messages;

void CollectMessages(QtMsgType, const QMessageLogContext&, const QString& message) {
  std::lock_guard<std::mutex> lock(g_messages_mutex);
  g_messages.push_back(message.toStdString());
}

// Judges whatever sheet is set on the application at the time, so callers install it first.
std::vector<std::string> ComplaintsWhenApplied() {
  {
    std::lock_guard<std::mutex> lock(g_messages_mutex);
    g_messages.clear();
  }
  QtMessageHandler previous = qInstallMessageHandler(CollectMessages);
  QWidget frame;
  frame.setObjectName("mainFrame");
  QLabel label("课桌", &frame);
  QPushButton button("OK", &frame);
  // Polishing makes Qt parse and apply the application's sheet without showing the widgets, so it
  // has to happen while the collector is installed.
  frame.ensurePolished();
  label.ensurePolished();
  button.ensurePolished();
  frame.grab();
  qInstallMessageHandler(previous);
  std::lock_guard<std::mutex> lock(g_messages_mutex);
  std::vector<std::string> parse_errors;
  for (const std::string& message : g_messages) {
    // Other Qt warnings are ignored; the match is case-sensitive.
    if (message.find("parse") != std::string::npos)
      parse_errors.push_back(message);
  }
  return parse_errors;
}

TEST(LibraryStyleSheetsTest, TheInstalledSheetHoldsEverySheetInOrder) {
  ASSERT_TRUE(ZStyleManager::Instance()->LoadStyleSheets());
  const QString installed = qApp->styleSheet();
  qsizetype position = 0;
  for (const std::string& name : StyleSheetNames()) {
    const QString sheet = Sheet(name);
    // Must stop here: an empty string is found at any position, so the order check below would
    // pass for a missing sheet.
    ASSERT_FALSE(sheet.isEmpty()) << name;
    EXPECT_TRUE(sheet.startsWith(QString::fromStdString("/* " + name + ":"))) << name;
    // The search starts where the previous sheet ended and must hit there. After a first sheet of
    // 100 characters the second has to begin at 100; a gap or a wrong order gives a later index or
    // -1.
    EXPECT_EQ(installed.indexOf(sheet, position), position) << name;
    position += sheet.size();
  }
  // Nothing may follow the last sheet.
  EXPECT_EQ(position, installed.size());
}

TEST(LibraryStyleSheetsTest, QtParsesTheSheetsWithoutComplaint) {
  // The check itself sees a broken sheet.
  qApp->setStyleSheet("QWidget#mainFrame { color: red; ");
  EXPECT_FALSE(ComplaintsWhenApplied().empty());

  // Also replaces the broken sheet, which would otherwise stay on the shared application object.
  ASSERT_TRUE(ZStyleManager::Instance()->LoadStyleSheets());
  for (const std::string& complaint : ComplaintsWhenApplied())
    ADD_FAILURE() << complaint;
}

TEST(LibraryStyleSheetsTest, EveryImageTheSheetsNameIsInTheBundle) {
  // Quotes are optional and left out of the capture: url(":/resource/a.png") gives
  // :/resource/a.png.
  const QRegularExpression url(R"(url\(\s*["']?(:/resource/[^"')\s]+))");
  for (const std::string& name : StyleSheetNames()) {
    auto matches = url.globalMatch(Sheet(name));
    while (matches.hasNext()) {
      const QString path = matches.next().captured(1);
      // A file that exists but can't be decoded is null as well, so this checks more than
      // presence.
      EXPECT_FALSE(QImage(path).isNull()) << name << " names " << path.toStdString();
    }
  }
}

TEST(LibraryImagesTest, DrawnImagesHaveTheirSizesAndAreNotBlank) {
  struct Drawn {
    const char* path;
    QSize size;
  };
  for (const Drawn& drawn : {Drawn{":/resource/toast_tips_icon.png", QSize(45, 45)}}) {
    const QImage image(drawn.path);
    ASSERT_FALSE(image.isNull()) << drawn.path;
    EXPECT_EQ(image.size(), drawn.size) << drawn.path;
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "transparent corner";
    // For 45 by 45 pixels this samples (22, 33), which must be fully opaque.
    EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() * 3 / 4)), 255);
  }
}

}  // namespace
}  // namespace vell
