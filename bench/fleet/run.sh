#!/bin/sh
# The paste onto a fleet of simulated monitors (bench/fleet/fleet.mjs), in a
# private network namespace (loopback only). To compare with an older web
# app, build that app's dist and name it beside this one, e.g.:
#   git worktree add /tmp/base <commit>
#   ln -s "$PWD/webapp/node_modules" /tmp/base/webapp/ && (cd /tmp/base/webapp && npm run build)
#   APPS="before=/tmp/base/webapp/dist,after=" bench/fleet/run.sh
# SIZES=10,50,100 sets the fleet sizes (at most 155). LIMITS=16,32,64,100 adds
# this web app built with each number of monitors in flight over the LAN.
set -e
cd "$(dirname "$0")/../.."
script/build
exec unshare --net -- sh -c 'ip link set lo up && exec node bench/fleet/fleet.mjs'
