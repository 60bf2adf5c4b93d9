#!/bin/sh
# Media path and SIP ALG scenarios through a NAT router: the scanner's checks run in a "site"
# namespace, the real corvane-probe (and SIPp as a SIP server at 198.18.12.3:5060) in an
# "internet" namespace, and a router namespace in between applies each scenario's nftables
# rules, conntrack time-outs and, for SIPHelper, the kernel's SIP helper. Needs root (CI is
# root); skips otherwise. Everything it creates is removed on exit, also on failure.
# Usage: run.sh CORVANE_PROBE TEST_PROGRAM [SCENARIO...]
set -u
probe_bin=$1
test_bin=$2
shift 2
if [ "$(id -u)" != 0 ] || ! command -v nft >/dev/null 2>&1; then
  echo "skipped: needs root and nftables"
  exit 77
fi

p="c12n$$"
site="${p}site"
router="${p}rtr"
inet="${p}inet"
probe_pid=""
sipp_pid=""
here=$(cd "$(dirname "$0")" && pwd)

cleanup() {
  for pid in $probe_pid $sipp_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  for ns in "$site" "$router" "$inet"; do ip netns del "$ns" 2>/dev/null; done
}
trap cleanup EXIT
trap 'exit 1' INT TERM

set -e
for ns in "$site" "$router" "$inet"; do
  ip netns add "$ns"
  ip -n "$ns" link set lo up
done
ip link add lan0 netns "$site" type veth peer name rlan netns "$router"
ip link add rwan netns "$router" type veth peer name wan0 netns "$inet"
ip -n "$site" addr add 10.12.0.2/24 dev lan0
ip -n "$site" link set lan0 up
ip -n "$site" route add default via 10.12.0.1
ip -n "$router" addr add 10.12.0.1/24 dev rlan
ip -n "$router" addr add 198.18.12.1/24 dev rwan
ip -n "$router" link set rlan up
ip -n "$router" link set rwan up
ip netns exec "$router" sysctl -qw net.ipv4.ip_forward=1
ip -n "$inet" addr add 198.18.12.2/24 dev wan0
ip -n "$inet" addr add 198.18.12.3/24 dev wan0
ip -n "$inet" link set wan0 up

CORVANE_PROBE_TOKEN=nat-test-token ip netns exec "$inet" "$probe_bin" --listen 198.18.12.2 &
probe_pid=$!
if command -v sipp >/dev/null 2>&1; then
  ip netns exec "$inet" sipp -sf "$here/../net_peers/sipp_options_uas.xml" -i 198.18.12.3 -p 5060 \
    -t u1 -nostdin >/dev/null 2>&1 &
  sipp_pid=$!
fi
set +e

# rules SCENARIO: the router's ruleset and time-outs for one scenario.
rules() {
  nat_extra=""
  filter=""
  masq="masquerade"
  udp_timeout=30
  udp_stream=120
  tcp_established=432000
  helper=""
  case "$1" in
    Healthy | MTUOver1100Dropped)
      # A forward of the UDP ports to the scanner, as a site sets up for its phones, so that
      # packets the probe starts on its own can come in.
      nat_extra='chain pre { type nat hook prerouting priority -100; iifname "rwan" udp dport 1024-65535 dnat to 10.12.0.2; }'
      [ "$1" = MTUOver1100Dropped ] && filter='ip length > 1100 drop'
      ;;
    UDPOutboundDropped) filter='iifname "rlan" meta l4proto udp drop' ;;
    EchoesDroppedOnReturn) filter='iifname "rwan" udp sport 7091 drop' ;;
    NewInboundDropped) filter='iifname "rwan" ct state new drop' ;;
    NATBindingExpires)
      masq="masquerade fully-random"
      udp_timeout=3
      udp_stream=3
      ;;
    SIPHelper)
      # The kernel's SIP ALG, as many Linux-based routers run it.
      helper='ct helper sip5060 { type "sip" protocol udp; }
  chain sip { type filter hook prerouting priority 0; udp dport 5060 ct helper set "sip5060"; }'
      ;;
    TCPIdleReset)
      tcp_established=2
      filter='ct state invalid meta l4proto tcp reject with tcp reset'
      ;;
    TCPIdleSilentDrop)
      tcp_established=2
      filter='ct state invalid drop'
      ;;
  esac
  ip netns exec "$router" nft -f - <<NFT
flush ruleset
table ip nat {
  chain post { type nat hook postrouting priority 100; oifname "rwan" $masq; }
  $nat_extra
}
table ip alg {
  $helper
}
table inet filter {
  chain forward { type filter hook forward priority 0; $filter; }
  chain input { type filter hook input priority 0; iifname "rwan" ct state new drop; }
}
NFT
  ip netns exec "$router" sysctl -qw \
    net.netfilter.nf_conntrack_udp_timeout=$udp_timeout \
    net.netfilter.nf_conntrack_udp_timeout_stream=$udp_stream \
    net.netfilter.nf_conntrack_tcp_timeout_established=$tcp_established \
    net.netfilter.nf_conntrack_tcp_loose=0
}

scenarios=${*:-Healthy UDPOutboundDropped EchoesDroppedOnReturn NewInboundDropped MTUOver1100Dropped TCPIdleReset TCPIdleSilentDrop NATBindingExpires SIPHelper SIPNoHelper}
failed=""
sleep 0.5
for s in $scenarios; do
  if ! rules "$s"; then
    failed="$failed $s"
    continue
  fi
  ip netns exec "$router" conntrack -F >/dev/null 2>&1
  echo "== scenario $s"
  if ! CORVANE_PROBE_NAT=1 ip netns exec "$site" "$test_bin" --gtest_filter="ProbeNATScenario.$s"; then
    failed="$failed $s"
  fi
done
if [ -n "$failed" ]; then
  echo "failed scenarios:$failed"
  exit 1
fi
