// A shared library made of vell_core, the way libvell.so is (hidden visibility, one C export),
// so a test can see that the resource bundle registers itself from inside a shared object.
#include <QDir>

extern "C" __attribute__((visibility("default"))) int vell_resources_probe_style_sheet_count() {
  return static_cast<int>(QDir(QStringLiteral(":/qss")).entryList(QDir::Files).size());
}
