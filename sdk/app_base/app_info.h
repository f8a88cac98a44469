// The application identity the application object hands to the app-base layer at start-up:
// a kind, the organisation and application names and the version text.
//
// A plain value. Apply() passes a copy to AppPaths, which accepts it only when it is complete
// and then builds the application folders. Call it on the Qt main thread during start-up,
// before the logger is initialised.
#ifndef SDK_APP_BASE_APP_INFO_H_
#define SDK_APP_BASE_APP_INFO_H_

#include <QString>

namespace vell_app {

struct AppInfo {
  int kind = 0;
  QString organisation;
  QString application;
  QString version;

  // Hands a copy of this record to AppPaths::SetAppInfo.
  void Apply() const;
};

}  // namespace vell_app

#endif  // SDK_APP_BASE_APP_INFO_H_
