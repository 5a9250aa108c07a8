// The live view's part of a row's way to the page: from its block reaching
// the file to its row arriving on the event stream, at car pace (blocks of
// 25 rows of 13 columns every 250 ms, as the logger hands them to the file).
//   node bench/live_latency.cjs BUILD_DIR [SECONDS]
// Prints the median and the 99th percentile over every row. Loopback only;
// the run is bounded by SECONDS and ends the view with SIGINT.
'use strict';

const {spawn} = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const build = path.resolve(process.argv[2] || 'build/linux');
const seconds = Number(process.argv[3] || 30);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-latency-'));
const log = path.join(folder, 'log.csv');

let header = 'LogID,ET,';
for (let c = 0; c < 13; c++) {
    header += 'Column' + c + ',';
}
fs.writeFileSync(log, header + '\r\n');

function row(id) {
    let line = id + ', ' + (id / 100).toFixed(2) + ', ';
    for (let c = 0; c < 13; c++) {
        line += (((id * 37 + c * 1013) % 200000 - 100000) / 100).toFixed(2) + ', ';
    }
    return line + '\r\n';
}

const view = spawn(path.join(build, 'kestrune-report'), ['--live', '--no-browser'], {cwd: folder});
let output = '';
let started = false;
const written = new Map(); // LogID -> when its block reached the file
const delays = [];

function finish(problem) {
    view.kill('SIGINT');
    fs.rmSync(folder, {recursive: true, force: true});
    if (problem) {
        console.error('Error: ' + problem);
        process.exit(1);
    }
    delays.sort((a, b) => a - b);
    const at = (q) => delays[Math.min(delays.length - 1, Math.floor(q * delays.length))];
    console.log(`rows: ${delays.length}; file to event: median ${at(0.5).toFixed(1)} ms, ` +
                `99th percentile ${at(0.99).toFixed(1)} ms, most ${delays[delays.length - 1].toFixed(1)} ms`);
    process.exit(0);
}

const giveUp = setTimeout(() => finish('no address from the live view'), 10000);
view.stdout.on('data', (data) => {
    output += data;
    const found = /http:\/\/127\.0\.0\.1:(\d+)(\/[0-9a-f]{32}\/)/.exec(output);
    if (!found || started) {
        return;
    }
    started = true;
    clearTimeout(giveUp);
    start(Number(found[1]), found[2]);
});

function start(port, base) {
    let buffer = '';
    const request = http.get({host: '127.0.0.1', port, path: base + 'events'}, (response) => {
        response.setEncoding('utf8');
        response.on('data', (text) => {
            const now = performance.now();
            buffer += text;
            let end;
            while ((end = buffer.indexOf('\n\n')) >= 0) {
                const block = buffer.slice(0, end);
                buffer = buffer.slice(end + 2);
                if (!block.startsWith('event: rows\n')) {
                    continue;
                }
                const data = JSON.parse(block.slice(block.indexOf('data: ') + 6));
                for (const values of data.rows) {
                    delays.push(now - written.get(values[0]));
                }
            }
        });
    });
    request.on('error', (error) => finish(error.message));
    let id = 1;
    const blocks = seconds * 4;
    let block = 0;
    const timer = setInterval(() => {
        let text = '';
        const first = id;
        for (let i = 0; i < 25; i++) {
            text += row(id++);
        }
        fs.appendFileSync(log, text);
        const now = performance.now();
        for (let i = first; i < id; i++) {
            written.set(i, now);
        }
        if (++block === blocks) {
            clearInterval(timer);
            setTimeout(() => finish(delays.length === id - 1 ? null : 'rows missing'), 1000);
        }
    }, 250);
}
