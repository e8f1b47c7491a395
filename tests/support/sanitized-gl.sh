#!/bin/sh
# Runs a GL or window test program of the sanitizer build (CTest calls it in
# front of each such program): Mesa's driver modules unload before the leak
# check at exit, and with them the globals through which they still reach
# what they allocated, which would then look leaked. Preloaded (after the
# sanitizer runtime, which must come first) they stay mapped; the program
# loads them all the same. The leak check reads the suppressions beside
# this script.
#
# sanitized-gl.sh --preloads PROGRAM only prints that list, for the
# end-to-end tests, which run the program with suppressions of their own.
set -eu
here=$(cd "$(dirname "$0")" && pwd)

preloads() {
  list=$(ldd "$1" | awk '$1 ~ /^libasan\.so/ { print $3; exit }')
  for name in libGLX_mesa.so.0 libEGL_mesa.so.0 dri/swrast_dri.so; do
    for folder in /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu; do
      if [ -e "$folder/$name" ]; then
        list="$list $folder/$name"
        break
      fi
    done
  done
  echo "${list# }"
}

if [ "$1" = --preloads ]; then
  preloads "$2"
  exit 0
fi
LD_PRELOAD=$(preloads "$1") LSAN_OPTIONS="suppressions=$here/lsan-gl.supp:print_suppressions=0" \
  exec "$@"
