#!/usr/bin/env bash
# Builds the Debian package (build/qelvo-receipts_<version>_<arch>.deb), checks it with lintian,
# unpacks it into a temporary root, validates its desktop entry and metainfo there and starts
# the unpacked program offscreen on a fresh data folder.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
./scripts/build.sh
(cd build && cpack -G DEB)
deb=$(ls -t build/qelvo-receipts_*.deb | head -n 1)
dpkg-deb --info "$deb"
lintian --fail-on error "$deb"

root=$(mktemp -d /tmp/qelvo-package.XXXXXX)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/qelvo-receipts.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.qelvo.receipts.metainfo.xml"
mkdir "$root/data"
QT_QPA_PLATFORM=offscreen QELVO_HOME="$root/data" "$root/usr/bin/qelvo-receipts" &
pid=$!
for _ in $(seq 100); do
  [ -f "$root/data/qelvodata24.0.db" ] && [ -f "$root/data/Print_bak/Sample.qrt" ] && break
  sleep 0.2
done
kill -0 "$pid" # still running: waiting at the login dialog
kill "$pid"
wait "$pid" || true
[ -f "$root/data/qelvodata24.0.db" ] && [ -f "$root/data/Print_bak/Sample.qrt" ]
echo "package: $deb"
