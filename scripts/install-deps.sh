#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need. Idempotent, and a
# fast no-op when everything is present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config make
  nlohmann-json3-dev libyaml-cpp-dev libre2-dev libcurl4-openssl-dev libssl-dev openssl
  libcpp-httplib-dev libfmt-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ca-certificates iproute2 util-linux time
  # the lab (lab/): its runner and peers, and the real servers of the simulated site
  python3 nftables dnsmasq-base chrony coturn kamailio
  # SIPp, the SIP server of the check tests with real peers (tests/net_peers)
  sip-tester
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
# Servers among the packages (chrony, coturn, kamailio, dnsmasq) run only inside the lab's
# namespaces: keep their install scripts from starting them on the machine itself.
if [[ ! -e /usr/sbin/policy-rc.d ]]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee /usr/sbin/policy-rc.d >/dev/null
  "${sudo[@]}" chmod 755 /usr/sbin/policy-rc.d
  trap '"${sudo[@]}" rm -f /usr/sbin/policy-rc.d' EXIT
fi
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
