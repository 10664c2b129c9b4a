#!/usr/bin/env bash
# The set-up's package check: the real list passes; a list that lacks a package the
# build needs (directly or through a Qt module's dependency) fails naming that package.
set -u
src=${1:?source dir}
check="$src/scripts/check-packages"
list="$src/scripts/debian-packages"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
pass=0 fail=0
expect() { # name, expected exit, expected text, packages file
  local out rc
  out=$("$check" --packages "$4" "$src" 2>&1); rc=$?
  if [ "$rc" = "$2" ] && grep -q -- "$3" <<<"$out"; then pass=$((pass + 1)); echo "PASS $1"
  else fail=$((fail + 1)); echo "FAIL $1 (exit $rc)"; echo "$out"; fi
}
without() { sed "s/\(^\| \)$1\( \|$\)/ /" "$list" >"$tmp/$1"; echo "$tmp/$1"; }

expect "the project's list" 0 "each from a listed package" "$list"
expect "a Qt module's dependency" 1 "libqt6opengl6-dev, which is missing" "$(without libqt6opengl6-dev)"
expect "a Qt component" 1 "qt6-charts-dev, which is missing" "$(without qt6-charts-dev)"
expect "a pkg-config module" 1 "libpq-dev, which is missing" "$(without libpq-dev)"
echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
