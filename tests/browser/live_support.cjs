// What the live page's tests and benchmark share: kestrune-report --live
// started in a folder and ended by Ctrl+C, the logger run there against the
// virtual ECU, the live page opened with every request beyond its own server
// refused and recorded, and the log's rows read back as text.
'use strict';

const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const support = require('./browser_support.cjs');

function required(name) {
    const value = process.env[name];
    if (!value) {
        throw new Error(`${name} is not set`);
    }
    return value;
}

// Waits (bounded) for check() to give something other than null/false.
async function waitFor(what, check, seconds = 60) {
    const deadline = Date.now() + seconds * 1000;
    for (;;) {
        const result = await check();
        if (result) {
            return result;
        }
        if (Date.now() > deadline) {
            throw new Error(`gave up after ${seconds} s waiting for ${what}`);
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

function exited(child) {
    return new Promise((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) {
            resolve({code: child.exitCode, signal: child.signalCode});
        } else {
            child.on('exit', (code, signal) => resolve({code, signal}));
        }
    });
}

// kestrune-report --live LOG --no-browser in folder; gives its address once
// printed, and stop(), which sends Ctrl+C and gives how it ended.
async function startLiveView(folder, log = 'log.csv', extra = []) {
    const child = childProcess.spawn(required('KESTRUNE_REPORT'),
                                     ['--live', log, '--no-browser', ...extra],
                                     {cwd: folder, stdio: ['ignore', 'pipe', 'pipe']});
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => {
        stdout += chunk;
    });
    child.stderr.on('data', (chunk) => {
        stderr += chunk;
    });
    const ending = exited(child);
    const address = await waitFor('the live view\'s address', async () => {
        const early = await Promise.race([ending, Promise.resolve(null)]);
        if (early) {
            throw new Error(`kestrune-report --live ended early (${JSON.stringify(early)}): ` +
                            stderr);
        }
        const found = /http:\/\/127\.0\.0\.1:(\d+)\/[0-9a-f]{32}\//.exec(stdout);
        return found && found[0];
    });
    return {
        child,
        address,
        origin: new URL(address).origin,
        output: () => ({stdout, stderr}),
        async stop() {
            child.kill('SIGINT');
            return ending;
        },
    };
}

const DEMO_CONFIG = `# The virtual ECU's demo engine: name:address:size:expression:rate
Coolant:1A0:1:x,40,-:5
EngineSpeed:1A2:2:x,4,/:1
Throttle:1A4:1:100,x,*,255,/:1
Boost:1A6:2:x,1013,-,10,/:1
`;

// The virtual ECU registered in folder/home, and a config.txt (the demo's
// unless given); vecu.txt, when given, is the virtual ECU's scenario.
function prepareLogger(folder, config = DEMO_CONFIG, scenario = null) {
    const home = path.join(folder, 'home');
    fs.mkdirSync(path.join(home, '.passthru'), {recursive: true});
    fs.writeFileSync(path.join(home, '.passthru', 'vecu.json'), JSON.stringify({
        NAME: 'OpenPort 2.0 J2534 ISO/CAN/VPW/PWM',
        VENDOR: 'Tactrix Inc.',
        FUNCTION_LIB: path.resolve(required('KESTRUNE_LIBRARY')),
        CAN: true,
    }));
    fs.writeFileSync(path.join(folder, 'config.txt'), config);
    if (scenario !== null) {
        fs.writeFileSync(path.join(folder, 'vecu.txt'), scenario);
    }
}

// The logger in folder until stop() (Ctrl+C), which gives how it ended.
function startLogger(folder) {
    const child = childProcess.spawn(required('KESTRUNE_PROGRAM'), [], {
        cwd: folder,
        env: {...process.env, HOME: path.join(folder, 'home')},
        stdio: ['ignore', 'ignore', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (chunk) => {
        stderr += chunk;
    });
    const ending = exited(child);
    return {
        child,
        stderr: () => stderr,
        async stop() {
            child.kill('SIGINT');
            return ending;
        },
    };
}

// The log's runs: each its header and its rows, as the lines' text without
// their line ends.
function logRuns(file) {
    const runs = [];
    for (const line of fs.readFileSync(file, 'latin1').split('\r\n')) {
        if (line.startsWith('LogID,')) {
            runs.push({header: line, rows: []});
        } else if (line !== '' && runs.length) {
            runs[runs.length - 1].rows.push(line);
        }
    }
    return runs;
}

// Opens the live page. Requests to its own server go through; any other is
// refused and kept in `requests`; console errors go to `errors`.
async function openLivePage(browser, live, fragment = '', viewport = {width: 1200, height: 900}) {
    const page = await browser.newPage();
    page.setDefaultTimeout(120000);
    await page.setViewport(viewport);
    const seen = await support.watchPage(page, (address) => new URL(address).origin === live.origin);
    await page.goto(live.address + fragment, {waitUntil: 'load', timeout: 120000});
    return {page, seen};
}

// The rows the page holds of its run number `run`, as the logger writes
// them ("1, 0.00, 21.00, ... , ").
async function pageRows(page, run) {
    return page.evaluate((number) => {
        const live = window.kestruneLive;
        const r = live.runs.find((x) => x.number === number);
        if (!r) {
            return null;
        }
        const lines = [];
        for (let i = 0; i < r.count; i++) {
            const fields = [String(r.ids[i]), live.valueText(r, i, -1)];
            for (let c = 0; c < r.columns.length; c++) {
                fields.push(live.valueText(r, i, c));
            }
            lines.push(fields.join(', ') + ', ');
        }
        return lines;
    }, run);
}

module.exports = {waitFor, startLiveView, prepareLogger, startLogger, logRuns, openLivePage,
    pageRows, launchBrowser: support.launchBrowser, scratchFolder: support.scratchFolder,
    assertClean: support.assertClean, DEMO_CONFIG};
