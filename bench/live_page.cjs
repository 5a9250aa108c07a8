// The live view in headless Chromium, with the logger against the virtual ECU:
//   - car pace (the demo engine behind a conforming driver: each read waits
//     its whole timeout, as the real cable's does) and full pace (the built-in
//     scenario's return-early reads, the logger as fast as it goes), 13
//     channels: the time from a row reaching log.csv to the page's first draw
//     that shows it (median, 99th percentile, most), the page's draws and
//     animation frames per second and the time a draw takes;
//   - a long drive fast-forwarded: HOURS hours of 100 rows a second with 13
//     columns appended an hour at a time; the page's JavaScript heap (after a
//     garbage collection) and the follower's resident memory after each hour.
// "Reaching the file" is when this script, reading the log every millisecond,
// first sees the row's line end; the page notes when it drew each row. Both
// clocks are the system's (performance.timeOrigin + performance.now()).
// Nothing here is a pass or fail: the figures go to docs/performance.md.
//   node bench/live_page.cjs BUILD_DIR [SECONDS] [HOURS]
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const build = path.resolve(process.argv[2] || 'build/linux');
const seconds = Number(process.argv[3] || 30);
const hours = Number(process.argv[4] || 8);
process.env.KESTRUNE_NODE_MODULES = process.env.KESTRUNE_NODE_MODULES ||
    path.join(build, 'npm', 'node_modules');
process.env.KESTRUNE_REPORT = process.env.KESTRUNE_REPORT || path.join(build, 'kestrune-report');
process.env.KESTRUNE_PROGRAM = process.env.KESTRUNE_PROGRAM || path.join(build, 'kestrune');
process.env.KESTRUNE_LIBRARY = process.env.KESTRUNE_LIBRARY || path.join(build, 'libvecu.so');
const support = require('../tests/browser/browser_support.cjs');
const live = require('../tests/browser/live_support.cjs');

const NAMES = ['Coolant', 'EngineSpeed', 'Throttle', 'Boost', 'Load', 'AFR', 'Knock', 'Timing',
    'IntakeTemp', 'MAF', 'InjectorDuty', 'Battery', 'VehicleSpeed'];
// The demo engine's four signals under 13 names, every one due on every row.
const CONFIG = NAMES.map((name, c) => [`${name}:1A0:1:x,40,-:1`, `${name}:1A2:2:x,4,/:1`,
    `${name}:1A4:1:100,x,*,255,/:1`, `${name}:1A6:2:x,1013,-,10,/:1`][c % 4]).join('\n') + '\n';

function now() {
    return performance.timeOrigin + performance.now();
}

function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

function percentile(sorted, p) {
    return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

// Reads the log every millisecond from where it left off; each row's LogID
// with the time its line end was first seen.
function tailLog(file) {
    const seen = new Map();
    let offset = 0;
    let rest = '';
    let stop = false;
    const buffer = Buffer.alloc(1 << 20);
    const done = (async () => {
        while (!stop) {
            let fd = null;
            try {
                fd = fs.openSync(file, 'r');
                for (;;) {
                    const got = fs.readSync(fd, buffer, 0, buffer.length, offset);
                    if (got === 0) {
                        break;
                    }
                    const at = now();
                    offset += got;
                    const lines = (rest + buffer.toString('latin1', 0, got)).split('\n');
                    rest = lines.pop();
                    for (const line of lines) {
                        const id = Number(line.split(',')[0]);
                        if (line[0] !== 'L' && Number.isInteger(id) && !seen.has(id)) {
                            seen.set(id, at);
                        }
                    }
                }
            } catch (error) {
                // not there yet
            } finally {
                if (fd !== null) {
                    fs.closeSync(fd);
                }
            }
            await sleep(1);
        }
    })();
    return {seen, async stop() {
        stop = true;
        await done;
    }};
}

// When the page drew each row of its run 1, collected from its ring of the
// last rows drawn.
async function collectShown(page, shown, from) {
    const got = await page.evaluate((start) => {
        const k = window.kestruneLive;
        const out = [];
        const first = Math.max(start, k.shownCount - k.shown.length / 3);
        for (let n = first; n < k.shownCount; n++) {
            const at = (n % (k.shown.length / 3)) * 3;
            out.push([k.shown[at], k.shown[at + 1], k.shown[at + 2]]);
        }
        return {out, count: k.shownCount};
    }, from);
    for (const [run, id, at] of got.out) {
        if (run === 1 && !shown.has(id)) {
            shown.set(id, at);
        }
    }
    return got.count;
}

async function pace(browser, folder, name, scenario) {
    const here = path.join(folder, name);
    fs.mkdirSync(here);
    live.prepareLogger(here, CONFIG, scenario);
    const view = await live.startLiveView(here);
    const {page, seen} = await live.openLivePage(browser, view);
    const tail = tailLog(path.join(here, 'log.csv'));
    const logger = live.startLogger(here);
    const shown = new Map();
    let count = 0;
    // The first rows, then the figures over the seconds that follow.
    await page.waitForFunction(() => window.kestruneLive.run && window.kestruneLive.run.count > 0,
                               {timeout: 60000});
    const start = await page.evaluate(() => {
        const k = window.kestruneLive;
        return {draws: k.draws, frames: k.frames, drawMs: k.drawMs, at: performance.now(),
            rows: k.run.count};
    });
    const deadline = Date.now() + seconds * 1000;
    while (Date.now() < deadline) {
        count = await collectShown(page, shown, count);
        await sleep(250);
    }
    const end = await page.evaluate(() => {
        const k = window.kestruneLive;
        return {draws: k.draws, frames: k.frames, drawMs: k.drawMs, at: performance.now(),
            rows: k.run.count};
    });
    // How often the page can draw: a draw on every animation frame for 5 s.
    const forced = await page.evaluate(() => new Promise((resolve) => {
        const k = window.kestruneLive;
        const from = {draws: k.draws, drawMs: k.drawMs, at: performance.now()};
        k.everyFrame = true;
        setTimeout(() => {
            k.everyFrame = false;
            const s = (performance.now() - from.at) / 1000;
            resolve({perSecond: (k.draws - from.draws) / s,
                ms: (k.drawMs - from.drawMs) / Math.max(1, k.draws - from.draws)});
        }, 5000);
    }));
    await logger.stop();
    await live.waitFor('the last rows on the page', async () => {
        count = await collectShown(page, shown, count);
        return shown.size >= tail.seen.size;
    });
    await tail.stop();
    await view.stop();
    support.throwUnlessQuiet(seen);
    await page.close();
    const latencies = [];
    for (const [id, at] of tail.seen) {
        if (shown.has(id)) {
            latencies.push(shown.get(id) - at);
        }
    }
    latencies.sort((a, b) => a - b);
    if (latencies.length === 0) {
        throw new Error(`${name}: no row was timed`);
    }
    const elapsed = (end.at - start.at) / 1000;
    const draws = end.draws - start.draws;
    console.log(`${name}: ${((end.rows - start.rows) / elapsed).toFixed(1)} rows a second, ` +
                `${latencies.length} timed: file to page median ` +
                `${percentile(latencies, 0.5).toFixed(0)} ms, p99 ` +
                `${percentile(latencies, 0.99).toFixed(0)} ms, most ` +
                `${latencies[latencies.length - 1].toFixed(0)} ms; ` +
                `${(draws / elapsed).toFixed(1)} draws/s, ` +
                `${((end.frames - start.frames) / elapsed).toFixed(1)} frames/s, ` +
                `${((end.drawMs - start.drawMs) / Math.max(1, draws)).toFixed(2)} ms a draw ` +
                `(${NAMES.length} channels); a draw on every frame: ` +
                `${forced.perSecond.toFixed(1)} draws/s, ${forced.ms.toFixed(2)} ms a draw`);
}

function residentKiB(pid) {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

// The resident memory of the browser's biggest page process (the one page
// open), from /proc.
function rendererKiB(browser) {
    const browserPid = browser.process().pid;
    const parents = new Map();
    for (const entry of fs.readdirSync('/proc')) {
        if (/^\d+$/.test(entry)) {
            try {
                const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
                parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
            } catch (error) {
                // gone
            }
        }
    }
    let most = 0;
    for (const [pid] of parents) {
        let up = pid;
        while (up > 1 && up !== browserPid) {
            up = parents.get(up) || 0;
        }
        if (up !== browserPid || pid === browserPid) {
            continue;
        }
        try {
            if (fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('--type=renderer')) {
                most = Math.max(most, residentKiB(pid));
            }
        } catch (error) {
            // gone
        }
    }
    return most;
}

// Rows first to first + count - 1 of the drive at 100 rows a second.
function driveRows(first, count) {
    const lines = [];
    for (let i = first; i < first + count; i++) {
        const phase = (i % 2000) / 2000;
        const fields = [String(i), (i / 100).toFixed(2)];
        for (let c = 0; c < NAMES.length; c++) {
            fields.push((100 * c + 50 * Math.sin(2 * Math.PI * (phase + c / 13))).toFixed(2));
        }
        lines.push(fields.join(', ') + ', \r\n');
    }
    return lines.join('');
}

async function longDrive(browser, folder) {
    const here = path.join(folder, 'long');
    fs.mkdirSync(here);
    const log = path.join(here, 'log.csv');
    fs.writeFileSync(log, 'LogID,ET,' + NAMES.map((n) => n + ',').join('') + '\r\n');
    const view = await live.startLiveView(here);
    const {page, seen} = await live.openLivePage(browser, view);
    const session = await page.createCDPSession();
    // The 10-minute window, as a tuner would watch a drive.
    await page.select('.window-choice', '600');
    // Fast-forwarded: 10,000 rows (100 s of the drive, 1.3 MB) at a time,
    // each as soon as the page has the ones before.
    const piece = 10000;
    for (let hour = 0; hour < hours; hour++) {
        const started = Date.now();
        const rows = (hour + 1) * 360000;
        for (let first = hour * 360000 + 1; first <= rows; first += piece) {
            fs.appendFileSync(log, driveRows(first, piece), 'latin1');
            await page.waitForFunction((n) => window.kestruneLive.run &&
                                              window.kestruneLive.run.count === n,
            {timeout: 120000, polling: 50}, first + piece - 1);
        }
        await session.send('HeapProfiler.collectGarbage');
        const heap = await session.send('Runtime.getHeapUsage');
        // The rows' arrays live outside the JavaScript heap: counted apart.
        const arrays = await page.evaluate(() => {
            const run = window.kestruneLive.run;
            return run.capacity * 8 * (run.columns.length + 2);
        });
        console.log(`long drive: ${hour + 1} h (${rows} rows x ${NAMES.length}): page heap ` +
                    `${(heap.usedSize / 1048576).toFixed(0)} MiB + rows' arrays ` +
                    `${(arrays / 1048576).toFixed(0)} MiB, page process resident ` +
                    `${(rendererKiB(browser) / 1024).toFixed(0)} MiB, follower resident ` +
                    `${(residentKiB(view.child.pid) / 1024).toFixed(1)} MiB, the hour taken in ` +
                    `${((Date.now() - started) / 1000).toFixed(1)} s`);
    }
    // Draws of the whole drive, and of its last 10 minutes, on every frame for 3 s.
    for (const [key, label] of [['600', 'the last 10 minutes'], ['all', 'the whole run']]) {
        await page.select('.window-choice', key);
        const forced = await page.evaluate(() => new Promise((resolve) => {
            const k = window.kestruneLive;
            const from = {draws: k.draws, drawMs: k.drawMs, at: performance.now()};
            k.everyFrame = true;
            setTimeout(() => {
                k.everyFrame = false;
                const s = (performance.now() - from.at) / 1000;
                resolve({perSecond: (k.draws - from.draws) / s,
                    ms: (k.drawMs - from.drawMs) / Math.max(1, k.draws - from.draws)});
            }, 3000);
        }));
        console.log(`long drive, ${hours} h, ${label} on every frame: ` +
                    `${forced.perSecond.toFixed(1)} draws/s, ${forced.ms.toFixed(1)} ms a draw`);
    }
    const connections = await page.evaluate(() => window.kestruneLive.connections);
    if (connections !== 1) {
        throw new Error(`the page connected ${connections} times: it was dropped`);
    }
    await view.stop();
    support.throwUnlessQuiet(seen);
    await page.close();
}

support.runBenchmark('kestrune-live-latency-', async (folder) => {
    const browser = await support.launchBrowser();
    try {
        await pace(browser.browser, folder, 'car pace', 'demo\nlatency 1\n');
        await pace(browser.browser, folder, 'full pace', null);
        if (hours > 0) {
            await longDrive(browser.browser, folder);
        }
    } finally {
        await browser.close();
    }
});
