#!/usr/bin/env bash
# script/release refuses a tree with changes before it builds anything. It is
# tried as a copy in a throw-away repository with one change of a kind:
#   release_refuses_dirty_tree.sh SCRIPT modified|staged|untracked|clean
# Prints what the script printed and its status. A clean copy passes the
# check and stops at the next step, which the copy lacks (script/setup).
set -euo pipefail
release=$1
kind=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/repo"
cd "$dir/repo"
git init -q .
mkdir script
cp "$release" script/release
echo 1.0.0 >VERSION
git add -A
git -c user.name=test -c user.email=test@localhost commit -qm start
case $kind in
  modified) echo 2.0.0 >VERSION ;;
  staged) echo 2.0.0 >VERSION && git add VERSION ;;
  untracked) touch new-file ;;
  clean) ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac
status=0
script/release >"$dir/out" 2>&1 || status=$?
cat "$dir/out"
echo "status $status"
