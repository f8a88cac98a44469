#!/bin/sh
# Installs the library into a temporary prefix, then builds and runs a small C host twice:
# once with pkg-config, once with find_package(Vell). Also checks what lies beside the library.
# Usage: package_test.sh <build dir> <consumer source dir> [C flags of the build]
# The build's C flags (a sanitizer build's runtime) are used for the hosts too.
set -eu
build=$1
consumer=$2
host_flags=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/vell-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" --component vell >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libvell.so.0.9.1774' | head -n 1)")
test -n "$libdir" || { echo "libvell.so.0.9.1774 not installed"; exit 1; }
test -L "$libdir/libvell.so" && test -L "$libdir/libvell.so.0" || { echo "links missing"; exit 1; }
readelf -d "$libdir/libvell.so.0.9.1774" | grep -q 'SONAME.*\[libvell.so.0\]' ||
  { echo "soname is not libvell.so.0"; exit 1; }
test -x "$libdir/pilot/pilot.exe" || { echo "pilot/pilot.exe missing beside the library"; exit 1; }
test -d "$libdir/resource/font" || { echo "resource/font missing beside the library"; exit 1; }
test -f "$prefix/include/vell/vell.h" || { echo "header missing"; exit 1; }

# pkg-config, with only the installed prefix to look in.
PKG_CONFIG_PATH=$libdir/pkgconfig
PKG_CONFIG_LIBDIR=$libdir/pkgconfig
export PKG_CONFIG_PATH PKG_CONFIG_LIBDIR
# shellcheck disable=SC2046
cc $host_flags -std=c99 -Wall -Wextra -pedantic -Werror "$consumer/consumer.c" -o "$work/consumer_pc" \
  $(pkg-config --cflags --libs vell) -Wl,-rpath,"$libdir"
test "$("$work/consumer_pc")" = "0.9.1774" || { echo "pkg-config host: wrong version"; exit 1; }

# find_package(Vell).
cmake -S "$consumer" -B "$work/cmake_host" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_RPATH="$libdir" -DCMAKE_C_FLAGS="$host_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$host_flags" >/dev/null
cmake --build "$work/cmake_host" >/dev/null
test "$("$work/cmake_host/consumer")" = "0.9.1774" || { echo "CMake host: wrong version"; exit 1; }
echo "package hosts built and ran against $libdir"
