# Outside libraries, found once for every target.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(THRIFT REQUIRED IMPORTED_TARGET thrift)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)

find_program(THRIFT_COMPILER thrift REQUIRED)
find_package(Boost REQUIRED)

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network)

if(VELL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
  # QSignalSpy and the other QtTest helpers.
  find_package(Qt6 REQUIRED COMPONENTS Test)
  # Reads the QR codes of the simulator's pages in its tests.
  pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET zbar)
endif()
