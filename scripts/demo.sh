#!/usr/bin/env bash
# Runs a complete scan of the default template inside a new network namespace whose only
# interface is loopback, so the demo works on any machine and sends nothing to a network.
set -euo pipefail
corvane=${1:?usage: demo.sh PATH_TO_CORVANE}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
cat > "$data/config.yaml" <<YAML
data_dir: $data
YAML
exec unshare -rn sh -c 'ip link set lo up && exec "$0" scan -t default -c "$1"' \
  "$(realpath "$corvane")" "$data/config.yaml"
