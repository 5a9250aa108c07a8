// Computed channels, row filters and the jump to a condition, in a real
// browser, checked against figures this test computes from the rows it
// logged; and the cell table's halfway rule on decimal breakpoints.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {after, before, describe, test} = require('node:test');

const support = require('./browser_support.cjs');

const {sequence, hundredths} = support;

const HOSTILE_NAME = '<img src=x onerror=window.kfHacked=1>';
const NAMES = ['EngineSpeed', 'Load', 'AFR', 'Coolant', 'ThrottlePosition', 'Boost', HOSTILE_NAME];
const [SPEED, LOAD, AFR, COOLANT, THROTTLE, BOOST, ODD] = NAMES.map((name, c) => c + 1);
const WARM = 'Coolant > 80 and ThrottlePosition > 5 and not (AFR > 19)';

// Run 1: 600 rows 0.05 s apart: a cold start (Coolant rising past 80),
// overrun fuel cut (AFR 20+) in short stretches, two full-throttle pulls, a
// gap in the AFR every 41st row. Run 2: the halfway case of decimal
// breakpoints, Boost 0.15, 0.30 and 1.40 at one engine speed.
function makeRuns() {
    const random = sequence(11);
    const rows = [];
    for (let i = 0; i < 600; i++) {
        const pull = (i >= 300 && i < 320) || (i >= 450 && i < 475);
        const overrun = i % 50 >= 44;
        rows.push([hundredths(i * 0.05), hundredths(800 + random() * 5000),
            hundredths(10 + random() * 85),
            i % 41 === 40 ? 'nan' : hundredths(overrun ? 20 + random() : 11 + random() * 5),
            hundredths(Math.min(90, 40 + i * 0.25)),
            hundredths(pull ? 95 + random() * 5 : random() * 40),
            hundredths(-0.5 + random() * 2), i % 17]);
    }
    const halfway = [[0, 3000, 0.15], [0.1, 3000, 0.3], [0.2, 3000, 1.4]];
    return [{names: NAMES, rows}, {names: ['EngineSpeed', 'Boost'], rows: halfway}];
}

// The rows as the page reads them: numbers, NaN for a gap.
function parsedRows(run) {
    return run.rows.map((row) => row.map((v) => (typeof v === 'number' ? v : NaN)));
}

// The index of the breakpoint nearest v, halfway to the upper one, compared
// in millionths so that no rounding of the difference decides.
function nearest(breakpoints, v) {
    const m = (x) => Math.round(x * 1e6);
    let best = 0;
    for (let i = 1; i < breakpoints.length; i++) {
        if (Math.abs(m(v) - m(breakpoints[i])) <= Math.abs(m(v) - m(breakpoints[best]))) {
            best = i;
        }
    }
    return best;
}

// cells[j][i]: mean (or count) of field z over the rows that keep() holds
// whose fields x and y are nearest xs[i] and ys[j].
function expectedTable(rows, [x, y, z], xs, ys, keep, figure) {
    const cells = ys.map(() => xs.map(() => []));
    for (const row of rows) {
        if (!keep(row) || [row[x], row[y], row[z]].some(Number.isNaN)) {
            continue;
        }
        cells[nearest(ys, row[y])][nearest(xs, row[x])].push(row[z]);
    }
    return cells.map((line) => line.map((list) => (list.length === 0 ? null : {count: list.length,
        value: figure === 'count' ? list.length : list.reduce((a, b) => a + b, 0) / list.length})));
}

function assertCells(actual, expected, what) {
    assert.equal(actual.length, expected.length, `${what}: rows`);
    expected.forEach((line, j) => line.forEach((cell, i) => {
        const got = actual[j][i];
        if (cell === null) {
            assert.equal(got, null, `${what}: cell ${j},${i} is empty`);
            return;
        }
        assert.ok(got, `${what}: cell ${j},${i} holds ${cell.count} rows`);
        assert.equal(got.count, cell.count, `${what}: count of cell ${j},${i}`);
        assert.ok(Math.abs(got.value - cell.value) < 1e-9, `${what}: cell ${j},${i}`);
    }));
}

// A state in the page's address: its pairs, values as the page reads them.
function fragment(pairs) {
    return Object.entries(pairs).map(([key, value]) => `${encodeURIComponent(key)}=` +
        encodeURIComponent(typeof value === 'string' ? value : JSON.stringify(value))).join('&');
}

async function tableWhen(page, run, check) {
    await page.waitForFunction(`(() => { const t = window.kestruneViews.cellTable(${run});
        return t !== null && (${check})(t); })()`);
    return page.evaluate((r) => window.kestruneViews.cellTable(r), run);
}

// A computed channel of run 1, by name, as the page holds it.
async function channel(page, name) {
    return page.evaluate((n) => {
        const data = window.kestruneReport.runs[0].data;
        const c = data.names.indexOf(n);
        return c < data.logged ? null : Array.from(data.columns[c], (v) => (v === v ? v : null));
    }, name);
}

// A field of the panel, found by its label, set from the keyboard.
async function typeInto(page, label, text) {
    const field = await page.$(`#run-1 .kf-panel input[aria-label="${label}"]`);
    await field.click({clickCount: 3});
    await page.keyboard.press('Backspace');
    await page.keyboard.type(text);
    await page.keyboard.press('Tab');
}

// Runs logged as NAME.csv in folder and that log's page, whose path it gives.
function writePage(folder, name, runs) {
    const log = path.join(folder, `${name}.csv`);
    support.writeLog(log, runs);
    const result = support.runReport([log]);
    assert.equal(result.status, 0, result.stderr);
    return path.join(folder, `${name}.html`);
}

// The mean of the values that are not gaps; a gap when all are.
function mean(values) {
    const finite = values.filter((v) => !Number.isNaN(v));
    return finite.length ? finite.reduce((a, b) => a + b, 0) / finite.length : NaN;
}

function assertClose(actual, expected, what) {
    assert.equal(actual.length, expected.length, what);
    expected.forEach((v, i) => {
        if (v === null || Number.isNaN(v)) {
            assert.equal(actual[i], null, `${what}: row ${i} is a gap`);
        } else {
            assert.ok(actual[i] !== null && Math.abs(actual[i] - v) < 1e-9,
                      `${what}: row ${i} is ${actual[i]}, not ${v}`);
        }
    });
}

describe('computed channels, row filters and decimal breakpoints', () => {
    let browser;
    let folder;
    let file;
    let rows;
    let logBytes;
    before(async () => {
        folder = support.scratchFolder('kestrune-formulas-');
        browser = await support.launchBrowser();
        const runs = makeRuns();
        rows = runs.map(parsedRows);
        file = writePage(folder, 'drive', runs);
        logBytes = fs.readFileSync(path.join(folder, 'drive.csv'));
    });
    after(async () => {
        if (browser) {
            await browser.close();
        }
        fs.rmSync(folder, {recursive: true, force: true});
    });

    test('a row halfway between decimal breakpoints counts upward', async () => {
        const cases = [
            // The breakpoints typed: 0.15 to 0.2, 0.30 and 1.40 to 0.4.
            {yb: '0.1, 0.2, 0.4', check: (t) => t.ys.length === 3, counts: [null, 1, 2]},
            // Automatic, a step of 0.1: 0.15 to 0.2, not 0.1.
            {yb: null, check: (t) => t.ys.length > 3, counts: null},
        ];
        for (const c of cases) {
            const state = {'2.v.x': '0', '2.v.xb': '3000', '2.v.y': '1', '2.v.z': '1',
                '2.v.fig': 'count'};
            if (c.yb) {
                state['2.v.yb'] = c.yb;
            }
            const opened = await support.openPageAt(browser.browser, file, fragment(state));
            try {
                const table = await tableWhen(opened.page, 2, String(c.check));
                const counts = table.cells.map((line) => (line[0] ? line[0].count : null));
                if (c.counts) {
                    assert.deepEqual(counts, c.counts);
                } else {
                    assert.equal(table.ys[0], 0.1, `automatic breakpoints ${table.ys}`);
                    assert.equal(table.ys[1], 0.2);
                    assert.equal(counts[0], null, 'nothing at 0.1');
                    assert.equal(counts[1], 1, '0.15 at 0.2');
                }
                assertCells(table.cells, expectedTable(rows[1], [1, 2, 2], table.xs, table.ys,
                                                       () => true, 'count'), `Y ${c.yb}`);
                support.assertClean(opened.seen);
            } finally {
                await opened.page.close();
            }
        }
    });

    test('filters choose the rows of the table, scatter, statistics and export', async () => {
        const warm = (row) => row[COOLANT] > 80 && row[THROTTLE] > 5 && !Number.isNaN(row[AFR]) &&
            !(row[AFR] > 19);
        const state = {'1.flt': [['warm', WARM, 1], ['never', 'EngineSpeed < 0', 0]],
            '1.v.x': String(SPEED - 1), '1.v.xb': '1000, 2000, 3000, 4500, 6000',
            '1.v.y': String(LOAD - 1), '1.v.yb': '20, 40, 60, 80', '1.v.z': String(AFR - 1),
            '1.v.sx': String(SPEED - 1), '1.v.sy': String(AFR - 1), '1.v.ek': '1',
            '1.jump': 'ThrottlePosition > 90'};
        const opened = await support.openPageAt(browser.browser, file, fragment(state));
        const page = opened.page;
        try {
            const kept = rows[0].filter(warm);
            assert.ok(kept.length > 200 && kept.length < 450, `${kept.length} rows kept`);
            const table = await tableWhen(page, 1, '(t) => t.xs.length === 5');
            assertCells(table.cells, expectedTable(rows[0], [SPEED, LOAD, AFR], table.xs, table.ys,
                                                   warm, 'mean'), 'filtered table');
            assert.equal(await page.$eval('#kestrune-charts-1 .kept', (e) => e.textContent),
                         `The filter keeps ${kept.length} of 600 rows.`);
            await page.waitForFunction(() => window.kestruneViews.scatterPoints(1) > 0);
            assert.equal(await page.evaluate(() => window.kestruneViews.scatterPoints(1)),
                         kept.filter((row) => !Number.isNaN(row[SPEED])).length);

            // The statistics line of the AFR: the kept rows' figures.
            const afrLine = await page.evaluate(() => Array.from(
                document.querySelectorAll('#run-1 table.columns tbody tr'))
                .map((tr) => Array.from(tr.cells, (td) => td.textContent))
                .find((cells) => cells[0] === 'AFR'));
            const afr = kept.map((row) => row[AFR]);
            assert.deepEqual(afrLine, ['AFR', Math.min(...afr).toFixed(2), Math.max(...afr).toFixed(2),
                (afr.reduce((a, b) => a + b, 0) / afr.length).toFixed(2),
                afr[afr.length - 1].toFixed(2), '0']);

            // The export of the kept rows: their lines as logged.
            const saved = path.join(folder, 'saved');
            fs.mkdirSync(saved);
            await support.allowDownloads(page, saved);
            await page.click('#run-1 .kv-export button');
            const [csv] = await support.downloaded(saved, /\.csv$/);
            const lines = logBytes.toString('latin1').split('\r\n');
            const header = lines[0];
            const keptLines = lines.slice(1, 601).filter((line, i) => warm(rows[0][i]));
            assert.deepEqual(fs.readFileSync(path.join(saved, csv)),
                             Buffer.from([header, ...keptLines, ''].join('\r\n'), 'latin1'));

            // A second filter on keeps no row; off again, the first one's rows.
            await page.click('#run-1 .kf-panel input[aria-label="Filter 2 on"]');
            await tableWhen(page, 1, '(t) => t.rows === 0');
            assert.equal(await page.$eval('#kestrune-charts-1 .kept', (e) => e.textContent),
                         'The 2 filters keep 0 of 600 rows.');
            // The statistics follow a moment after the views.
            await page.waitForFunction(() => document.querySelector('#run-1 .statistics-note')
                .textContent === 'Statistics of the 0 of 600 rows that the filters keep.');
            const minima = await page.evaluate(() => Array.from(document.querySelectorAll(
                '#run-1 table.columns tbody tr'), (tr) => tr.cells[1].textContent));
            assert.equal(minima[AFR - 1], '-', 'no AFR in no row');
            // The page writes its address a moment after a change.
            await page.waitForFunction(() => decodeURIComponent(location.hash)
                .includes('"EngineSpeed < 0",1]]'));
            await page.click('#run-1 .kf-panel input[aria-label="Filter 2 on"]');
            await tableWhen(page, 1, `(t) => t.rows === ${table.rows}`);

            // The jump: the next full-throttle pull's first row, then the one before.
            await page.focus('#kestrune-charts-1 .panes');
            await page.keyboard.press(']');
            assert.equal(await page.$eval('#kestrune-charts-1 .cursor-et', (e) => e.textContent),
                         'ET 15.00 s');
            await page.keyboard.press(']');
            assert.equal(await page.$eval('#kestrune-charts-1 .cursor-et', (e) => e.textContent),
                         'ET 22.50 s');
            await page.keyboard.press('[');
            assert.equal(await page.$eval('#kestrune-charts-1 .cursor-et', (e) => e.textContent),
                         'ET 15.00 s');
            support.assertClean(opened.seen);
        } finally {
            await page.close();
        }
    });

    test('computed channels: the previous row, rate of change, moving means, a time shift', async () => {
        const formulas = [
            ['previous', 'prev(AFR)', (r, i) => (i > 0 ? r[i - 1][AFR] : NaN)],
            ['speed rate', 'rate(EngineSpeed)', (r, i) => (i > 0 ? (r[i][SPEED] - r[i - 1][SPEED]) /
                (r[i][0] - r[i - 1][0]) : NaN)],
            // Gaps are left out of a mean.
            ['mean of 5', 'avg(AFR, 5)', (r, i) => mean(r.slice(Math.max(0, i - 4), i + 1)
                .map((row) => row[AFR]))],
            ['mean of 0.2 s', 'avg(Boost, 0.2s)', (r, i) => mean(r.filter((row) =>
                row[0] > r[i][0] - 0.2 + 1e-9 && row[0] <= r[i][0]).map((row) => row[BOOST]))],
            ['throttle ahead', 'shift(ThrottlePosition, -0.1)', (r, i) => (i + 2 < r.length
                ? r[i + 2][THROTTLE] : NaN)],
            ['odd twice', `"${HOSTILE_NAME}" * 2 + ET ^ 2`, (r, i) => r[i][ODD] * 2 + r[i][0] ** 2],
        ];
        const opened = await support.openPageAt(browser.browser, file, fragment({
            '1.fx': formulas.map(([name, text]) => [name, text])}));
        const page = opened.page;
        try {
            for (const [name, text, expected] of formulas) {
                assertClose(await channel(page, name), rows[0].map((row, i) => expected(rows[0], i)),
                            text);
            }
            // One more, typed: a pane of its own, and a choice of the views.
            await page.click('#run-1 .kf-add-channel');
            await typeInto(page, 'Name of channel 7', 'Lambda');
            await typeInto(page, 'Formula of channel 7', 'AFR / 14.7');
            await page.waitForFunction(() => Array.from(document.querySelectorAll(
                '#kestrune-charts-1 .pane .name'), (e) => e.textContent).includes('Lambda'));
            assertClose(await channel(page, 'Lambda'), rows[0].map((row) => row[AFR] / 14.7),
                        'Lambda');
            const options = await page.$$eval('#run-1 .kv-cells select.kv-column', (all) =>
                all.map((s) => Array.from(s.options, (o) => o.textContent)));
            options.forEach((list) => assert.equal(list[list.length - 1], 'Lambda'));
            // The other run's panes may overlay it at once.
            const overlays = await page.$$eval('#kestrune-charts-2 select.overlay-choice', (all) =>
                all.map((s) => Array.from(s.options, (o) => o.textContent)));
            assert.ok(overlays.length > 0);
            overlays.forEach((list) => assert.equal(list[list.length - 1], 'Run 1: Lambda'));
            await page.waitForFunction(() => /1\.fx=.*Lambda/.test(decodeURIComponent(location.hash)));

            // The first channel taken out: its pane goes, the others move up
            // and keep their values; the table's Z stays on Lambda.
            await page.evaluate((z) => {
                const select = document.querySelectorAll('#run-1 .kv-cells select.kv-column')[2];
                select.value = String(z);
                select.dispatchEvent(new Event('change'));
            }, NAMES.length + formulas.length);
            await page.click('#run-1 .kf-panel button[aria-label="Remove channel 1"]');
            const after = await page.evaluate(() => ({
                names: window.kestruneReport.runs[0].data.names.slice(),
                panes: Array.from(document.querySelectorAll('#kestrune-charts-1 .pane .name'),
                                  (e) => e.textContent),
                z: document.querySelectorAll('#run-1 .kv-cells select.kv-column')[2].value}));
            const left = [...NAMES, ...formulas.slice(1).map(([name]) => name), 'Lambda'];
            assert.deepEqual(after.names, left);
            assert.deepEqual(after.panes, left);
            assert.equal(after.z, String(left.length - 1));
            assertClose(await channel(page, 'speed rate'), rows[0].map((row, i) =>
                formulas[1][2](rows[0], i)), 'speed rate, moved up');
            support.assertClean(opened.seen);
        } finally {
            await page.close();
        }
    });

    test('a hostile formula and a hostile name stay text', async () => {
        const hostileChannel = '</script><img src=x onerror=window.kfHacked=2>';
        const opened = await support.openPageAt(browser.browser, file, fragment({
            '1.fx': [[hostileChannel, `"${HOSTILE_NAME}" + 1`],
                ['broken', 'window.kfHacked=3; alert(1)'],
                ['unclosed', 'max(AFR, "Load']]}));
        const page = opened.page;
        try {
            const problems = await page.$$eval('#run-1 .kf-panel .kf-problem', (all) =>
                all.map((e) => e.textContent));
            assert.deepEqual(problems.slice(0, 3), ['',
                'Error: "." has no meaning in a formula (at 7)\nwindow.kfHacked=3; alert(1)\n      ^',
                'Error: the quoted name has no closing " (at 10)\nmax(AFR, "Load\n         ^']);
            assertClose(await channel(page, hostileChannel), rows[0].map((row) => row[ODD] + 1),
                        'the hostile names');
            const names = await page.$$eval('#kestrune-charts-1 .pane .name', (all) =>
                all.map((e) => e.textContent));
            assert.ok(names.includes(hostileChannel) && names.includes(HOSTILE_NAME), `${names}`);
            assert.deepEqual(await page.evaluate(() => [document.querySelectorAll('img').length,
                window.kfHacked === undefined]), [0, true]);
            support.assertClean(opened.seen);
        } finally {
            await page.close();
        }
    });
});

// The page works through a run's rows in blocks of tens of thousands: a run
// of 140,000 rows crosses two of their edges, with a stretch the filter
// takes out across the first and a window of the moving means across each.
describe('a run longer than a block of rows', () => {
    const ROWS = 140000;
    const LONG_NAMES = ['EngineSpeed', 'AFR', 'Boost'];
    const [S, A, B] = [1, 2, 3];
    const FILTER = 'EngineSpeed > 2000 and not (AFR > 15)';
    let browser;
    let folder;
    let file;
    let rows;
    before(async () => {
        folder = support.scratchFolder('kestrune-long-run-');
        browser = await support.launchBrowser();
        const random = sequence(29);
        const logged = [];
        for (let i = 0; i < ROWS; i++) {
            // Rows 65,520 to 65,549 taken out, the rows either side kept.
            const out = i >= 65520 && i < 65550, edge = i === 65519 || i === 65550;
            const speed = out ? 900 : edge ? 3000 : 800 + random() * 5200;
            logged.push([hundredths(i * 0.05), hundredths(speed),
                edge ? 12 : i % 97 === 96 ? 'nan' : hundredths(11 + random() * 6),
                hundredths(-0.5 + random() * 2)]);
        }
        rows = parsedRows({rows: logged});
        file = writePage(folder, 'long', [{names: LONG_NAMES, rows: logged}]);
    });
    after(async () => {
        if (browser) {
            await browser.close();
        }
        fs.rmSync(folder, {recursive: true, force: true});
    });

    test('channels, the filter and the views over every block', async () => {
        const formulas = [
            ['boost 0.2 s', 'avg(Boost, 0.2s)', (r, i) => mean(r.slice(Math.max(0, i - 3), i + 1)
                .map((row) => row[B]))],
            ['afr of 5', 'avg(AFR, 5)', (r, i) => mean(r.slice(Math.max(0, i - 4), i + 1)
                .map((row) => row[A]))],
            ['boost ahead', 'shift(Boost, -0.1)', (r, i) => (i + 2 < r.length ? r[i + 2][B] : NaN)],
            ['afr before', 'prev(AFR)', (r, i) => (i > 0 ? r[i - 1][A] : NaN)],
            ['speed rate', 'rate(EngineSpeed)', (r, i) => (i > 0 ? (r[i][S] - r[i - 1][S]) /
                (r[i][0] - r[i - 1][0]) : NaN)],
        ];
        const keep = (row) => row[S] > 2000 && !Number.isNaN(row[A]) && !(row[A] > 15);
        const xs = [1000, 3000, 5000], ys = [0, 1];
        const opened = await support.openPageAt(browser.browser, file, fragment({
            '1.fx': formulas.map(([name, text]) => [name, text]), '1.flt': [['f', FILTER, 1]],
            '1.v.x': String(S - 1), '1.v.xb': xs.join(', '), '1.v.y': String(B - 1),
            '1.v.yb': ys.join(', '), '1.v.z': String(A - 1), '1.v.hc': String(B - 1),
            '1.v.hb': '-0.5, 0, 0.5, 1, 1.5', '1.v.hm': 'time', '1.v.sx': String(S - 1),
            '1.v.sy': String(B - 1), '1.v.sc': String(A - 1)}));
        const page = opened.page;
        try {
            for (const [name, text, expected] of formulas) {
                assertClose(await channel(page, name), rows.map((row, i) => expected(rows, i)),
                            text);
            }

            // The kept rows and the stretches of ET the filter takes out.
            const kept = rows.filter(keep);
            const spans = [];
            rows.forEach((row, i) => {
                if (!keep(row) && (i === 0 || keep(rows[i - 1]))) {
                    spans.push(row[0], rows[ROWS - 1][0]);
                } else if (keep(row) && i > 0 && !keep(rows[i - 1])) {
                    spans[spans.length - 1] = row[0];
                }
            });
            assert.ok(spans.includes(rows[65520][0]) && spans.includes(rows[65550][0]));
            const filter = await page.evaluate(() => {
                const f = window.kestruneReport.runs[0].data.rowFilter;
                return {kept: f.kept, spans: Array.from(f.spans)};
            });
            assert.equal(filter.kept, kept.length);
            assert.deepEqual(filter.spans, spans);
            assert.equal(await page.$eval('#kestrune-charts-1 .kept', (e) => e.textContent),
                         `The filter keeps ${kept.length.toLocaleString('en-US')} of ` +
                         '140,000 rows.');

            const table = await tableWhen(page, 1, '(t) => t.xs.length === 3');
            assertCells(table.cells, expectedTable(rows, [S, B, A], xs, ys, keep, 'mean'),
                        'the table of the kept rows');

            // Seconds per Boost bin: each kept row holds until the next row.
            const bins = [-0.5, 0, 0.5, 1, 1.5], seconds = bins.map(() => 0);
            rows.forEach((row, i) => {
                if (keep(row) && !Number.isNaN(row[B])) {
                    seconds[nearest(bins, row[B])] += i + 1 < ROWS ? rows[i + 1][0] - row[0] : 0;
                }
            });
            await page.waitForFunction(() => window.kestruneViews.histogram(1) !== null);
            const histogram = await page.evaluate(() => window.kestruneViews.histogram(1));
            assert.equal(histogram.rows, kept.length);
            histogram.figures.forEach((v, k) => assert.ok(
                Math.abs(v - seconds[k]) < 1e-6, `bin ${bins[k]}: ${v}, not ${seconds[k]}`));

            // The scatter: a point per kept row, coloured over the kept AFR.
            await page.waitForFunction(() => window.kestruneViews.scatterPoints(1) > 0);
            const afr = kept.map((row) => row[A]);
            assert.deepEqual(await page.evaluate(() => [window.kestruneViews.scatterPoints(1),
                ...['name', 'low', 'high'].map((part) => document.querySelector(
                    `#run-1 .kv-scatter .kv-scale-${part}`).textContent)]),
            [kept.length, 'Colour: AFR', Math.min(...afr).toFixed(2), Math.max(...afr).toFixed(2)]);

            // The statistics of the kept rows, a moment after the views.
            await page.waitForFunction(() => /that the filters keep/.test(
                document.querySelector('#run-1 .statistics-note').textContent));
            const afrLine = await page.evaluate(() => Array.from(
                document.querySelectorAll('#run-1 table.columns tbody tr'))
                .map((tr) => Array.from(tr.cells, (td) => td.textContent))
                .find((cells) => cells[0] === 'AFR'));
            assert.deepEqual(afrLine, ['AFR', Math.min(...afr).toFixed(2),
                Math.max(...afr).toFixed(2), (afr.reduce((a, b) => a + b, 0) / afr.length).toFixed(2),
                afr[afr.length - 1].toFixed(2), '0']);
            support.assertClean(opened.seen);
        } finally {
            await page.close();
        }
    });
});
