/*
 * SetAppInfo checks the record and copies it when it is accepted.
 */
#include "app_base/app_info.h"

#include "app_base/app_paths.h"

namespace vell_app {

void AppInfo::Apply() const {
  AppPaths::SetAppInfo(*this);
}

}  // namespace vell_app
