#!/bin/sh
# A cross build whose toolchain file names no emulator configures cleanly,
# says that it skips the run check and leaves out the tests it could not run.
# Usage: cross_configure_test.sh SOURCE_DIR WORK_DIR
set -eu
source_dir=$1
work_dir=$2
if ! command -v aarch64-linux-gnu-g++ >/dev/null 2>&1; then
  echo "aarch64-linux-gnu-g++ is not installed"
  exit 77
fi
rm -rf "$work_dir"
cmake -S "$source_dir" -B "$work_dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/tests/toolchains/aarch64-without-emulator.cmake" >"$work_dir.log" 2>&1 || {
  cat "$work_dir.log"
  echo "configure failed"
  exit 1
}
grep -q "Cross build without an emulator: the run check that subnormals are kept is skipped" "$work_dir.log" || {
  cat "$work_dir.log"
  echo "configure did not say that it skips the run check"
  exit 1
}
grep -q "the tests are not built" "$work_dir.log" || {
  cat "$work_dir.log"
  echo "configure did not say that it leaves the tests out"
  exit 1
}
echo "cross build without an emulator: configured cleanly"
