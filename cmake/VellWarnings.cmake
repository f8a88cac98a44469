# Warning flags for our own code only; generated code and third-party headers stay quiet.
add_library(vell_warnings INTERFACE)
target_compile_options(vell_warnings INTERFACE -Wall -Wextra)
if("$ENV{CI}" STREQUAL "true")
  target_compile_options(vell_warnings INTERFACE -Werror)
endif()
