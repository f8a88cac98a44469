// Every text of the views has a finished Chinese entry: lupdate collects the texts of
// sdk/src/view/ into a file of its own, and each (context, source) must have a translation in
// vell.ui_zh_CN.ts that is neither empty nor marked unfinished, vanished or obsolete. lupdate
// gets the include folder, so that it finds each class's header and names the context with
// the class's namespace, as tr() does at run time.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <map>
#include <string>
#include <utility>

namespace {

struct Entry {
  QString translation;
  QString type;  // "", "unfinished", "vanished" or "obsolete"
};

using Catalogue = std::map<std::pair<QString, QString>, Entry>;  // (context, source)

Catalogue ReadTs(const QString& path) {
  Catalogue catalogue;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return catalogue;
  QXmlStreamReader xml(&file);
  QString context, source;
  Entry entry;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) {
      if (xml.isEndElement() && xml.name() == QLatin1String("message"))
        catalogue[{context, source}] = entry;
      continue;
    }
    if (xml.name() == QLatin1String("name")) {
      context = xml.readElementText();
    } else if (xml.name() == QLatin1String("message")) {
      source.clear();
      entry = Entry();
    } else if (xml.name() == QLatin1String("source")) {
      source = xml.readElementText();
    } else if (xml.name() == QLatin1String("translation")) {
      entry.type = xml.attributes().value(QLatin1String("type")).toString();
      entry.translation = xml.readElementText();
    }
  }
  EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
  return catalogue;
}

TEST(ViewTranslationsTest, EveryViewTextHasAFinishedChineseEntry) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString collected = folder.filePath("views.ts");
  QProcess lupdate;
  lupdate.start(VELL_LUPDATE,
                {"-silent", "-no-obsolete", "-locations", "none", "-extensions", "cpp,h", "-I",
                 VELL_SOURCE_INCLUDE_DIR, VELL_VIEW_SOURCE_DIR, "-ts", collected});
  ASSERT_TRUE(lupdate.waitForFinished(120000)) << "lupdate did not finish";
  ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();

  const Catalogue texts = ReadTs(collected);
  const Catalogue chinese = ReadTs(VELL_ZH_CN_TS);
  ASSERT_FALSE(texts.empty()) << "lupdate found no text in " << VELL_VIEW_SOURCE_DIR;
  for (const auto& [key, unused] : texts) {
    const auto it = chinese.find(key);
    const std::string where = key.first.toStdString() + " \"" + key.second.toStdString() + "\"";
    if (it == chinese.end()) {
      ADD_FAILURE() << "no entry for " << where;
      continue;
    }
    EXPECT_TRUE(it->second.type.isEmpty()) << where << " is " << it->second.type.toStdString();
    EXPECT_FALSE(it->second.translation.isEmpty()) << where << " has no translation";
  }
}

}  // namespace
