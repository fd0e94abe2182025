#!/bin/sh
# Runs the Windows program build-win/corvane.exe under Wine in place of
# build/corvane: script/test names this script in CORVANE_TEST_SERVER for the
# Wine stage. The arguments pass through; the test's $HOME becomes the
# program's home folder (%USERPROFILE%, set by wine_launch.exe, see there).
# Needs WINEPREFIX (a prefix made beforehand) and CORVANE_WIN_BUILD.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
CORVANE_WINE_HOME=$(winpath "$HOME")
# No browser from a test: Wine's opener of URLs is switched off.
export CORVANE_WINE_HOME WINEDEBUG=-all WINEDLLOVERRIDES="winebrowser.exe=d"
exec /usr/lib/wine/wine64 "$CORVANE_WIN_BUILD/wine_launch.exe" "$(winpath "$CORVANE_WIN_BUILD/corvane.exe")" "$@"
