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
  # The page's tests: Debian's chromium driven by playwright-core (tests/page), and the desktop
  # program (WebKitGTK) under a virtual X server.
  nodejs chromium xvfb xauth libwebkit2gtk-4.1-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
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
fi

# playwright-core from the committed lock file (npm comes with the machine's Node.js); it drives
# /usr/bin/chromium and downloads no browser of its own.
page_tests="$(dirname "$0")/../tests/page"
if [[ ! -f "$page_tests/node_modules/playwright-core/package.json" ]]; then
  echo "install-deps: npm ci in tests/page"
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix "$page_tests" --no-audit --no-fund --silent
fi
