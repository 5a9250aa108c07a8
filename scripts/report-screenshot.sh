#!/usr/bin/env bash
# Remakes docs/report.png, the README's picture of the report page: a demo
# run of the logger against the virtual ECU (about 15 s), its page, and a
# screenshot of it in headless Chromium, with engine speed and boost in one
# pane.
#   scripts/report-screenshot.sh [ROWS]   (default 4000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
rows=${1:-4000}

cmake --preset linux >/dev/null
cmake --build --preset linux --target kestrune vecu kestrune-report >/dev/null
build="$root/build/linux"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
KESTRUNE_NODE_MODULES="$build/npm/node_modules" KESTRUNE_REPORT="$build/kestrune-report" \
    KESTRUNE_PROGRAM="$build/kestrune" KESTRUNE_LIBRARY="$build/libvecu.so" \
    node -e '
const support = require(process.argv[1]);
(async () => {
    const browser = await support.launchBrowser();
    try {
        const shown = await support.screenshotDemoPage(browser.browser, process.argv[2],
                                                       Number(process.argv[3]), process.argv[4],
                                                       process.argv[5]);
        process.stdout.write(shown.summary);
    } finally {
        await browser.close();
    }
})().catch((error) => { console.error(error); process.exit(1); });
' "$root/tests/browser/browser_support.cjs" "$folder" "$rows" "$root/docs/report.png" \
    "#1.panes=1+3,0,2"
echo "docs/report.png remade"
