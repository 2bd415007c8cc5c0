#!/usr/bin/env bash
# Starts the built server in console mode on its default: 127.0.0.1, port 8889. The settings file
# and the data directory live beside the launcher in the build tree and are made on first run.
set -euo pipefail
build=${1:-build}
dir="$build/launcher"
[ -x "$dir/vrnksrvr" ] || { echo "run-server: $dir/vrnksrvr is not built" >&2; exit 1; }
mkdir -p "$dir/data"
settings="$dir/varnisk.reg"
if [ ! -f "$settings" ]; then
  umask 077
  cat > "$settings" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Halvorn\Varnisk Server\Parameters]
"IPAddress"="127.0.0.1"
"PortMin"=dword:000022b9
REG
fi
export VRNK_REGISTRY="$(cd "$dir" && pwd)/varnisk.reg"
exec "$dir/vrnksrvr"
