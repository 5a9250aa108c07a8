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

// Where a value of ET is on a chart, in the viewport's coordinates, with the
// chart scrolled into view.
async function pointAt(page, run, chart, et) {
    return page.evaluate((r, c, value) => {
        const u = window.kestruneReport.runs[r].charts[c];
        u.root.scrollIntoView({block: 'center'});
        const box = u.over.getBoundingClientRect();
        return {x: box.left + u.valToPos(value, 'x'), y: box.top + box.height / 2};
    }, run, chart, et);
}

// Each chart's x range, per run.
async function ranges(page) {
    return page.evaluate(() => window.kestruneReport.runs.map(
        (run) => run.charts.map((u) => [u.scales.x.min, u.scales.x.max])));
}

async function waitForRange(page, run, min, max) {
    await page.waitForFunction((r, lo, hi) => window.kestruneReport.runs[r].charts.every(
        (u) => Math.abs(u.scales.x.min - lo) < 0.06 && Math.abs(u.scales.x.max - hi) < 0.06),
    {}, run, min, max);
}

function assertClean(seen) {
    assert.deepEqual(seen.requests, [], 'requests to URLs');
    assert.deepEqual(seen.errors, [], 'console errors');
    assert.deepEqual(seen.dialogs, [], 'dialogs opened by a script');
}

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

        test('has one chart per column per run, titled by the names as text', async () => {
            const titles = await opened.page.evaluate(() => [1, 2].map((run) => Array.from(
                document.querySelectorAll(`#kestrune-charts-${run} .u-title`),
                (title) => title.textContent)));
            assert.deepEqual(titles, [['Coolant', 'EngineSpeed'], HOSTILE_TITLES]);
            const page = await opened.page.evaluate(() => ({
                images: document.querySelectorAll('img').length,
                scripts: document.scripts.length,
                header: document.querySelector('#run-2 code.header').textContent,
                cells: Array.from(document.querySelectorAll('#run-2 tbody tr td:first-child'),
                                  (cell) => cell.textContent),
                legend: Array.from(document.querySelectorAll(
                    '#kestrune-charts-2 .u-legend .u-series:nth-child(2) .u-label'),
                                   (label) => label.textContent),
            }));
            assert.equal(page.images, 0);
            // The rows of two runs, the run list, the chart library, the page's own.
            assert.equal(page.scripts, 5);
            assert.equal(page.header, `LogID,ET,${HOSTILE.join(',')},`);
            assert.deepEqual(page.cells, HOSTILE_TITLES);
            assert.deepEqual(page.legend, HOSTILE_TITLES);
        });

        test('the cursor at an ET shows the value logged there in every legend', async () => {
            for (const row of [1, 17, 48]) {
                const at = await pointAt(opened.page, 1, 0, row * 0.1);
                await opened.page.mouse.move(at.x, at.y);
                await opened.page.waitForFunction((r) => {
                    const value = document.querySelector(
                        '#kestrune-charts-2 .u-legend .u-series:first-child .u-value');
                    return value && value.textContent === (r * 0.1).toFixed(2);
                }, {}, row);
                const legends = await opened.page.evaluate(() => Array.from(
                    document.querySelectorAll('#kestrune-charts-2 .uplot'), (chart) => Array.from(
                        chart.querySelectorAll('.u-legend .u-value'), (v) => v.textContent)));
                assert.deepEqual(legends, HOSTILE.map(
                    (name, c) => [(row * 0.1).toFixed(2), (100 * c + row).toFixed(2)]));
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
            const drawn = await opened.page.evaluate(() => window.kestruneReport.runs[0].charts.map(
                (u) => ({points: u.data[0].length, max: Math.max(...u.data[1].filter((v) => v != null)),
                    gaps: u.data[1].filter((v) => v === null).length})));
            assert.ok(drawn[0].points < 20000, `${drawn[0].points} points drawn`);
            assert.equal(drawn[0].max, 999, 'the spike survives');
            assert.equal(drawn[1].gaps, 1, 'the gap survives');

            // Ten pixels around the spike: about 2700 rows, every one drawn.
            const at = await pointAt(opened.page, 0, 0, 1500);
            await opened.page.mouse.move(at.x - 5, at.y);
            await opened.page.mouse.down();
            await opened.page.mouse.move(at.x + 5, at.y, {steps: 4});
            await opened.page.mouse.up();
            await opened.page.waitForFunction(() => window.kestruneReport.runs[0].charts[0]
                .scales.x.max - window.kestruneReport.runs[0].charts[0].scales.x.min < 100);
            const zoomed = await opened.page.evaluate(() => {
                const u = window.kestruneReport.runs[0].charts[0];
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
