// The analysis views below each run's charts, in a real browser: the cell
// table, the scatter plot and the CSV export, checked against figures this
// test computes from the log it wrote.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {after, before, describe, test} = require('node:test');

const support = require('./browser_support.cjs');

const {sequence, hundredths} = support;

const NAMES = ['EngineSpeed', 'Load', 'AFR', 'Coolant'];
const HOSTILE = ['<img src=x onerror=window.kvHacked=1>',
    '</script><script>window.kvHacked=1</script>', 'caf\xe9 & "T\xf6ne"'];
const TYPED_X = [1000, 2000, 3000, 4500, 6000];
const TYPED_Y = [20, 40, 60, 80];

// Run 1: 400 rows 0.05 s apart, gaps in the engine speed (every 53rd row) and
// the AFR (every 37th); two engine speeds fall exactly halfway between typed
// breakpoints. Run 2: 60 rows under hostile names.
function makeRuns() {
    const random = sequence(7);
    const first = [];
    for (let i = 0; i < 400; i++) {
        let speed = hundredths(700 + random() * 5800);
        if (i === 5) {
            speed = 3750;
        } else if (i === 6) {
            speed = 1500;
        }
        first.push([hundredths(i * 0.05), i % 53 === 52 ? 'nan' : speed, hundredths(10 + random() * 85),
            i % 37 === 36 ? 'nan' : hundredths(11 + random() * 5), 80 + (i % 9)]);
    }
    const second = [];
    for (let i = 0; i < 60; i++) {
        second.push([hundredths(i * 0.1), ...HOSTILE.map((name, c) => 10 * c + i)]);
    }
    return [{names: NAMES, rows: first}, {names: HOSTILE, rows: second}];
}

// The rows as the page reads them: numbers, NaN for a gap.
function parsedRows(run) {
    return run.rows.map((row) => row.map((v) => (typeof v === 'number' ? Number(v.toFixed(2)) : NaN)));
}

// The index of the breakpoint nearest v; halfway goes to the upper one.
function nearest(breakpoints, v) {
    let best = 0;
    for (let i = 1; i < breakpoints.length; i++) {
        if (Math.abs(v - breakpoints[i]) <= Math.abs(v - breakpoints[best])) {
            best = i;
        }
    }
    return best;
}

// cells[j][i]: the figure of column z over the rows in range whose x is
// nearest xs[i] and y nearest ys[j]; columns count from 0 after ET.
function expectedTable(rows, [x, y, z], xs, ys, [min, max], figure) {
    const cells = ys.map(() => xs.map(() => []));
    for (const row of rows) {
        const values = [row[1 + x], row[1 + y], row[1 + z]];
        if (row[0] < min || row[0] > max || values.some(Number.isNaN)) {
            continue;
        }
        cells[nearest(ys, values[1])][nearest(xs, values[0])].push(values[2]);
    }
    return cells.map((line) => line.map((list) => {
        if (list.length === 0) {
            return null;
        }
        const value = figure === 'count' ? list.length : figure === 'min' ? Math.min(...list) :
            figure === 'max' ? Math.max(...list) : list.reduce((a, b) => a + b, 0) / list.length;
        return {value, count: list.length, min: Math.min(...list), max: Math.max(...list)};
    }));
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
        assert.ok(Math.abs(got.value - cell.value) < 1e-9, `${what}: cell ${j},${i} is ` +
                  `${got.value}, not ${cell.value}`);
    }));
}

// The breakpoints as round numbers: one step of 1, 2, 2.5 or 5 times a power
// of ten, from near the column's minimum to near its maximum.
function assertRound(breakpoints, values) {
    const finite = values.filter((v) => !Number.isNaN(v));
    const [lo, hi] = [Math.min(...finite), Math.max(...finite)];
    assert.ok(breakpoints.length >= 5 && breakpoints.length <= 16, `${breakpoints}`);
    const step = breakpoints[1] - breakpoints[0];
    const mantissa = step / 10 ** Math.floor(Math.log10(step));
    assert.ok([1, 2, 2.5, 5].some((m) => Math.abs(m - mantissa) < 1e-9), `step ${step}`);
    breakpoints.forEach((b, i) => {
        assert.ok(Math.abs(b - breakpoints[0] - i * step) < 1e-9, `${breakpoints}`);
        assert.ok(Math.abs(b / step - Math.round(b / step)) < 1e-9, `${b} is a multiple of ${step}`);
    });
    assert.ok(Math.abs(breakpoints[0] - lo) <= step / 2, `${breakpoints[0]} near ${lo}`);
    assert.ok(Math.abs(breakpoints[breakpoints.length - 1] - hi) <= step / 2, `near ${hi}`);
}

// Tab-separated text back into breakpoints and cells.
function parseTsv(text) {
    const lines = text.replace(/\n$/, '').split('\n').map((line) => line.split('\t'));
    return {
        corner: lines[0][0],
        xs: lines[0].slice(1).map(Number),
        ys: lines.slice(1).map((line) => Number(line[0])),
        cells: lines.slice(1).map((line) => line.slice(1).map((v) => (v === '' ? null : Number(v)))),
    };
}

function assertTsv(text, xs, ys, expected) {
    const table = parseTsv(text);
    assert.equal(table.corner, '');
    assert.deepEqual(table.xs, xs);
    assert.deepEqual(table.ys, ys);
    expected.forEach((line, j) => line.forEach((cell, i) => {
        if (cell === null) {
            assert.equal(table.cells[j][i], null);
        } else {
            assert.ok(Math.abs(table.cells[j][i] - cell.value) <= 0.005 + 1e-9,
                      `copied ${table.cells[j][i]}, not ${cell.value}`);
        }
    }));
}

// In the page: the ET of run r's cursor, as the charts' bar shows it, and
// the scatter's readout.
function cursorOf(r) {
    return document.querySelector(`#run-${r} .cursor-et`).textContent;
}

function readoutOf(r) {
    return document.querySelector(`#run-${r} .kv-readout`).textContent;
}

// A scatter point's readout: its row's ET, X and Y, and the colour column.
function readoutText(names, row) {
    return `ET ${row[0].toFixed(2)} s` + names.map((name, c) => ` \u00b7 ${name} ` +
                                                    `${row[1 + c].toFixed(2)}`).join('');
}

const assertClean = support.assertClean;

// The views once they show a table that passes the check.
async function tableWhen(page, run, check) {
    await support.waitUntil(page, `run ${run}'s cell table to pass ${check}`,
                            `(() => { const t = window.kestruneViews.cellTable(${run});
        return t !== null && (${check})(t); })()`, [run], (r) => {
                                const t = window.kestruneViews.cellTable(r);
                                return t && {xs: t.xs, ys: t.ys, figure: t.figure, range: t.range};
                            });
    return page.evaluate((r) => window.kestruneViews.cellTable(r), run);
}

// A drag across the run's first chart, from one fraction of its width to another.
async function dragZoom(page, run, from, to) {
    const box = await page.evaluate((r) => {
        const over = Array.from(document.querySelectorAll(`#run-${r} .u-over`))
            .find((e) => !e.closest('.kv-views'));
        over.scrollIntoView({block: 'center'});
        const rect = over.getBoundingClientRect();
        return {left: rect.left, width: rect.width, y: rect.top + rect.height / 2};
    }, run);
    await page.mouse.move(box.left + box.width * from, box.y);
    await page.mouse.down();
    await page.mouse.move(box.left + box.width * to, box.y, {steps: 8});
    await page.mouse.up();
}

// The id of a field of the views, by its view's heading and its label.
async function fieldId(page, run, heading, label) {
    return page.evaluate((r, h, l) => {
        const section = Array.from(document.querySelectorAll(`#run-${r} .kv-view`))
            .find((s) => s.querySelector('h3').textContent === h);
        const field = Array.from(section.querySelectorAll('label'))
            .find((e) => e.querySelector('.kv-label').textContent === l);
        return field.htmlFor;
    }, run, heading, label);
}

// A field of the views (by its label) set from the keyboard.
async function typeInto(page, run, heading, label, text) {
    const id = await fieldId(page, run, heading, label);
    await page.focus(`#${id}`);
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyA');
    await page.keyboard.up('Control');
    await page.keyboard.press('Backspace');
    await page.keyboard.type(text);
    await page.keyboard.press('Tab');
    return id;
}

async function selectIn(page, run, heading, label, value) {
    const id = await fieldId(page, run, heading, label);
    await page.evaluate((i, v) => {
        const select = document.getElementById(i);
        select.value = v;
        select.dispatchEvent(new Event('change'));
    }, id, value);
}

const {allowDownloads, downloaded} = support;

// The log's lines of one run: its header, then its rows.
function logLines(logBytes, run) {
    const lines = logBytes.toString('latin1').split('\r\n').slice(0, -1);
    const headers = lines.map((line, i) => (line.startsWith('LogID,') ? i : -1)).filter((i) => i >= 0);
    return lines.slice(headers[run - 1], headers[run] === undefined ? lines.length : headers[run]);
}

describe('the analysis views', () => {
    let browser;
    let folder;
    let runs;
    let rows;
    let logBytes;
    let opened;
    before(async () => {
        folder = support.scratchFolder('kestrune-views-');
        browser = await support.launchBrowser();
        runs = makeRuns();
        rows = runs.map(parsedRows);
        const log = path.join(folder, 'drive.csv');
        support.writeLog(log, runs);
        logBytes = fs.readFileSync(log);
        const result = support.runReport([log]);
        assert.equal(result.status, 0, result.stderr);
        opened = await support.openPage(browser.browser, path.join(folder, 'drive.html'));
    });
    after(async () => {
        if (opened) {
            await opened.page.close();
        }
        if (browser) {
            await browser.close();
        }
        fs.rmSync(folder, {recursive: true, force: true});
    });

    test('the cell table holds the figures of the rows in range, as shown and as copied', async () => {
        const page = opened.page;
        const whole = [rows[0][0][0], rows[0][rows[0].length - 1][0]];
        // Engine speed by load, the mean AFR: the choices made from the names.
        let table = await tableWhen(page, 1, '(t) => true');
        assert.deepEqual(table.range, whole);
        assertRound(table.xs, rows[0].map((row) => row[1]));
        assertRound(table.ys, rows[0].map((row) => row[2]));
        let expected = expectedTable(rows[0], [0, 1, 2], table.xs, table.ys, whole, 'mean');
        assertCells(table.cells, expected, 'automatic, whole run');
        assert.equal(table.rows, rows[0].filter((row) => !row.slice(1, 4).some(Number.isNaN)).length);

        // What the page shows: each cell's mean, its row count and extremes on hover.
        const shown = await page.evaluate(() => Array.from(
            document.querySelectorAll('#run-1 .kv-cell-table tbody tr'), (tr) => Array.from(
                tr.querySelectorAll('td'), (td) => [td.textContent, td.title, td.style.backgroundColor])));
        expected.forEach((line, j) => line.forEach((cell, i) => {
            const [text, title, colour] = shown[j][i];
            if (cell === null) {
                assert.deepEqual([text, colour], ['', '']);
            } else {
                assert.equal(text, cell.value.toFixed(2));
                assert.equal(title, `${cell.count} ${cell.count === 1 ? 'row' : 'rows'}, minimum ` +
                             `${cell.min.toFixed(2)}, maximum ${cell.max.toFixed(2)}`);
                assert.notEqual(colour, '');
            }
        }));

        // Copy, through the clipboard's own call and, where the page may not
        // use it, through the copy command.
        const copyButton = await page.evaluateHandle(() => Array.from(
            document.querySelectorAll('#run-1 .kv-cells button')).find((b) => b.textContent === 'Copy'));
        await page.evaluate(() => {
            window.kvCopied = [];
            Object.defineProperty(navigator, 'clipboard', {configurable: true, value: {
                writeText: (text) => {
                    window.kvCopied.push(text);
                    return Promise.resolve();
                }}});
        });
        await copyButton.click();
        await support.waitUntil(page, 'the table copied through the clipboard',
                                () => window.kvCopied.length === 1);
        await page.evaluate(() => {
            Object.defineProperty(navigator, 'clipboard', {configurable: true, value: undefined});
            document.addEventListener('copy', () => {
                const area = document.activeElement;
                window.kvCopied.push(area.value.slice(area.selectionStart, area.selectionEnd));
            }, {once: true});
        });
        await copyButton.click();
        await support.waitUntil(page, 'the table copied by the copy command',
                                () => window.kvCopied.length === 2);
        const copied = await page.evaluate(() => window.kvCopied);
        await support.settlesTo(page, 'the message after a copy', () => document.querySelector(
            '#run-1 .kv-cells .kv-message').textContent, 'Copied the table as tab-separated text.');
        assert.equal(copied.length, 2);
        assert.equal(copied[1], copied[0]);
        assertTsv(copied[0], table.xs, table.ys, expected);

        // Typed breakpoints, from the keyboard: two speeds lie exactly halfway.
        await typeInto(page, 1, 'Cell table', 'X breakpoints', TYPED_X.join(','));
        await typeInto(page, 1, 'Cell table', 'Y breakpoints', TYPED_Y.join(', '));
        table = await tableWhen(page, 1, '(t) => t.xs.length === 5 && t.ys.length === 4');
        assert.deepEqual([table.xs, table.ys], [TYPED_X, TYPED_Y]);
        expected = expectedTable(rows[0], [0, 1, 2], TYPED_X, TYPED_Y, whole, 'mean');
        assertCells(table.cells, expected, 'typed, whole run');
        assertTsv(table.text, TYPED_X, TYPED_Y, expected);

        // Zoomed in to about a third of the run: only its rows, every figure.
        await dragZoom(page, 1, 0.3, 0.6);
        table = await tableWhen(page, 1, `(t) => t.range[0] > ${whole[0]}`);
        const width = table.range[1] - table.range[0];
        assert.ok(width > 0.2 * whole[1] && width < 0.4 * whole[1], `zoomed to ${table.range}`);
        for (const figure of ['mean', 'min', 'max', 'count']) {
            await selectIn(page, 1, 'Cell table', 'Figure', figure);
            table = await tableWhen(page, 1, `(t) => t.figure === '${figure}'`);
            expected = expectedTable(rows[0], [0, 1, 2], TYPED_X, TYPED_Y, table.range, figure);
            assertCells(table.cells, expected, `typed, zoomed, ${figure}`);
            assertTsv(table.text, TYPED_X, TYPED_Y, expected);
        }
        // Breakpoints that do not rise: said so, and the automatic ones shown.
        await typeInto(page, 1, 'Cell table', 'X breakpoints', '2000, 1000');
        table = await tableWhen(page, 1, '(t) => t.xs.length !== 5');
        assert.equal(await page.$eval('#run-1 .kv-cells .kv-message', (e) => e.textContent),
                     'X breakpoints: the breakpoints must rise; automatic ones shown.');
        await typeInto(page, 1, 'Cell table', 'X breakpoints', '');
        await support.settlesTo(page, 'the message once the breakpoints are cleared', () =>
            document.querySelector('#run-1 .kv-cells .kv-message').textContent, '');
        table = await tableWhen(page, 1, '(t) => t.xs.length !== 5');
        assertCells(table.cells, expectedTable(rows[0], [0, 1, 2], table.xs, TYPED_Y, table.range,
                                               'count'), 'automatic, zoomed');

        // The choices come back from the address alone, as from a bookmark.
        await selectIn(page, 1, 'Scatter plot', 'Colour by', 'none');
        await selectIn(page, 1, 'Scatter plot', 'Y', '3');
        // The page writes its address a moment after a change.
        const fragment = (await support.writtenAddress(page, /(^#|&)1\.v\.sy=3(&|$)/)).slice(1);
        const again = await support.openPageAt(browser.browser, path.join(folder, 'drive.html'),
                                                fragment);
        try {
            const restored = await tableWhen(again.page, 1, '(t) => true');
            assert.equal(restored.figure, 'count');
            assert.deepEqual(restored.ys, TYPED_Y);
            assert.deepEqual(restored.xs, table.xs);
            assert.deepEqual(await again.page.$$eval('#run-1 .kv-scatter select', (all) => all.map(
                (select) => select.value)), ['0', '3', 'none']);
            assertClean(again.seen);
        } finally {
            await again.page.close();
        }
        assertClean(opened.seen);
    });

    test('the scatter plot draws each row in range; hover names it, a click moves the cursor', async () => {
        // The page afresh: the whole run, every row with an engine speed and a load.
        await opened.page.close();
        opened = await support.openPage(browser.browser, path.join(folder, 'drive.html'));
        const page = opened.page;
        await support.waitUntil(page, 'run 1\'s scatter points',
                                () => window.kestruneViews.scatterPoints(1) > 0);
        const drawable = (range) => rows[0].filter((row) => row[0] >= range[0] && row[0] <= range[1] &&
            !Number.isNaN(row[1]) && !Number.isNaN(row[2]));
        assert.equal(await page.evaluate(() => window.kestruneViews.scatterPoints(1)),
                     drawable([0, Infinity]).length);

        // Each row's pixel holds a point's colour.
        const picked = [10, 111, 222, 333];
        const pixels = await page.evaluate((points) => {
            const u = window.kestruneViews.scatterPlot(1);
            u.root.scrollIntoView({block: 'center'});
            return points.map(([x, y]) => {
                const left = Math.round(u.valToPos(x, 'x', true));
                const top = Math.round(u.valToPos(y, 'y', true));
                return Array.from(u.ctx.getImageData(left, top, 1, 1).data);
            });
        }, picked.map((i) => [rows[0][i][1], rows[0][i][2]]));
        pixels.forEach((rgba, n) => {
            assert.equal(rgba[3], 255, `row ${picked[n]} drawn`);
            assert.ok(Math.max(...rgba.slice(0, 3)) - Math.min(...rgba.slice(0, 3)) > 60,
                      `row ${picked[n]} coloured: ${rgba}`);
        });

        for (const i of picked.slice(1, 3)) {
            const row = rows[0][i];
            const at = await page.evaluate((x, y) => {
                const u = window.kestruneViews.scatterPlot(1);
                const box = u.over.getBoundingClientRect();
                return {x: box.left + u.valToPos(x, 'x'), y: box.top + u.valToPos(y, 'y')};
            }, row[1], row[2]);
            await page.mouse.move(at.x, at.y);
            await support.settlesTo(page, `the readout over row ${i}`, readoutOf,
                                    readoutText(NAMES.slice(0, 3), row), 1);
            await page.mouse.click(at.x, at.y);
            await support.settlesTo(page, `the cursor after a click on row ${i}`, cursorOf,
                                    `ET ${row[0].toFixed(2)} s`, 1);
        }

        // From the keyboard: the third row with both columns, then Enter.
        await page.evaluate(() => window.kestruneViews.scatterPlot(1).over.focus());
        for (const key of ['Home', 'ArrowRight', 'ArrowRight']) {
            await page.keyboard.press(key);
        }
        const third = drawable([0, Infinity])[2];
        await support.settlesTo(page, 'the readout after Home and two right arrows', readoutOf,
                                readoutText(NAMES.slice(0, 3), third), 1);
        await page.keyboard.press('Enter');
        await support.settlesTo(page, 'the cursor after Enter', cursorOf,
                                `ET ${third[0].toFixed(2)} s`, 1);

        // Zoomed: the rows in range only.
        await dragZoom(page, 1, 0.5, 0.7);
        const table = await tableWhen(page, 1, '(t) => t.range[0] > 0');
        // The scatter follows the table a frame later.
        const count = drawable(table.range).length;
        assert.ok(count > 50 && count < 100, `${count} rows`);
        await support.settlesTo(page, 'the scatter points in the zoom',
                                () => window.kestruneViews.scatterPoints(1), count);
        assertClean(opened.seen);
    });

    test('the CSV export saves the log\'s own lines of the rows in range', async () => {
        const page = opened.page;
        const saved = path.join(folder, 'saved');
        fs.mkdirSync(saved);
        await allowDownloads(page, saved);
        const table = await tableWhen(page, 1, '(t) => true');
        await page.click('#run-1 .kv-export button');
        let files = await downloaded(saved, /\.csv/);
        assert.equal(files.length, 1);
        assert.match(files[0], /^drive_run1_ET[0-9.]+-[0-9.]+\.csv$/);
        const lines = logLines(logBytes, 1);
        const inRange = lines.filter((line, i) => i === 0 ||
            (Number(line.split(', ')[1]) >= table.range[0] && Number(line.split(', ')[1]) <= table.range[1]));
        assert.ok(inRange.length > 50 && inRange.length < 120, `${inRange.length} lines`);
        assert.deepEqual(fs.readFileSync(path.join(saved, files[0])),
                         Buffer.from(inRange.map((line) => line + '\r\n').join(''), 'latin1'));

        // The whole of run 2: bytes beyond ASCII in its header stay as they were.
        fs.rmSync(path.join(saved, files[0]));
        await page.click('#run-2 .kv-export button');
        files = await downloaded(saved, /\.csv/);
        assert.deepEqual(fs.readFileSync(path.join(saved, files[0])),
                         Buffer.from(logLines(logBytes, 2).map((line) => line + '\r\n').join(''),
                                     'latin1'));
        assertClean(opened.seen);
    });

    test('a map axis pasted, cells of too few rows, a cell\'s extremes on hover, the histogram',
         async () => {
        await opened.page.close();
        opened = await support.openPage(browser.browser, path.join(folder, 'drive.html'));
        const page = opened.page;
        await tableWhen(page, 1, '(t) => true');
        // An ECU map's row (tabs) and column (line ends), as a spreadsheet copies them.
        for (const [label, text] of [['X breakpoints', `${TYPED_X.join('\t')}\r\n`],
            ['Y breakpoints', `${TYPED_Y.join('\r\n')}\r\n`]]) {
            const id = await fieldId(page, 1, 'Cell table', label);
            await page.evaluate((i, t) => {
                const input = document.getElementById(i);
                input.focus();
                input.select();
                const data = new DataTransfer();
                data.setData('text/plain', t);
                input.dispatchEvent(new ClipboardEvent('paste', {clipboardData: data, bubbles: true,
                    cancelable: true}));
            }, id, text);
        }
        let table = await tableWhen(page, 1, '(t) => t.xs.length === 5 && t.ys.length === 4');
        assert.deepEqual([table.xs, table.ys], [TYPED_X, TYPED_Y]);
        const whole = table.range;
        const all = expectedTable(rows[0], [0, 1, 2], TYPED_X, TYPED_Y, whole, 'mean');

        // At least 12 rows a cell: the others show as too few, and copy as empty.
        await typeInto(page, 1, 'Cell table', 'Least rows', '12');
        table = await tableWhen(page, 1, '(t) => t.cells.some((l) => l.some((c) => c && c.few))');
        const few = all.map((line) => line.map((cell) => (cell && cell.count < 12 ? cell : null)));
        assert.ok(few.flat().some((c) => c) && all.flat().some((c) => c && c.count >= 12));
        const kept = all.map((line) => line.map((cell) => (cell && cell.count >= 12 ? cell : null)));
        assertTsv(table.text, TYPED_X, TYPED_Y, kept);
        const shown = await page.evaluate(() => Array.from(
            document.querySelectorAll('#run-1 .kv-cell-table tbody tr'), (tr) => Array.from(
                tr.querySelectorAll('td'), (td) => td.textContent)));
        few.forEach((line, j) => line.forEach((cell, i) => {
            if (cell) {
                assert.equal(table.cells[j][i].value, null);
                assert.equal(shown[j][i], 'few');
            } else if (kept[j][i]) {
                assert.equal(shown[j][i], kept[j][i].value.toFixed(2));
            }
        }));

        // A kept cell under the mouse: its figure, row count and extremes beside it.
        const [j, i] = [1, 2];
        const cell = kept[j][i];
        assert.ok(cell, 'the cell holds enough rows');
        await page.hover(`#run-1 .kv-cell-table tbody tr:nth-child(${j + 1}) td:nth-of-type(${i + 1})`);
        assert.equal(await page.$eval('#run-1 .kv-cell-readout', (e) => e.textContent),
                     `Load ${TYPED_Y[j]} \u00d7 EngineSpeed ${TYPED_X[i]}: Mean ` +
                     `${cell.value.toFixed(2)} \u00b7 ${cell.count} rows, minimum ` +
                     `${cell.min.toFixed(2)}, maximum ${cell.max.toFixed(2)}`);

        // The histogram of Load on the map's own breakpoints: rows, then seconds, per bin.
        await typeInto(page, 1, 'Histogram', 'Bins', TYPED_Y.join(', '));
        const loads = rows[0].map((row, k) => [row[2], k < rows[0].length - 1 ?
            rows[0][k + 1][0] - row[0] : 0]).filter(([load]) => !Number.isNaN(load));
        for (const measure of ['rows', 'time']) {
            await selectIn(page, 1, 'Histogram', 'Per bin', measure);
            const histogram = await page.waitForFunction((m) => {
                const h = window.kestruneViews.histogram(1);
                return h && h.measure === m && h.bins.length === 4 ? h : null;
            }, {}, measure).then((handle) => handle.jsonValue());
            const expected = TYPED_Y.map(() => 0);
            for (const [load, seconds] of loads) {
                expected[nearest(TYPED_Y, load)] += measure === 'rows' ? 1 : seconds;
            }
            histogram.figures.forEach((v, k) => assert.ok(Math.abs(v - expected[k]) < 1e-6,
                `${measure} in bin ${TYPED_Y[k]}: ${v}, not ${expected[k]}`));
        }
        assertClean(opened.seen);
    });

    test('hostile column names show as text in the views and stay out of file names', async () => {
        const page = opened.page;
        await support.waitUntil(page, 'run 2\'s cell table and its 60 scatter points', () =>
            window.kestruneViews.cellTable(2) !== null &&
            window.kestruneViews.scatterPoints(2) === 60);
        const shown = await page.evaluate(() => {
            const views = document.querySelector('#run-2 .kv-views');
            return {
                options: Array.from(views.querySelectorAll('select.kv-column'), (select) => Array.from(
                    select.options, (option) => option.textContent).filter((t) => t !== '(one colour)')),
                corner: views.querySelector('.kv-corner').textContent,
                note: views.querySelector('.kv-cells .kv-note').textContent,
                scale: views.querySelector('.kv-scale-name').textContent,
                images: document.querySelectorAll('img').length,
                hacked: window.kvHacked === undefined ? 'no' : 'yes',
            };
        });
        shown.options.forEach((names) => assert.deepEqual(names, HOSTILE));
        assert.equal(shown.corner, `${HOSTILE[1]} \u2193  ${HOSTILE[0]} \u2192`);
        assert.ok(shown.note.startsWith(`Mean of ${HOSTILE[2]} per ${HOSTILE[0]} \u00d7 ${HOSTILE[1]}`));
        assert.equal(shown.scale, `Colour: ${HOSTILE[2]}`);
        assert.deepEqual([shown.images, shown.hacked], [0, 'no']);

        // A row of run 2 named in the readout.
        const at = await page.evaluate(() => {
            const u = window.kestruneViews.scatterPlot(2);
            u.root.scrollIntoView({block: 'center'});
            const box = u.over.getBoundingClientRect();
            return {x: box.left + u.valToPos(7, 'x'), y: box.top + u.valToPos(17, 'y')};
        });
        await page.mouse.move(at.x, at.y);
        await support.settlesTo(page, 'the readout over run 2\'s row 8', readoutOf,
                                readoutText(HOSTILE, [0.7, 7, 17, 27]), 2);

        const saved = path.join(folder, 'pictures');
        fs.mkdirSync(saved);
        await allowDownloads(page, saved);
        await page.click('#run-2 .kv-scatter button');
        const [png] = await downloaded(saved, /\.png/);
        assert.match(png, /^drive_run2_[A-Za-z0-9._-]+\.png$/);
        assert.deepEqual(fs.readFileSync(path.join(saved, png)).subarray(1, 4), Buffer.from('PNG'));
        assert.equal(await page.evaluate(() => window.kvHacked), undefined);
        assertClean(opened.seen);
    });
});
