#!/bin/sh
# Runs a test program in a new network namespace where only loopback is up, so that whatever
# it sends (a DNS query for a name that does not exist, say) cannot leave the machine.
# Usage: run_isolated.sh PROGRAM [ARGS...]
exec unshare --net --map-root-user sh -c 'ip link set lo up && exec "$@"' run_isolated "$@"
