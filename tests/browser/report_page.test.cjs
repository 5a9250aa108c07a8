// The report page in a real browser: headless Chromium, nothing fetched.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {after, before, describe, test} = require('node:test');

const support = require('./browser_support.cjs');

const HOSTILE = ['<img src=x onerror=alert(1)>', '</script><script>alert(1)</script>', '',
    'caf\xe9 & "T\xf6ne"'];
const HOSTILE_TITLES = [HOSTILE[0], HOSTILE[1], 'column 5', HOSTILE[3]];

// Run 1: two columns, 20 rows; run 2: the hostile names, 50 rows 0.1 s apart,
// column c holding 100 c + row.
function twoRunLog(file) {
    const first = [];
    for (let i = 0; i < 20; i++) {
        first.push([i * 0.05, 80 + i, 800 + 10 * i]);
    }
    const second = [];
    for (let i = 0; i < 50; i++) {
        second.push([i * 0.1, ...HOSTILE.map((name, c) => 100 * c + i)]);
    }
    support.writeLog(file, [{names: ['Coolant', 'EngineSpeed'], rows: first},
        {names: HOSTILE, rows: second}]);
}

// Where a value of ET is on a pane's chart, in the viewport's coordinates,
// with the chart scrolled into view.
async function pointAt(page, run, chart, et) {
    return page.evaluate((r, c, value) => {
        const u = window.kestruneReport.runs[r].panes[c].chart;
        u.root.scrollIntoView({block: 'center'});
        const box = u.over.getBoundingClientRect();
        return {x: box.left + u.valToPos(value, 'x'), y: box.top + box.height / 2};
    }, run, chart, et);
}

// Each pane's x range, per run.
async function ranges(page) {
    return page.evaluate(() => window.kestruneReport.runs.map(
        (run) => run.panes.map(({chart: u}) => [u.scales.x.min, u.scales.x.max])));
}

// Until every pane of run (from 0) shows ET min to max.
async function waitForRange(page, run, min, max) {
    await support.waitUntil(page, `run ${run + 1}'s panes to show ET ${min} to ${max}`,
                            (r, lo, hi) => window.kestruneReport.runs[r].panes.every(
                                ({chart: u}) => Math.abs(u.scales.x.min - lo) < 0.06 &&
                                                Math.abs(u.scales.x.max - hi) < 0.06),
                            [run, min, max], (r) => window.kestruneReport.runs[r].panes.map(
                                ({chart: u}) => [u.scales.x.min, u.scales.x.max]));
}

// Until the ET bar of run (from 1) shows text.
async function waitForCursor(page, run, text) {
    await support.waitUntil(page, `run ${run}'s cursor at "${text}"`,
                            (r, t) => document.querySelector(`#kestrune-charts-${r} .cursor-et`)
                                .textContent === t,
                            [run, text], (r) => document.querySelector(
                                `#kestrune-charts-${r} .cursor-et`).textContent);
}

// Run r's zoom (from 0), to the thousandth.
function zoomOf(r) {
    const run = window.kestruneReport.runs[r];
    return [run.min, run.max].map((v) => Math.round(v * 1000) / 1000);
}

// What each pane of a run's legend shows: its channels' names and values.
async function legends(page, run) {
    return page.evaluate((r) => Array.from(
        document.querySelectorAll(`#kestrune-charts-${r} .pane`), (pane) => Array.from(
            pane.querySelectorAll('.channel'), (line) => [line.querySelector('.name').textContent,
                line.querySelector('.value').textContent])), run);
}

const assertClean = support.assertClean;

describe('report page', () => {
    let browser;
    let folder;
    before(async () => {
        folder = support.scratchFolder('kestrune-report-page-');
        browser = await support.launchBrowser();
    });
    after(async () => {
        if (browser) {
            await browser.close();
        }
        fs.rmSync(folder, {recursive: true, force: true});
    });

    describe('a two-run log with hostile column names', () => {
        let opened;
        before(async () => {
            const log = path.join(folder, 'two-runs.csv');
            twoRunLog(log);
            const result = support.runReport([log]);
            assert.equal(result.status, 0, result.stderr);
            opened = await support.openPage(browser.browser, path.join(folder, 'two-runs.html'));
        });
        after(async () => {
            await opened.page.close();
        });

        test('loads with no request, no console error and no dialog', () => {
            assertClean(opened.seen);
        });

        test('has one pane per column per run, titled by the names as text', async () => {
            const titles = await opened.page.evaluate(() => [1, 2].map((run) => Array.from(
                document.querySelectorAll(`#kestrune-charts-${run} .pane .name`),
                (title) => title.textContent)));
            assert.deepEqual(titles, [['Coolant', 'EngineSpeed'], HOSTILE_TITLES]);
            // The chooser and the overlay lists name the columns as text too.
            const choices = await opened.page.evaluate(() => ({
                add: Array.from(document.querySelectorAll('#kestrune-charts-1 .pane select.add')[0]
                    .options, (o) => o.textContent),
                overlay: Array.from(document.querySelectorAll(
                    '#kestrune-charts-1 .pane select.overlay-choice')[0].options,
                                    (o) => o.textContent),
            }));
            assert.deepEqual(choices.add, ['+ channel', 'EngineSpeed']);
            assert.deepEqual(choices.overlay,
                             ['no overlay', ...HOSTILE_TITLES.map((t) => `Run 2: ${t}`)]);
            const page = await opened.page.evaluate(() => ({
                images: document.querySelectorAll('img').length,
                scripts: document.scripts.length,
                header: document.querySelector('#run-2 code.header').textContent,
                cells: Array.from(document.querySelectorAll('#run-2 tbody tr td:first-child'),
                                  (cell) => cell.textContent),
                legend: Array.from(document.querySelectorAll('#kestrune-charts-2 .channel .name'),
                                   (label) => label.textContent),
            }));
            assert.equal(page.images, 0);
            // The run list, the chart library and the page's own: the rows'
            // pieces go once read.
            assert.equal(page.scripts, 3);
            assert.equal(page.header, `LogID,ET,${HOSTILE.join(',')},`);
            assert.deepEqual(page.cells, HOSTILE_TITLES);
            assert.deepEqual(page.legend, HOSTILE_TITLES);
        });

        test('the cursor at an ET shows the value logged there in every legend', async () => {
            for (const row of [1, 17, 48]) {
                const at = await pointAt(opened.page, 1, 0, row * 0.1);
                await opened.page.mouse.move(at.x, at.y);
                await waitForCursor(opened.page, 2, `ET ${(row * 0.1).toFixed(2)} s`);
                assert.deepEqual(await legends(opened.page, 2), HOSTILE_TITLES.map(
                    (name, c) => [[name, (100 * c + row).toFixed(2)]]));
            }
        });

        test('a drag zooms every chart of its run; a double-click shows it all', async () => {
            const before = await ranges(opened.page);
            const from = await pointAt(opened.page, 1, 1, 1.0);
            const to = await pointAt(opened.page, 1, 1, 3.0);
            await opened.page.mouse.move(from.x, from.y);
            await opened.page.mouse.down();
            await opened.page.mouse.move(to.x, to.y, {steps: 8});
            await opened.page.mouse.up();
            await waitForRange(opened.page, 1, 1.0, 3.0);
            const zoomed = await ranges(opened.page);
            assert.deepEqual(zoomed[0], before[0], 'the other run stays as it was');

            const middle = await pointAt(opened.page, 1, 2, 2.0);
            await opened.page.mouse.click(middle.x, middle.y, {count: 2});
            await waitForRange(opened.page, 1, 0, 4.9);
            assertClean(opened.seen);
        });
    });

    test('the views get each run\'s rows, its lines as logged, its zoom and state', async () => {
        // Every call of kestruneViews.attach is kept, and passed on to the
        // views the page holds.
        const watch = (page) => page.evaluateOnNewDocument(() => {
            let views = null;
            window.attached = [];
            Object.defineProperty(window, 'kestruneViews', {
                get() {
                    return new Proxy(views || {}, {get(target, key) {
                        if (key !== 'attach') {
                            return target[key];
                        }
                        return (run, container, api) => {
                            window.attached.push({run, container, api, ranges: [],
                                empty: container.className === 'views' &&
                                       container.childNodes.length === 0});
                            api.onRange((min, max) => window.attached[run.number - 1].ranges
                                .push([min, max]));
                            return target.attach && target.attach(run, container, api);
                        };
                    }});
                },
                set(value) {
                    views = value;
                },
            });
        });
        const opened = await support.openPage(browser.browser, path.join(folder, 'two-runs.html'),
                                              undefined, '', watch);
        try {
            const {page} = opened;
            const seen = await page.evaluate(() => window.attached.map(({run, container, api,
                empty}) => ({
                number: run.number, names: run.names, rows: run.rows, header: run.header,
                lineEnd: run.lineEnd, row3: run.rowText(3), et3: run.et[3],
                last: run.columns.map((c) => c[run.rows - 1]), container: container.id,
                empty,
                below: !!(container.compareDocumentPosition(document.querySelector(
                    `#kestrune-charts-${run.number} .pane`)) & Node.DOCUMENT_POSITION_PRECEDING),
                range: api.range(), colours: api.colours.length})));
            assert.deepEqual(seen, [
                {number: 1, names: ['Coolant', 'EngineSpeed'], rows: 20,
                    header: 'LogID,ET,Coolant,EngineSpeed,', lineEnd: '\r\n',
                    row3: '4, 0.15, 83.00, 830.00, ', et3: 0.15, last: [99, 990],
                    container: 'kestrune-views-1', empty: true, below: true, range: [0, 0.95],
                    colours: 10},
                {number: 2, names: HOSTILE, rows: 50, header: `LogID,ET,${HOSTILE.join(',')},`,
                    lineEnd: '\r\n', row3: '4, 0.30, 3.00, 103.00, 203.00, 303.00, ', et3: 0.3,
                    last: [49, 149, 249, 349], container: 'kestrune-views-2', empty: true,
                    below: true, range: [0, 4.9], colours: 10}]);

            await page.focus('#kestrune-charts-1 .panes');
            await page.keyboard.press('+');
            await page.keyboard.press('Escape');
            await page.evaluate(() => {
                window.attached[0].api.setCursor(0.5);
                window.attached[0].api.setState('x', 'RPM <b>');
            });
            await support.settlesTo(page, 'the ranges the views were told', () => window.attached[0]
                .ranges.map((range) => range.map((v) => Math.round(v * 1e6) / 1e6)),
            [[0.2375, 0.7125], [0, 0.95]]);
            assert.equal(await page.evaluate(() => document.querySelector(
                '#kestrune-charts-1 .cursor-et').textContent), 'ET 0.50 s');
            await support.writtenAddress(page, /(^#|&)1\.v\.x=RPM%20%3Cb%3E(&|$)/);
            await page.reload({waitUntil: 'load'});
            await page.waitForSelector('html[data-drawn="all"]');
            assert.deepEqual(await page.evaluate(() => [window.attached[0].api.getState('x'),
                window.attached[1].api.getState('x'), window.attached[0].api.getState('y')]),
            ['RPM <b>', null, null]);
            assertClean(opened.seen);
        } finally {
            await opened.page.close();
        }
    });

    test('a pane of two channels has an axis each; its legend shows both at an ET', async () => {
        const opened = await support.openPage(browser.browser, path.join(folder, 'two-runs.html'));
        try {
            const {page} = opened;
            await page.select('#kestrune-charts-1 .pane select.add', '1');
            await support.waitUntil(page, 'run 1\'s first pane to hold two channels', () =>
                window.kestruneReport.runs[0].panes.length === 2 &&
                window.kestruneReport.runs[0].panes[0].chart.series.length === 3);
            const pane = await page.evaluate(() => {
                const u = window.kestruneReport.runs[0].panes[0].chart;
                return {sides: u.axes.filter((a) => a.show && a.scale !== 'x').map((a) => a.side),
                    y0: [u.scales.y0.min, u.scales.y0.max], y1: [u.scales.y1.min, u.scales.y1.max]};
            });
            assert.deepEqual(pane.sides, [3, 1], 'a value axis left and one right');
            assert.ok(pane.y0[0] <= 80 && pane.y0[1] >= 99 && pane.y0[1] < 200, `${pane.y0}`);
            assert.ok(pane.y1[0] <= 800 && pane.y1[1] >= 990 && pane.y1[0] > 100, `${pane.y1}`);
            // Row 7 (ET 0.35) under the mouse, then row 12 (ET 0.60) from the views' call.
            const at = await pointAt(page, 0, 1, 0.35);
            await page.mouse.move(at.x, at.y);
            await waitForCursor(page, 1, 'ET 0.35 s');
            assert.deepEqual(await legends(page, 1), [[['Coolant', '87.00'],
                ['EngineSpeed', '870.00']], [['EngineSpeed', '870.00']]]);
            await page.evaluate(() => window.kestruneReport.runs[0].api.setCursor(0.61));
            assert.deepEqual(await legends(page, 1), [[['Coolant', '92.00'],
                ['EngineSpeed', '920.00']], [['EngineSpeed', '920.00']]]);
            await support.writtenAddress(page, /(^#|&)1\.panes=0\+1,1(&|$)/);

            // The first pane as a PNG, named for the log: its legend beside its chart,
            // the run's time axis below, though the pane is not the last.
            const downloads = path.join(folder, 'downloads');
            fs.mkdirSync(downloads, {recursive: true});
            await support.allowDownloads(page, downloads);
            await page.click('#kestrune-charts-1 .pane .png');
            await support.downloaded(downloads, /^two-runs_run1_pane1\.png$/);
            const png = fs.readFileSync(path.join(downloads, 'two-runs_run1_pane1.png'));
            const size = await page.evaluate(() => {
                const run = window.kestruneReport.runs[0];
                const u = run.panes[0].chart, axis = run.timeAxis.chart;
                return [250 + u.width, u.height + axis.height];
            });
            assert.equal(png.toString('latin1', 1, 4), 'PNG');
            assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], size);
            assertClean(opened.seen);
        } finally {
            await opened.page.close();
        }
    });

    test('the overlay of another run is drawn from that run\'s own rows', async () => {
        const opened = await support.openPage(browser.browser, path.join(folder, 'two-runs.html'));
        try {
            const {page} = opened;
            await page.select('#kestrune-charts-1 .pane select.overlay-choice', '2:0');
            await page.waitForSelector('#kestrune-charts-1 .pane input.offset');
            await page.evaluate(() => {
                const input = document.querySelector('#kestrune-charts-1 .pane input.offset');
                input.value = '0.5';
                input.dispatchEvent(new Event('change'));
            });
            await support.waitUntil(page, 'an overlay 0.5 s late in run 1\'s first pane', () =>
                window.kestruneReport.runs[0].configs[0].overlay &&
                window.kestruneReport.runs[0].configs[0].overlay.offset === 0.5);
            const drawn = await page.evaluate(() => {
                const u = window.kestruneReport.runs[0].panes[0].chart;
                const last = u.data.length - 1;
                const points = [];
                u.data[0].forEach((x, i) => {
                    if (u.data[last][i] !== undefined) {
                        points.push([Math.round(x * 100) / 100, u.data[last][i]]);
                    }
                });
                return {points, dash: u.series[last].dash, name: document.querySelector(
                    '#kestrune-charts-1 .channel.overlay .name').textContent};
            });
            // Run 2's column 0 holds the row number; its ET 0 is run 1's ET 0.5.
            assert.deepEqual(drawn.points, [0, 1, 2, 3, 4, 5].map((j) => [0.5 + j / 10, j]));
            assert.deepEqual(drawn.dash, [5, 3]);
            assert.equal(drawn.name, `Run 2: ${HOSTILE[0]}`);
            await page.evaluate(() => window.kestruneReport.runs[0].api.setCursor(0.8));
            assert.equal(await page.evaluate(() => document.querySelector(
                '#kestrune-charts-1 .channel.overlay .value').textContent), '3.00');
            assertClean(opened.seen);
        } finally {
            await opened.page.close();
        }
    });

    test('keys and the wheel zoom and pan; a reload brings panes and zoom back', async () => {
        const opened = await support.openPage(browser.browser, path.join(folder, 'two-runs.html'));
        try {
            const {page} = opened;
            const range = () => page.evaluate(zoomOf, 1);
            await page.focus('#kestrune-charts-2 .panes');
            const steps = [['+', [1.225, 3.675]], ['ArrowRight', [1.47, 3.92]], ['Home', [0, 2.45]],
                ['End', [2.45, 4.9]], ['ArrowLeft', [2.205, 4.655]], ['-', [0, 4.9]],
                ['+', [1.225, 3.675]], ['ArrowLeft', [0.98, 3.43]]];
            for (const [key, expected] of steps) {
                await page.keyboard.press(key);
                await support.settlesTo(page, `run 2's zoom after ${key}`, zoomOf, expected, 1);
            }
            await page.select('#kestrune-charts-2 .pane select.add', '3');
            await support.writtenAddress(
                page, /(?=.*(^#|&)2\.zoom=0\.98)(?=.*(^#|&)2\.panes=0\+3,1,2,3(&|$))/);
            await page.reload({waitUntil: 'load'});
            await page.waitForSelector('html[data-drawn="all"]');
            assert.deepEqual(await range(), [0.98, 3.43]);
            assert.deepEqual(await page.evaluate(() => window.kestruneReport.runs[1].panes.map(
                (pane) => pane.config.columns)), [[0, 3], [1], [2], [3]]);
            await waitForRange(page, 1, 0.98, 3.43);

            // The wheel zooms around the cursor; a Shift-drag pans.
            await page.focus('#kestrune-charts-2 .panes');
            await page.keyboard.press('Escape');
            await support.settlesTo(page, 'run 2\'s zoom after Escape', zoomOf, [0, 4.9], 1);
            const at = await pointAt(page, 1, 1, 1.0);
            await page.mouse.move(at.x, at.y);
            await page.mouse.wheel({deltaY: -100});
            await page.mouse.wheel({deltaY: -100});
            // Twice 0.8 of the range, ET 1.0 staying where it was.
            await support.waitUntil(page, 'run 2 zoomed twice by the wheel around ET 1.0', (r) => {
                const run = window.kestruneReport.runs[r];
                return Math.abs(run.min - 0.36) < 0.03 && Math.abs(run.max - 3.496) < 0.03;
            }, [1], zoomOf);
            const wheeled = await range();
            const to = await pointAt(page, 1, 1, 2.0);
            const from = await pointAt(page, 1, 1, 1.0);
            await page.keyboard.down('Shift');
            await page.mouse.move(to.x, to.y);
            await page.mouse.down();
            await page.mouse.move(from.x, from.y, {steps: 5});
            await page.mouse.up();
            await page.keyboard.up('Shift');
            // One second later, as wide as before.
            await support.waitUntil(page, `run 2's zoom ${wheeled} panned by 1 s`,
                                    (r, [lo, hi]) => {
                                        const run = window.kestruneReport.runs[r];
                                        return Math.abs(run.min - lo - 1) < 0.03 &&
                                               Math.abs(run.max - run.min - (hi - lo)) < 0.002;
                                    }, [1, wheeled], zoomOf);
            assertClean(opened.seen);
        } finally {
            await opened.page.close();
        }
    });

    test('rows are given back byte for byte; short, gap-only and long runs read well',
         async () => {
        const tricky = ['1, 0.00, 1000000.00, -9000000.00, ', '2, 0.01, -0.00, 5.00, ',
            '3, 0.02, 1e5, inf, ', '5, 0.03, nan, -nan, ', '6, 0.04,\t2.50, 3.25, ',
            '7, 0.05, 123456789012.34, -0.05, ', '9, 0.06, 12345678901234.56, 0.00, ',
            '10, 1234.50, 1.00, 2.00, ', '11, 1234.60, 11111111111111111111.00, 1.00, '];
        const log = path.join(folder, 'edges.csv');
        fs.writeFileSync(log, Buffer.from(
            'LogID,ET,A,B,\r\n' + tricky.map((line) => line + '\r\n').join('') +
            'LogID,ET,C,\n1, 5.00, 3.00, \n' +
            'LogID,ET,D,E,\r\n1, 0.00, 1.00, nan, \r\n2, 1000.00, 2.00, nan, \r\n' +
            '3, 3000.00, 3.00, nan, \r\n' +
            'LogID,ET,L1,L2,L3,L4,L5,L6,L7,\r\n1, 0.00, 1.00, 2.00, 3.00, 4.00, 5.00, 6.00, 7.00, ' +
            '\r\n2, 1.00, 1.00, 2.00, 3.00, 4.00, 5.00, 6.00, 7.00, \r\n', 'latin1'));
        assert.equal(support.runReport([log]).status, 0);
        const opened = await support.openPage(browser.browser, path.join(folder, 'edges.html'),
                                              {width: 1366, height: 768});
        try {
            const {page} = opened;
            const run1 = await page.evaluate(() => {
                const view = window.kestruneReport.runs[0].view;
                return {texts: Array.from({length: view.rows}, (x, i) => view.rowText(i)),
                    et: Array.from(view.et), columns: view.columns.map((c) => Array.from(c,
                        (v) => (Object.is(v, -0) ? '-0' : String(v)))),
                    header: view.header, lineEnd: view.lineEnd};
            });
            assert.deepEqual(run1.texts, tricky);
            assert.equal(run1.header, 'LogID,ET,A,B,');
            assert.equal(run1.lineEnd, '\r\n');
            const fields = tricky.map((line) => line.split(',').map((f) => Number(f.trim())));
            assert.deepEqual(run1.et, fields.map((f) => f[1]));
            assert.deepEqual(run1.columns, [2, 3].map((at) => fields.map((f) => {
                const v = f[at];
                return !isFinite(v) ? 'NaN' : Object.is(v, -0) ? '-0' : String(v);
            })));
            // The legend shows each value as logged.
            const shown = [];
            for (const et of [0.01, 0.02, 0.03, 0.05]) {
                await page.evaluate((value) => window.kestruneReport.runs[0].api.setCursor(value),
                                    et);
                shown.push((await legends(page, 1)).map((pane) => pane[0][1]));
            }
            assert.deepEqual(shown, [['-0.00', '5.00'], ['1e5', 'inf'], ['nan', '-nan'],
                ['123456789012.34', '-0.05']]);

            const axes = await page.evaluate(() => {
                const u = window.kestruneReport.runs[0].panes[1].chart;
                const context = document.createElement('canvas').getContext('2d');
                context.font = '11px system-ui, sans-serif';
                const axis = u.axes[1];
                return {size: axis._size, labels: axis._values,
                    widest: Math.max(...axis._values.map((l) => context.measureText(l).width))};
            });
            assert.ok(axes.labels.some((l) => /^-\d,\d{3},\d{3}/.test(l)), axes.labels.join(' '));
            assert.ok(axes.size >= axes.widest + 8, `${axes.size} for ${axes.widest}`);

            const others = await page.evaluate(() => {
                const runs = window.kestruneReport.runs;
                const x = (run) => [run.panes[0].chart.scales.x.min, run.panes[0].chart.scales.x.max];
                const long = runs[2].timeAxis.chart;
                const last = Array.from(document.querySelectorAll('#kestrune-charts-3 .pane')).pop();
                return {one: x(runs[1]), lineEnd: runs[1].view.lineEnd,
                    gap: last.querySelector('.value').textContent,
                    gapNote: last.querySelector('.no-values').textContent,
                    labels: long.axes[0]._values};
            });
            // Steps, not ramps: D holds 1.00 from ET 0 until 2.00 at ET 1000.
            const step = await page.evaluate(() => {
                const u = window.kestruneReport.runs[2].panes[0].chart;
                const ratio = devicePixelRatio;
                const x = Math.round((u.bbox.left / ratio + u.valToPos(500, 'x')) * ratio);
                const inked = (value) => {
                    const y = Math.round((u.bbox.top / ratio + u.valToPos(value, 'y0')) * ratio);
                    // The line's own colour (#1f77b4), not a grid line's.
                    const pixels = u.ctx.getImageData(x, y - 2, 1, 5).data;
                    for (let i = 0; i < pixels.length; i += 4) {
                        if (pixels[i + 3] > 128 && Math.abs(pixels[i] - 31) < 50 &&
                            Math.abs(pixels[i + 1] - 119) < 50 && Math.abs(pixels[i + 2] - 180) < 50) {
                            return true;
                        }
                    }
                    return false;
                };
                return {held: inked(1), ramp: inked(1.5)};
            });
            assert.deepEqual(step, {held: true, ramp: false});
            assert.deepEqual(others.one, [4, 6]);
            assert.equal(others.lineEnd, '\n');
            assert.equal(others.gap, 'no values');
            assert.equal(others.gapNote, 'no values');
            assert.ok(others.labels.length >= 2 && others.labels.every((l) => /^\d+:\d\d$/.test(l)),
                      others.labels.join(' '));

            // Six lanes of a run in a 1366 x 768 window, the run's heading at its top.
            const lanes = await page.evaluate(() => {
                document.getElementById('run-4').scrollIntoView({block: 'start'});
                const panes = document.querySelectorAll('#kestrune-charts-4 .pane');
                return {sixth: panes[5].getBoundingClientRect().bottom, height: innerHeight,
                    heading: document.querySelector('#run-4 h2').getBoundingClientRect().top};
            });
            assert.ok(lanes.heading > -1 && lanes.sixth <= lanes.height, JSON.stringify(lanes));

            // Printed, every pane fits an A4 page's width and keeps its title.
            await page.emulateMediaType('print');
            const printed = await page.evaluate(() => {
                dispatchEvent(new Event('beforeprint'));
                return Array.from(document.querySelectorAll('.pane'), (pane) => {
                    const right = pane.querySelector('.uplot').getBoundingClientRect().right;
                    const width = right - pane.getBoundingClientRect().left;
                    return [width <= 720 || width, getComputedStyle(pane).breakInside];
                });
            });
            assert.deepEqual(new Set(printed.map(String)), new Set(['true,avoid']));
            await page.evaluate(() => dispatchEvent(new Event('afterprint')));
            await page.emulateMediaType('screen');

            await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'dark'}]);
            assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor),
                         'rgb(22, 24, 28)');
            assertClean(opened.seen);
        } finally {
            await opened.page.close();
        }
    });

    test('a long log draws each pixel\'s extremes, and every row when zoomed in', async () => {
        const rows = [];
        for (let i = 0; i < 300000; i++) {
            rows.push([i * 0.01, i === 150000 ? 999 : i % 7, i === 200000 ? 'nan' : 5]);
        }
        const log = path.join(folder, 'long.csv');
        support.writeLog(log, [{names: ['Spiky', 'Gappy'], rows}]);
        assert.equal(support.runReport([log]).status, 0);
        const opened = await support.openPage(browser.browser, path.join(folder, 'long.html'));
        try {
            const drawn = await opened.page.evaluate(() => window.kestruneReport.runs[0].panes.map(
                ({chart: u}) => ({points: u.data[0].length, max: Math.max(...u.data[1].filter((v) => v != null)),
                    gaps: u.data[1].filter((v) => v === null).length})));
            assert.ok(drawn[0].points < 20000, `${drawn[0].points} points drawn`);
            assert.equal(drawn[0].max, 999, 'the spike survives');
            assert.equal(drawn[1].gaps, 1, 'the gap survives');

            // Many rows to a pixel, each pane still shows the row at the cursor's ET.
            const hover = await pointAt(opened.page, 0, 1, 2000.5);
            await opened.page.mouse.move(hover.x, hover.y);
            const cursorText = () => document.querySelector('#kestrune-charts-1 .cursor-et')
                .textContent;
            await support.waitUntil(opened.page, 'run 1\'s cursor near row 200050', () => {
                const shown = /^ET (\S+) s$/.exec(document.querySelector(
                    '#kestrune-charts-1 .cursor-et').textContent);
                return shown && Math.abs(Math.round(Number(shown[1]) * 100) - 200050) < 300;
            }, [], cursorText);
            const shown = await opened.page.evaluate(cursorText);
            const row = Math.round(Number(/^ET (\S+) s$/.exec(shown)[1]) * 100);
            assert.deepEqual(await legends(opened.page, 1), [[['Spiky', `${row % 7}.00`]],
                [['Gappy', '5.00']]]);

            // Six pixels around the spike (the plot is narrower than the window by its
            // legend): about 2000 rows, every one drawn.
            const at = await pointAt(opened.page, 0, 0, 1500);
            await opened.page.mouse.move(at.x - 3, at.y);
            await opened.page.mouse.down();
            await opened.page.mouse.move(at.x + 3, at.y, {steps: 4});
            await opened.page.mouse.up();
            await support.waitUntil(opened.page, 'run 1 zoomed to less than 100 s', () => {
                const u = window.kestruneReport.runs[0].panes[0].chart;
                return u.scales.x.max - u.scales.x.min < 100;
            }, [], () => window.kestruneReport.runs[0].panes[0].chart.scales.x);
            const zoomed = await opened.page.evaluate(() => {
                const u = window.kestruneReport.runs[0].panes[0].chart;
                const xs = u.data[0];
                let steps = 0;
                for (let i = 1; i < xs.length; i++) {
                    steps += Math.abs(xs[i] - xs[i - 1] - 0.01) < 1e-6 ? 1 : 0;
                }
                return {points: xs.length, steps, max: Math.max(...u.data[1])};
            });
            assert.equal(zoomed.steps, zoomed.points - 1, 'consecutive rows, none left out');
            assert.equal(zoomed.max, 999);
            assertClean(opened.seen);
        } finally {
            await opened.page.close();
        }
    });

    test('the page of a demo run, saved as a screenshot', async () => {
        const demo = path.join(folder, 'demo');
        fs.mkdirSync(demo);
        const artifacts = process.env.KESTRUNE_ARTIFACTS || folder;
        const shown = await support.screenshotDemoPage(browser.browser, demo, 600,
                                                       path.join(artifacts, 'report-demo.png'));
        assert.match(shown.summary, /^Wrote log.html\nlog.csv: 1 run, \d+ rows, 4 columns\n$/);
        assert.equal(shown.charts, 4);
        assertClean(shown.seen);
    });
});
