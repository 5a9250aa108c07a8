// What the report page's browser tests and scripts share: the system's
// Chromium driven headless by puppeteer-core, a page opened with every
// request outside it refused and recorded, logs to turn into pages, and a
// demo run of the logger against the virtual ECU.
//
// Paths come from the environment (ctest sets them):
//   KESTRUNE_NODE_MODULES  the build's npm packages (puppeteer-core)
//   KESTRUNE_REPORT        the kestrune-report program
//   KESTRUNE_PROGRAM, KESTRUNE_LIBRARY  the logger and the virtual ECU (demo run)
//   KESTRUNE_CHROMIUM      the browser, when not chromium on PATH
'use strict';

const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const url = require('node:url');

const puppeteer = require(path.join(required('KESTRUNE_NODE_MODULES'), 'puppeteer-core'));

function required(name) {
    const value = process.env[name];
    if (!value) {
        throw new Error(`${name} is not set`);
    }
    return value;
}

function findChromium() {
    if (process.env.KESTRUNE_CHROMIUM) {
        return process.env.KESTRUNE_CHROMIUM;
    }
    for (const folder of (process.env.PATH || '').split(path.delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            const candidate = path.join(folder, name);
            try {
                fs.accessSync(candidate, fs.constants.X_OK);
                return candidate;
            } catch (error) {
                // not here
            }
        }
    }
    throw new Error('no chromium on PATH; install Debian\'s chromium or set KESTRUNE_CHROMIUM');
}

function scratchFolder(prefix) {
    return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A fresh profile each time, removed by close().
async function launchBrowser() {
    const profile = scratchFolder('kestrune-chromium-');
    const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        `--user-data-dir=${profile}`];
    if (process.getuid && process.getuid() === 0) {
        args.push('--no-sandbox');
    }
    const browser = await puppeteer.launch({
        executablePath: findChromium(),
        headless: true,
        args,
        // A loaded machine may take long to start the browser.
        timeout: 120000,
        protocolTimeout: 300000,
    });
    return {
        browser,
        async close() {
            await browser.close();
            fs.rmSync(profile, {recursive: true, force: true});
        },
    };
}

// What a page does that it should not: every request that allowed(url)
// refuses is aborted and kept in `requests`; console errors and uncaught
// exceptions go to `errors`, and alert(), confirm() and prompt() calls to
// `dialogs`.
async function watchPage(page, allowed) {
    const seen = {requests: [], errors: [], dialogs: []};
    await page.setRequestInterception(true);
    page.on('request', (request) => {
        if (allowed(request.url())) {
            request.continue();
        } else {
            seen.requests.push(request.url());
            request.abort();
        }
    });
    page.on('console', (message) => {
        if (message.type() === 'error') {
            seen.errors.push(message.text());
        }
    });
    page.on('pageerror', (error) => seen.errors.push(String(error)));
    page.on('dialog', (dialog) => {
        seen.dialogs.push(dialog.message());
        dialog.dismiss();
    });
    return seen;
}

// A fixed pseudo-random sequence in [0, 1), for the tests' logs.
function sequence(seed) {
    let state = seed;
    return () => {
        state = (state * 48271) % 2147483647;
        return state / 2147483647;
    };
}

// v as the log writes it, to two decimals.
function hundredths(v) {
    return Math.round(v * 100) / 100;
}

// Opens a page file. Every request but the page itself (with any fragment,
// as after a reload of a page that keeps its state there) is refused and kept
// in `requests`; console errors and uncaught exceptions go to `errors`, and
// alert(), confirm() and prompt() calls to `dialogs`.
// A fragment ("#...") opens the page with that state; prepare(page), when
// given, runs before the page loads.
async function openPage(browser, file, viewport = {width: 1200, height: 900}, fragment = '',
                        prepare = null) {
    const page = await browser.newPage();
    page.setDefaultTimeout(120000);
    await page.setViewport(viewport);
    const pageUrl = url.pathToFileURL(file).href;
    const seen = await watchPage(page, (address) => address.split('#')[0] === pageUrl);
    if (prepare) {
        await prepare(page);
    }
    await page.goto(pageUrl + fragment, {waitUntil: 'load', timeout: 120000});
    // The page says when every chart has drawn.
    await page.waitForSelector('html[data-drawn="all"]', {timeout: 120000});
    return {page, seen};
}

// The same, at an address whose fragment (without its "#") holds a state,
// as a bookmark of the page does.
async function openPageAt(browser, file, fragment, viewport = {width: 1200, height: 900}) {
    return openPage(browser, file, viewport, fragment ? `#${fragment}` : '');
}

// Runs kestrune-report; returns its status and output.
function runReport(args, options = {}) {
    const result = childProcess.spawnSync(required('KESTRUNE_REPORT'), args,
                                          {encoding: 'latin1', ...options});
    return {status: result.status, stdout: result.stdout, stderr: result.stderr};
}

// Writes a log the way the logger does: runs of {names, rows}, every row
// [ET, value, ...] with values as numbers or as the strings "inf", "nan"...
function writeLog(file, runs) {
    const chunks = [];
    for (const run of runs) {
        chunks.push(Buffer.from('LogID,ET,', 'latin1'));
        for (const name of run.names) {
            chunks.push(Buffer.from(name + ',', 'latin1'));
        }
        chunks.push(Buffer.from('\r\n'));
        let lines = [];
        run.rows.forEach((row, i) => {
            const fields = row.map((v) => (typeof v === 'number' ? v.toFixed(2) : v));
            lines.push(`${i + 1}, ${fields.join(', ')}, \r\n`);
            if (lines.length === 10000) {
                chunks.push(Buffer.from(lines.join(''), 'latin1'));
                lines = [];
            }
        });
        chunks.push(Buffer.from(lines.join(''), 'latin1'));
    }
    fs.writeFileSync(file, Buffer.concat(chunks));
}

// The demo: the logger against the virtual ECU's demo engine with the demo's
// config.txt, stopped by Ctrl+C once the log holds `rows` rows.
const DEMO_CONFIG = `# The virtual ECU's demo engine: name:address:size:expression:rate
Coolant:1A0:1:x,40,-:5
EngineSpeed:1A2:2:x,4,/:1
Throttle:1A4:1:100,x,*,255,/:1
Boost:1A6:2:x,1013,-,10,/:1
`;

async function recordDemoLog(folder, rows) {
    const home = path.join(folder, 'home');
    fs.mkdirSync(path.join(home, '.passthru'), {recursive: true});
    fs.writeFileSync(path.join(home, '.passthru', 'vecu.json'), JSON.stringify({
        NAME: 'OpenPort 2.0 J2534 ISO/CAN/VPW/PWM',
        VENDOR: 'Tactrix Inc.',
        FUNCTION_LIB: path.resolve(required('KESTRUNE_LIBRARY')),
        CAN: true,
    }));
    fs.writeFileSync(path.join(folder, 'config.txt'), DEMO_CONFIG);
    const logFile = path.join(folder, 'log.csv');
    const logger = childProcess.spawn(required('KESTRUNE_PROGRAM'), [], {
        cwd: folder,
        env: {...process.env, HOME: home},
        stdio: ['ignore', 'ignore', 'inherit'],
    });
    const ended = new Promise((resolve) => logger.on('exit', (code, signal) => resolve({code, signal})));
    // The log holds whole rows only, written out every few KiB: wait for it
    // to hold enough of them, however slow the machine.
    for (;;) {
        const early = await Promise.race([ended, new Promise((r) => setTimeout(() => r(null), 100))]);
        if (early) {
            throw new Error(`the logger ended before logging ${rows} rows: ${JSON.stringify(early)}`);
        }
        let text = '';
        try {
            text = fs.readFileSync(logFile, 'latin1');
        } catch (error) {
            continue;
        }
        if (text.split('\n').length > rows + 1) {
            break;
        }
    }
    logger.kill('SIGINT');
    const end = await ended;
    if (end.code !== 0) {
        throw new Error(`the logger ended with ${JSON.stringify(end)} after Ctrl+C`);
    }
    return logFile;
}

// The demo's page, from a demo run of `rows` rows in folder, saved as a PNG,
// opened with the state in fragment when given.
// Gives what the page showed: its chart count, summary and what it saw.
async function screenshotDemoPage(browser, folder, rows, png, fragment = '') {
    await recordDemoLog(folder, rows);
    // From inside the folder, so that the page is titled log.csv.
    const result = runReport(['log.csv'], {cwd: folder});
    if (result.status !== 0) {
        throw new Error(`kestrune-report ended with ${result.status}: ${result.stderr}`);
    }
    const opened = await openPage(browser, path.join(folder, 'log.html'), undefined, fragment);
    try {
        // The panes' charts over ET, not the run's time axis or the views' plots.
        const charts = await opened.page.$$eval('.pane .uplot', (all) => all.length);
        // The legends at the middle of the run.
        await opened.page.evaluate(() => {
            const run = window.kestruneReport.runs[0];
            run.api.setCursor((run.lo + run.hi) / 2);
        });
        fs.mkdirSync(path.dirname(png), {recursive: true});
        await opened.page.screenshot({path: png, fullPage: true});
        return {charts, summary: result.stdout, seen: opened.seen};
    } finally {
        await opened.page.close();
    }
}

// How long a test waits for what the page settles a moment after an event
// (its address, a redraw, a table, a download): generous, for a loaded
// machine; the wait ends as soon as the page is there.
const SETTLE_MS = 60000;

// Waits until predicate(...args), run in the page, holds; past SETTLE_MS
// fails with what was awaited and, when given, what shown(...args) gives.
async function waitUntil(page, what, predicate, args = [], shown = null) {
    try {
        await page.waitForFunction(predicate, {timeout: SETTLE_MS}, ...args);
    } catch (error) {
        if (!(error instanceof puppeteer.TimeoutError)) {
            throw error;
        }
        const last = shown ? await page.evaluate(shown, ...args) : undefined;
        const showing = shown ? `; the page shows ${JSON.stringify(last)}` : '';
        throw new Error(`waited ${SETTLE_MS / 1000} s for ${what}${showing}`);
    }
}

// Waits until probe(...args), run in the page, gives expected (compared as
// JSON); past SETTLE_MS fails as assert.deepEqual does, with what it gave.
async function settlesTo(page, what, probe, expected, ...args) {
    const call = `(${probe})(...${JSON.stringify(args)})`;
    const wanted = JSON.stringify(JSON.stringify(expected));
    try {
        await page.waitForFunction(`JSON.stringify(${call}) === ${wanted}`, {timeout: SETTLE_MS});
    } catch (error) {
        if (!(error instanceof puppeteer.TimeoutError)) {
            throw error;
        }
        assert.deepEqual(await page.evaluate(call), expected,
                         `${what}, after ${SETTLE_MS / 1000} s`);
    }
}

// The page's address once it is written (the page writes it a moment after a
// change, and marks <html data-address="pending"> until then) and matches
// pattern.
async function writtenAddress(page, pattern) {
    await waitUntil(page, `the address to match ${pattern}`, (source, flags) =>
        document.documentElement.getAttribute('data-address') !== 'pending' &&
        new RegExp(source, flags).test(location.hash), [pattern.source, pattern.flags],
    () => [location.hash, document.documentElement.getAttribute('data-address')]);
    return page.evaluate(() => location.hash);
}

// What the page saves lands in folder.
async function allowDownloads(page, folder) {
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder});
}

// The names of the files matching pattern in folder, once they are whole.
async function downloaded(folder, pattern) {
    // Generous: a loaded machine may be slow to write a file.
    const deadline = Date.now() + SETTLE_MS;
    while (Date.now() < deadline) {
        const done = fs.readdirSync(folder).filter((name) => pattern.test(name));
        if (done.length > 0 && !done.some((name) => name.endsWith('.crdownload'))) {
            return done;
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`nothing matching ${pattern} saved in ${folder}`);
}

// A page asked for nothing outside it, logged no error and opened no dialog.
function assertClean(seen) {
    assert.deepEqual(seen.requests, [], 'requests to URLs');
    assert.deepEqual(seen.errors, [], 'console errors');
    assert.deepEqual(seen.dialogs, [], 'dialogs opened by a script');
}

// A benchmark's page must have asked for nothing outside it and logged no
// error, or its figures are not the page's own.
function throwUnlessQuiet(seen) {
    if (seen.requests.length || seen.errors.length) {
        throw new Error(JSON.stringify(seen));
    }
}

// A benchmark's whole run: body(folder) with a scratch folder, removed after;
// a failure is printed and ends the process with status 1.
function runBenchmark(prefix, body) {
    (async () => {
        const folder = scratchFolder(prefix);
        try {
            await body(folder);
        } finally {
            fs.rmSync(folder, {recursive: true, force: true});
        }
    })().catch((error) => {
        console.error(error);
        process.exit(1);
    });
}

module.exports = {launchBrowser, watchPage, sequence, hundredths, openPage, openPageAt, runReport, writeLog, recordDemoLog,
    screenshotDemoPage, scratchFolder, assertClean, allowDownloads, downloaded, waitUntil,
    settlesTo, writtenAddress, throwUnlessQuiet, runBenchmark};
