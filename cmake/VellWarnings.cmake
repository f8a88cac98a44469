# Warning flags and build-wide definitions for our own code only; generated code and
# third-party headers stay quiet.
add_library(vell_warnings INTERFACE)
target_compile_options(vell_warnings INTERFACE -Wall -Wextra)
# Qt messages carry their source file and line in every build type, not only in Debug.
target_compile_definitions(vell_warnings INTERFACE QT_MESSAGELOGCONTEXT)
if("$ENV{CI}" STREQUAL "true")
  target_compile_options(vell_warnings INTERFACE -Werror)
endif()
