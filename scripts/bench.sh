#!/usr/bin/env bash
# Builds the benchmarks and runs them: receipt saves, the bill query, the summaries and the line
# listing against the sqlite3 tool, report pages per second.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQELVO_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target receipt_save_bench report_bench bill_query_bench summary_bench sms_bench import_bench
export QT_QPA_PLATFORM=offscreen
./build-bench/bench/receipt_save_bench "${RECEIPTS:-1000000}" "${SAVES:-10000}"
./build-bench/bench/report_bench "${PAGES:-1000}"
./build-bench/bench/bill_query_bench "${RECEIPTS:-1000000}" "${DELETES:-1000}"
./build-bench/bench/summary_bench "${SUMMARY_RECEIPTS:-200000}"
# Backup and restore against sqlite3 .backup + zip -1 and unzip + cp (the build line is its own).
cmake --build build-bench -j"$(nproc)" --target backup_bench
./build-bench/bench/backup_bench "${RECEIPTS:-1000000}"
./build-bench/bench/sms_bench "${SMS_RECEIPTS:-2000}" "${SMS_SENT:-100000}"
./build-bench/bench/import_bench "${ROOMS:-100000}"
# One desk on a private local PostgreSQL server (saves beside the file, the bill query against psql).
cmake --build build-bench -j"$(nproc)" --target server_bench
./build-bench/bench/server_bench "${RECEIPTS:-1000000}" "${SERVER_SAVES:-500}"
