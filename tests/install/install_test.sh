#!/usr/bin/env bash
# `make install` as a user meets it: the build installed below a fresh prefix
# holds kkfprime and every tool of tools.txt as the built program (a tool not
# yet built as a program as its script), the element data file in
# share/kkfprime, and the manual pages; the installed tools find that data
# file from any folder, and read it before the source tree's.
# Usage: install_test.sh SOURCE_DIRECTORY BUILD_DIRECTORY
set -euo pipefail
source_dir=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "install_test: $*" >&2
  exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install failed"; }
tools=$(cat "$build/tools.txt")
[ -n "$tools" ] || fail "$build/tools.txt names no tool"

for program in kkfprime $tools; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
  [ "$(head -c 4 "$prefix/bin/$program")" = $'\x7fELF' ] || fail "bin/$program is not the built program"
done
for script in kkfprime-prepare kkfprime-report; do
  if ! grep -qx "$script" <<<"$tools"; then
    head -n 1 "$prefix/bin/$script" | grep -q '^#!.*python3' || fail "bin/$script, not built as a program, is not its script"
  fi
done
cmp "$prefix/share/kkfprime/chantler.dat" "$source_dir/data/chantler.dat" || fail "share/kkfprime/chantler.dat is not data/chantler.dat"
for page in kkfprime kkfprime-prepare kkfprime-report kkfprime-plot-result; do
  [ -f "$prefix/share/man/man1/$page.1.gz" ] || fail "the manual page $page.1.gz is not installed"
done
echo "installed: $(cd "$prefix" && find bin share/kkfprime -type f | sort | tr '\n' ' ')"

for tool in $tools; do
  "$prefix/bin/$tool" --version >/dev/null || fail "$tool --version failed"
done

# The iron example's rows, summarised from another folder with the installed data.
mkdir "$work/elsewhere"
cd "$work/elsewhere"
cp "$prefix/share/kkfprime/fe-k-edge.dat" .
"$prefix/bin/kkfprime" <<<$'n\nfe-k-edge.dat\nfe-k-edge.out\n6952.5\n7252.5\ny\nn\n' >/dev/null
env -u KKFPRIME_DATA "$prefix/bin/kkfprime-report" fe-k-edge.out --element Fe K >report.txt ||
  fail "the installed kkfprime-report failed on --element Fe K"
grep -q '^fe-k-edge.out: edge 7112.0 eV' report.txt || fail "the installed kkfprime-report took another edge: $(head -1 report.txt)"

# A broken installed data file is read and refused: the tools look in
# ../share/kkfprime before the source tree they were built from.
head -c 2000 "$source_dir/data/chantler.dat" >"$prefix/share/kkfprime/chantler.dat"
if env -u KKFPRIME_DATA "$prefix/bin/kkfprime-report" fe-k-edge.out --element Fe K >/dev/null 2>refusal.txt; then
  fail "kkfprime-report did not read the installed data file"
fi
grep -q "$prefix/bin/../share/kkfprime/chantler.dat" refusal.txt ||
  fail "kkfprime-report's refusal does not name the installed data file: $(cat refusal.txt)"
echo "the installed tools read share/kkfprime/chantler.dat"
