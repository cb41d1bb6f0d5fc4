#!/bin/sh
# The programs that `./x run` starts and a release ships read none of the variables through which
# tests drive their test builds. Each group names a shipped program, its test build and the seams'
# variables: the test build must hold every name (so the list stays one of real seams), the shipped
# program none of them and no other name of the test prefixes.
#   no_test_seams_shipped.sh SHIPPED TEST_BUILD NAME... [-- SHIPPED TEST_BUILD NAME...]...
set -eu
status=0
check() {
  shipped=$1 test_build=$2
  shift 2
  for name in "$@"; do
    grep -q -a -e "$name" "$test_build" || { echo "$test_build does not read $name: the list is stale"; status=1; }
    if grep -q -a -e "$name" "$shipped"; then echo "$shipped reads $name"; status=1; fi
  done
  if grep -q -a -e PEMROW_TEST_ -e PEMROW_SYNC_TEST_ "$shipped"; then
    echo "$shipped holds a test variable: $(grep -a -o -e 'PEMROW_TEST_[A-Z_]*' -e 'PEMROW_SYNC_TEST_[A-Z_]*' "$shipped" | sort -u | tr '\n' ' ')"
    status=1
  fi
}
group=
for arg in "$@"; do
  if [ "$arg" = "--" ]; then
    # shellcheck disable=SC2086
    check $group
    group=
  else
    group="$group $arg"
  fi
done
# shellcheck disable=SC2086
[ -z "$group" ] || check $group
exit $status
