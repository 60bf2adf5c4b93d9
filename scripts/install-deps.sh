#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need. Idempotent, and a
# fast no-op when everything is present. Run it first on a fresh machine (it installs make
# too); it needs root, directly or through sudo.
# Usage: scripts/install-deps.sh [package...]   (with names: only those Debian packages, for
# tools that only one task needs, such as the fuzzers' clang)
set -euo pipefail

only=("$@")
packages=(
  g++ cmake ninja-build pkg-config make clang-format
  nlohmann-json3-dev libyaml-cpp-dev libre2-dev libcurl4-openssl-dev libssl-dev
  libcpp-httplib-dev libfmt-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ca-certificates iproute2 util-linux
  # the lab (lab/): its runner and peers, and the real servers of the simulated site
  python3 nftables conntrack dnsmasq-base chrony coturn kamailio
  # SIPp, the SIP server of the check tests with real peers (tests/net_peers)
  sip-tester
  # The page's tests: Debian's chromium driven by playwright-core (tests/page), and the desktop
  # program (WebKitGTK) under a virtual X server.
  nodejs chromium xvfb xauth libwebkit2gtk-4.1-dev
)

[[ ${#only[@]} -eq 0 ]] || packages=("${only[@]}")

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "install-deps: this script needs Debian's dpkg-query and apt-get; install these" \
    "packages with your system's package manager: ${packages[*]}" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  if [[ $(id -u) -eq 0 ]]; then
    as_root=()
  elif command -v sudo >/dev/null; then
    as_root=(sudo)
  else
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: installing them needs root, and sudo is not installed. Run this script" \
      "as root (for example: su -c scripts/install-deps.sh), or have an administrator run:" \
      "apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  # Servers among the packages (chrony, coturn, kamailio, dnsmasq) run only inside the lab's
  # namespaces: keep their install scripts from starting them on the machine itself.
  if [[ ! -e /usr/sbin/policy-rc.d ]]; then
    printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee /usr/sbin/policy-rc.d >/dev/null
    "${as_root[@]}" chmod 755 /usr/sbin/policy-rc.d
    trap '"${as_root[@]}" rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# playwright-core from the committed lock file (npm comes with the machine's Node.js); it drives
# /usr/bin/chromium and downloads no browser of its own.
page_tests="$(dirname "$0")/../tests/page"
if [[ ${#only[@]} -eq 0 && ! -f "$page_tests/node_modules/playwright-core/package.json" ]]; then
  echo "install-deps: npm ci in tests/page"
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix "$page_tests" --no-audit --no-fund --silent
fi
