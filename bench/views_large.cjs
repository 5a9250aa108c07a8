// The analysis views below a long drive's charts: makes a log of ROWS rows
// (default 1,000,000) and 13 columns, writes its page with kestrune-report,
// opens it in headless Chromium and times, in the page's own clock:
//   - the cell table after a zoom: from the mouse button's release that ends
//     a drag across a chart (and from the double-click that shows the whole
//     run again) until the table is rebuilt, and the table's work alone;
//   - the scatter plot of every row: from choosing its X column until its
//     points are drawn, and until the next frame is painted;
//   - a row filter typed, switched off and on: from its change until the
//     mask is made, the panes' shading drawn, the table rebuilt and the
//     scatter drawn;
//   - a computed channel typed: from its change until its values are worked
//     out, every pane (its own among them) has drawn, the table and the
//     scatter are done; then the channel chosen as the scatter's X and the
//     table's Z.
// Nothing here is a pass or fail: the figures go to docs/performance.md.
//   node bench/views_large.cjs BUILD_DIR [ROWS]
'use strict';

const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const build = path.resolve(process.argv[2] || 'build/linux');
const rows = Number(process.argv[3] || 1000000);
process.env.KESTRUNE_NODE_MODULES = process.env.KESTRUNE_NODE_MODULES ||
    path.join(build, 'npm', 'node_modules');
const support = require('../tests/browser/browser_support.cjs');
const {NAMES, writeDriveLog} = require('./drive_log.cjs');

function ms(value) {
    return `${value.toFixed(1)} ms`;
}

async function afterPaint(page) {
    return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(
        () => requestAnimationFrame(() => resolve(performance.now())))));
}

// Runs act() in the page (a change it makes at once) and waits until the views
// have followed it: the times from the change, in the page's own clock.
async function afterChange(page, act, arg) {
    const t0 = await page.evaluate(act, arg);
    await page.waitForFunction((t) => {
        const now = window.kestruneViews.timings(1);
        return now.started > t && now.doneAt > now.started && now.pointsAt > now.started;
    }, {}, t0);
    const painted = await afterPaint(page);
    // The statistics follow after the views: done before the next change.
    await page.waitForFunction(() => !window.kestruneReport.runs[0].statisticsPending);
    const t = await page.evaluate(() => {
        const run = window.kestruneReport.runs[0];
        return {...window.kestruneViews.timings(1), rows: run.rowTimings || null,
            kept: run.data.rowFilter.kept,
            panesDrawn: Math.max(...run.panes.map((p) => p.chart.kestruneDrawnAt || 0))};
    });
    return {t0, painted, ...t};
}

// A text field or select of the page set to value, as typed and left: the
// time just before its change event.
function setField(selectorValue) {
    const [selector, value] = selectorValue;
    const field = document.querySelector(selector);
    field.value = value;
    const started = performance.now();
    field.dispatchEvent(new Event('change'));
    return started;
}

function clickBox(selector) {
    const box = document.querySelector(selector);
    const started = performance.now();
    box.click();
    return started;
}

async function filtersAndChannels(page) {
    await page.click('.kf-add-filter');
    const filter = '.kf-panel input[aria-label="Expression of filter 1"]';
    const steps = [
        ['filter typed', setField, [filter, 'Coolant > 90 and Throttle > 5 and not (AFR > 14)']],
        ['filter changed', setField, [filter, 'EngineSpeed > 3000 or Boost > 50']],
        ['filter off', clickBox, '.kf-panel input[aria-label="Filter 1 on"]'],
        ['filter on', clickBox, '.kf-panel input[aria-label="Filter 1 on"]'],
    ];
    for (const [label, act, arg] of steps) {
        const t = await afterChange(page, act, arg);
        console.log(`${label}: ${t.kept} rows kept; mask made ${ms(t.rows.computedAt - t.t0)} ` +
                    `after the change, panes shaded ${ms(t.rows.panesAt - t.t0)} after; table ` +
                    `rebuilt ${ms(t.tableAt - t.t0)} after (its own work ` +
                    `${ms(t.tableAt - t.started)}); scatter of ${t.points} points drawn ` +
                    `${ms(t.pointsAt - t.t0)} after; painted ${ms(t.painted - t.t0)} after; ` +
                    `statistics ${ms(t.rows.statisticsAt - t.t0)} after`);
    }
    await page.click('.kf-add-channel');
    await afterPaint(page);
    const formula = '.kf-panel input[aria-label="Formula of channel 1"]';
    const channelSteps = [
        ['channel typed', [formula, 'AFR / 14.7']],
        ['channel changed', [formula, 'rate(EngineSpeed) / 1000 + avg(Boost, 0.5s) + prev(Load)']],
    ];
    for (const [label, arg] of channelSteps) {
        const t = await afterChange(page, setField, arg);
        console.log(`${label}: values and filter ${ms(t.rows.computedAt - t.t0)} after the ` +
                    `change, panes made ${ms(t.rows.panesAt - t.t0)} after and all drawn ` +
                    `${ms(t.panesDrawn - t.t0)} after; table rebuilt ${ms(t.tableAt - t.t0)} ` +
                    `after (its own work ${ms(t.tableAt - t.started)}); scatter drawn ` +
                    `${ms(t.pointsAt - t.t0)} after; painted ${ms(t.painted - t.t0)} after`);
    }
    // The channel chosen: the scatter draws a frame later, the table at once.
    const channel = String(NAMES.length);
    const t0 = await page.evaluate(setField, ['.kv-scatter select.kv-column', channel]);
    await page.waitForFunction((t) => window.kestruneViews.timings(1).pointsAt > t, {}, t0);
    let painted = await afterPaint(page);
    let t = await page.evaluate(() => window.kestruneViews.timings(1));
    console.log(`channel as the scatter's X: ${t.points} points drawn ${ms(t.pointsAt - t0)} ` +
                `after the choice; painted ${ms(painted - t0)} after`);
    const table = await page.evaluate((c) => {
        const select = document.querySelector('.kv-cells label:nth-of-type(5) select');
        const started = performance.now();
        select.value = c;
        select.dispatchEvent(new Event('change'));
        return {started, done: performance.now()};
    }, channel);
    painted = await afterPaint(page);
    console.log(`channel as the table's Z: table rebuilt ${ms(table.done - table.started)} after ` +
                `the choice; painted ${ms(painted - table.started)} after`);
}

support.runBenchmark('kestrune-views-large-', async (folder) => {
    const log = path.join(folder, 'log.csv');
    writeDriveLog(log, rows);
    const report = childProcess.spawnSync(path.join(build, 'kestrune-report'), [log],
                                          {encoding: 'utf8'});
    if (report.status !== 0) {
        throw new Error(report.stderr);
    }
    const file = path.join(folder, 'log.html');
    console.log(`log: ${rows} rows x ${NAMES.length} columns, ` +
                `${(fs.statSync(log).size / 1e6).toFixed(1)} MB; page ` +
                `${(fs.statSync(file).size / 1e6).toFixed(1)} MB`);

    const browser = await support.launchBrowser();
    try {
        const opened = await support.openPage(browser.browser, file, {width: 1366, height: 900});
        const page = opened.page;
        await support.waitUntil(page, 'the views\' first table and scatter', () => {
            const t = window.kestruneViews.timings(1);
            return t && t.pointsAt != null;
        }, [], () => window.kestruneViews.timings(1));
        const first = await page.evaluate(() => ({drawnAt: window.kestruneReport.drawnAt,
            ...window.kestruneViews.timings(1)}));
        console.log(`load: charts drawn at ${ms(first.drawnAt)}; views started at ` +
                    `${ms(first.started)}, table in ${ms(first.tableAt - first.started)}, ` +
                    `${first.points} scatter points drawn ${ms(first.pointsAt - first.tableAt)} after`);

        // The first chart over ET, in the viewport.
        const box = await page.evaluate(() => {
            window.kvMouseUps = [];
            document.addEventListener('mouseup', () => window.kvMouseUps.push(performance.now()),
                                      true);
            document.addEventListener('dblclick', () => window.kvMouseUps.push(performance.now()),
                                      true);
            const over = Array.from(document.querySelectorAll('.u-over'))
                .find((e) => !e.closest('.kv-views'));
            over.scrollIntoView({block: 'center'});
            const rect = over.getBoundingClientRect();
            return {left: rect.left, width: rect.width, y: rect.top + rect.height / 2};
        });
        // Drags across fractions of the chart's width, each within the range before.
        const zooms = [[0.2, 0.5], [0.1, 0.9], [0.6, 0.65], 'reset', [0.0, 0.95], 'reset'];
        for (const zoom of zooms) {
            const before = await page.evaluate(() => window.kestruneViews.timings(1).started);
            if (zoom === 'reset') {
                await page.mouse.click(box.left + box.width / 2, box.y, {count: 2});
            } else {
                await page.mouse.move(box.left + box.width * zoom[0], box.y);
                await page.mouse.down();
                await page.mouse.move(box.left + box.width * zoom[1], box.y, {steps: 5});
                await page.mouse.up();
            }
            await support.waitUntil(page, `the views after zoom ${zoom}`, (t) => {
                const now = window.kestruneViews.timings(1);
                return now.started > t && now.doneAt > now.started && now.pointsAt > now.started;
            }, [before], () => window.kestruneViews.timings(1));
            const painted = await afterPaint(page);
            const t = await page.evaluate(() => ({...window.kestruneViews.timings(1),
                event: window.kvMouseUps[window.kvMouseUps.length - 1],
                rows: window.kestruneViews.cellTable(1).rows,
                range: window.kestruneViews.cellTable(1).range}));
            console.log(`zoom ${zoom === 'reset' ? 'reset (double-click)' : zoom.join('-')}: ` +
                        `ET ${t.range.map((v) => v.toFixed(2)).join(' to ')} s, ${t.rows} rows ` +
                        `in cells; views began ${ms(t.started - t.event)} after the mouse, ` +
                        `table rebuilt ${ms(t.tableAt - t.event)} after ` +
                        `(its own work ${ms(t.tableAt - t.started)}); scatter of ${t.points} ` +
                        `points drawn ${ms(t.pointsAt - t.event)} after; painted ` +
                        `${ms(painted - t.event)} after`);
        }

        // The scatter of every row, for each of a few X columns.
        for (const column of ['5', '3', '1']) {
            const t0 = await page.evaluate((c) => {
                const select = document.querySelector('.kv-scatter select.kv-column');
                const started = performance.now();
                select.value = c;
                select.dispatchEvent(new Event('change'));
                return started;
            }, column);
            await support.waitUntil(page, `the scatter over column ${Number(column) + 1}`,
                                    (t) => window.kestruneViews.timings(1).pointsAt > t, [t0],
                                    () => window.kestruneViews.timings(1));
            const painted = await afterPaint(page);
            const t = await page.evaluate(() => window.kestruneViews.timings(1));
            console.log(`scatter X = column ${Number(column) + 1}: ${t.points} points drawn ` +
                        `${ms(t.pointsAt - t0)} after the choice; painted ${ms(painted - t0)} after`);
        }
        await filtersAndChannels(page);
        support.throwUnlessQuiet(opened.seen);
    } finally {
        await browser.close();
    }
});
