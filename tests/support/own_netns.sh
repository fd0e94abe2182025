#!/bin/sh
# Runs one process test. With CORVANE_TEST_NETNS=1 (script/test sets it) the
# test gets a network namespace of its own, with only loopback up, so that
# several run side by side, each with its own UDP ports 19522 and 19523.
# Without it the test runs where it is started (which must already be a
# private namespace: the server searches by broadcast).
if [ "${CORVANE_TEST_NETNS:-}" = 1 ]; then
  exec unshare --net -- sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
fi
exec "$@"
