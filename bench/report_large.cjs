// kestrune-report on a long drive, as a whole program: makes a log of ROWS
// rows (default 1,000,000) and COLUMNS columns (default 4, the demo's; more
// are variations of them) at the demo's pace, writes its page with
// kestrune-report under /usr/bin/time (wall time and peak memory), then opens
// the page in headless Chromium and reports how long it took until every
// chart had drawn, and the renderer's peak memory. Nothing here is a pass or
// fail: the figures go to docs/performance.md.
//   node bench/report_large.cjs BUILD_DIR [ROWS] [COLUMNS]
'use strict';

const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const build = path.resolve(process.argv[2] || 'build/linux');
const rows = Number(process.argv[3] || 1000000);
const columns = Number(process.argv[4] || 4);
process.env.KESTRUNE_NODE_MODULES = process.env.KESTRUNE_NODE_MODULES ||
    path.join(build, 'npm', 'node_modules');
const support = require('../tests/browser/browser_support.cjs');

// The same drive as bench/report_bench.cpp: idle to the limiter and back;
// past the demo's four columns, the same signals scaled and shifted. Written
// as it is made, so that a long log takes no memory here.
function writeLog(file) {
    const names = ['Coolant', 'EngineSpeed', 'Throttle', 'Boost'];
    for (let c = 4; c < columns; c++) {
        names.push(`${names[c % 4]}${Math.floor(c / 4) + 1}`);
    }
    const out = fs.openSync(file, 'w');
    fs.writeSync(out, `LogID,ET,${names.map((n) => n + ',').join('')}\r\n`);
    let lines = [];
    for (let i = 1; i <= rows; i++) {
        const phase = (i % 5000) / 5000;
        const speed = 800 + 6200 * (phase < 0.5 ? 2 * phase : 2 - 2 * phase);
        const base = [85 + Math.floor(i / 20000), Math.floor(speed * 4) / 4, 100 * phase,
            -61.3 + 180 * phase * phase];
        const fields = [(i * 0.004).toFixed(2)];
        for (let c = 0; c < columns; c++) {
            const scale = 1 + Math.floor(c / 4) * 0.5;
            fields.push((base[c % 4] * scale + Math.floor(c / 4)).toFixed(2));
        }
        lines.push(`${i}, ${fields.join(', ')}, \r\n`);
        if (lines.length === 20000) {
            fs.writeSync(out, lines.join(''));
            lines = [];
        }
    }
    fs.writeSync(out, lines.join(''));
    fs.closeSync(out);
}

// The highest peak resident memory of the browser's renderer processes, MB.
function rendererPeakMb(browserPid) {
    let peak = 0;
    for (const entry of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(entry)) {
            continue;
        }
        try {
            const command = fs.readFileSync(`/proc/${entry}/cmdline`, 'latin1');
            const status = fs.readFileSync(`/proc/${entry}/status`, 'latin1');
            const parent = Number(/PPid:\s+(\d+)/.exec(status)[1]);
            if (!command.includes('--type=renderer') || !descends(parent, browserPid)) {
                continue;
            }
            const hwm = /VmHWM:\s+(\d+) kB/.exec(status);
            peak = Math.max(peak, hwm ? Number(hwm[1]) / 1024 : 0);
        } catch (error) {
            // the process has ended
        }
    }
    return peak;
}

function descends(pid, ancestor) {
    for (let i = 0; i < 8 && pid > 1; i++) {
        if (pid === ancestor) {
            return true;
        }
        const status = fs.readFileSync(`/proc/${pid}/status`, 'latin1');
        pid = Number(/PPid:\s+(\d+)/.exec(status)[1]);
    }
    return pid === ancestor;
}

support.runBenchmark('kestrune-report-large-', async (folder) => {
    const log = path.join(folder, 'log.csv');
    writeLog(log);
    const timed = childProcess.spawnSync('/usr/bin/time',
        ['-f', '%e s wall, %M KiB peak', path.join(build, 'kestrune-report'), log],
        {encoding: 'utf8'});
    if (timed.status !== 0) {
        throw new Error(timed.stderr);
    }
    const page = path.join(folder, 'log.html');
    console.log(`log: ${rows} rows, ${columns} columns, ` +
                `${(fs.statSync(log).size / 1e6).toFixed(1)} MB`);
    console.log(`page: ${(fs.statSync(page).size / 1e6).toFixed(1)} MB`);
    console.log(`kestrune-report: ${timed.stderr.trim().split('\n').pop()}`);

    const browser = await support.launchBrowser();
    try {
        const started = Date.now();
        const opened = await support.openPage(browser.browser, page);
        const wall = Date.now() - started;
        const inPage = await opened.page.evaluate(() => ({
            drawnAt: window.kestruneReport.drawnAt,
            // When the page's own script began: the HTML before it is parsed.
            scriptAt: window.kestruneReport.startedAt,
            charts: window.kestruneReport.charts,
            points: window.kestruneReport.runs[0].panes.map((p) => p.chart.data[0].length)
                .join(', '),
        }));
        console.log(`chromium: ${inPage.charts} charts drawn ${(inPage.drawnAt / 1000).toFixed(2)} s ` +
                    `after navigation, its script started at ${(inPage.scriptAt / 1000).toFixed(2)} s ` +
                    `(${(wall / 1000).toFixed(2)} s from the request to open ` +
                    `it); points per chart: ${inPage.points}`);
        // A channel added to the first pane, and a zoom to the middle
        // tenth: until every pane has drawn again, seen by the charts' own
        // draws (checked after each task, for a minute at most).
        const redraws = await opened.page.evaluate(async () => {
            const run = window.kestruneReport.runs[0];
            const until = async (done, what) => {
                const deadline = performance.now() + 60000;
                while (!done()) {
                    if (performance.now() > deadline) {
                        throw new Error(`${what}: not every pane drawn after 60 s`);
                    }
                    await new Promise((resolve) => setTimeout(resolve, 0));
                }
            };
            const before = run.panes.map((pane) => pane.chart);
            const select = document.querySelector('.pane select.add');
            select.value = select.options[1].value;
            let started = performance.now();
            select.dispatchEvent(new Event('change'));
            // The panes are made anew: each new chart marks its first draw.
            await until(() => run.panes.every((pane) => !before.includes(pane.chart) &&
                                                        pane.chart.kestruneHasDrawn),
                        'a channel added');
            const add = performance.now() - started;
            const draws = run.panes.map((pane) => {
                const count = {n: 0};
                pane.chart.hooks.draw.push(() => count.n++);
                return count;
            });
            const span = run.hi - run.lo;
            started = performance.now();
            run.api.setCursor(run.lo);
            window.kestruneReport.zoom(run, run.lo + 0.45 * span, run.lo + 0.55 * span);
            await until(() => draws.every((count) => count.n > 0) && run.panes.every(
                (pane) => pane.chart.scales.x.min === run.min), 'a zoom');
            return {add, zoom: performance.now() - started};
        });
        console.log(`a channel added: every pane drawn again in ${redraws.add.toFixed(0)} ms; ` +
                    `a zoom: ${redraws.zoom.toFixed(0)} ms`);
        console.log(`renderer peak memory: ${rendererPeakMb(browser.browser.process().pid)
            .toFixed(0)} MB`);
        support.throwUnlessQuiet(opened.seen);
    } finally {
        await browser.close();
    }
});
