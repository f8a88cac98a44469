// The library's application object. For now only what needs no object: where the library's
// own file lives.
//
//   QString fonts = vell::Application::ModuleDirectory() + "/resource/font";
//
// ModuleDirectory is stateless; any thread may call it.
#ifndef SDK_SRC_APPLICATION_H_
#define SDK_SRC_APPLICATION_H_

#include <QString>

namespace vell {

class Application {
 public:
  // The absolute path of the folder that holds the module (libvell.so, or the program the
  // core is linked into), without a trailing '/'; empty when the module cannot be found.
  static QString ModuleDirectory();
};

}  // namespace vell

#endif  // SDK_SRC_APPLICATION_H_
