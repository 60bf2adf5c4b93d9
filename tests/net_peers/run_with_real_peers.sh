#!/bin/sh
# Runs a test program in new network and mount namespaces where only loopback is up, beside
# real peers from Debian's packages:
#   - SIPp (sip-tester) answering OPTIONS on 127.0.0.1:5060 over UDP and over TCP;
#   - chronyd (chrony) serving time on 127.0.0.1:123 as a stratum 3 server (local reference,
#     it never touches a clock).
# A private /etc/hosts points the public NTP names at 127.0.0.1, so the default public-services
# table reaches chronyd. The program sees CORVANE_REAL_PEERS=1. The peers stop when it ends,
# also when it fails; nothing can leave the namespace.
# Usage: run_with_real_peers.sh PROGRAM [ARGS...]
here=$(cd "$(dirname "$0")" && pwd)
exec unshare --net --mount --map-root-user sh -c '
set -e
here=$1; shift
command -v sipp >/dev/null || { echo "run_with_real_peers: sipp missing (package sip-tester)" >&2; exit 1; }
command -v chronyd >/dev/null || PATH=$PATH:/usr/sbin
command -v chronyd >/dev/null || { echo "run_with_real_peers: chronyd missing (package chrony)" >&2; exit 1; }
ip link set lo up
dir=$(mktemp -d)
pids=""
cleanup() { [ -n "$pids" ] && kill $pids 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
printf "127.0.0.1 localhost\n127.0.0.1 pool.ntp.org time.cloudflare.com time.google.com\n" >"$dir/hosts"
mount --bind "$dir/hosts" /etc/hosts
cat >"$dir/chrony.conf" <<CONF
port 123
allow 127.0.0.0/8
local stratum 3
cmdport 0
pidfile $dir/chronyd.pid
driftfile $dir/drift
CONF
chronyd -d -x -U -u root -F 0 -f "$dir/chrony.conf" >"$dir/chronyd.log" 2>&1 &
pids="$pids $!"
for t in u1 t1; do
  sipp -sf "$here/sipp_options_uas.xml" -i 127.0.0.1 -p 5060 -t $t -nostdin >"$dir/sipp-$t.log" 2>&1 &
  pids="$pids $!"
done
# Ready when UDP 123 and TCP and UDP 5060 are bound (at most about 5 s).
for i in $(seq 50); do
  s=$(ss -lnut 2>/dev/null)
  case $s in *127.0.0.1:123*) ;; *) sleep 0.1; continue ;; esac
  [ "$(printf "%s\n" "$s" | grep -c "127.0.0.1:5060")" -ge 2 ] && break
  sleep 0.1
done
status=0
CORVANE_REAL_PEERS=1 "$@" || status=$?
exit $status
' run_with_real_peers "$here" "$@"
