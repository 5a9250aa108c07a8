// Two builds' pages side by side: the drive log of views_large.cjs (ROWS
// rows, default 5,000,000) written into a page by each build's
// kestrune-report, both pages open in one headless Chromium, and a row filter
// typed, changed and cleared in each in turn, ROUNDS times (default 8). For
// each step and build, the median and every time from the change, in the
// page's own clock, until the filter's mask was made, the cell table rebuilt
// and the scatter drawn. On a shared machine whose speed drifts, turns taken
// within one browser compare the builds where runs of one after the other
// would compare the moments. Nothing here is a pass or fail.
//   node bench/views_ab.cjs BUILD_A BUILD_B [ROUNDS] [ROWS]
'use strict';

const childProcess = require('node:child_process');
const path = require('node:path');

const builds = [path.resolve(process.argv[2] || ''), path.resolve(process.argv[3] || '')];
const rounds = Number(process.argv[4] || 8);
const rows = Number(process.argv[5] || 5000000);
process.env.KESTRUNE_NODE_MODULES = process.env.KESTRUNE_NODE_MODULES ||
    path.join(builds[0], 'npm', 'node_modules');
const support = require('../tests/browser/browser_support.cjs');
const {writeDriveLog} = require('./drive_log.cjs');

const FILTER = '.kf-panel input[aria-label="Expression of filter 1"]';
const STEPS = [['typed', 'Coolant > 90 and Throttle > 5 and not (AFR > 14)'],
    ['changed', 'EngineSpeed > 3000 or Boost > 50'], ['cleared', '']];

function setFilter(text) {
    const field = document.querySelector('.kf-panel input[aria-label="Expression of filter 1"]');
    field.value = text;
    const started = performance.now();
    field.dispatchEvent(new Event('change'));
    return started;
}

// The times of one change, once the views and then the statistics are done.
async function change(page, text) {
    const t0 = await page.evaluate(setFilter, text);
    await support.waitUntil(page, 'the views after the change', (t) => {
        const now = window.kestruneViews.timings(1);
        // With no point to draw, the scatter is done with the views.
        return now.started > t && now.doneAt > now.started &&
            (now.pointsAt > now.started || now.points === 0);
    }, [t0], () => window.kestruneViews.timings(1));
    await support.waitUntil(page, 'the statistics',
                            () => !window.kestruneReport.runs[0].statisticsPending);
    const t = await page.evaluate(() => ({...window.kestruneViews.timings(1),
        computedAt: window.kestruneReport.runs[0].rowTimings.computedAt}));
    return {mask: t.computedAt - t0, table: t.tableAt - t0,
        scatter: (t.points === 0 ? t.doneAt : t.pointsAt) - t0};
}

function median(list) {
    const sorted = list.slice().sort((a, b) => a - b);
    return sorted[sorted.length >> 1];
}

support.runBenchmark('kestrune-views-ab-', async (folder) => {
    const log = path.join(folder, 'log.csv');
    writeDriveLog(log, rows);
    const files = builds.map((build, k) => {
        const file = path.join(folder, `${'AB'[k]}.html`);
        const report = childProcess.spawnSync(path.join(build, 'kestrune-report'),
                                              [log, '-o', file], {encoding: 'utf8'});
        if (report.status !== 0) {
            throw new Error(`${build}: ${report.stderr}`);
        }
        return file;
    });
    const browser = await support.launchBrowser();
    const times = {};
    try {
        const pages = [];
        for (const file of files) {
            const opened = await support.openPage(browser.browser, file,
                                                  {width: 1366, height: 900});
            await support.waitUntil(opened.page, 'the first scatter', () => {
                const t = window.kestruneViews.timings(1);
                return t && t.pointsAt != null;
            });
            await opened.page.click('.kf-add-filter');
            await opened.page.waitForSelector(FILTER);
            pages.push(opened);
        }
        for (let round = 0; round < rounds; round++) {
            for (let k = 0; k < pages.length; k++) {
                await pages[k].page.bringToFront();
                for (const [step, text] of STEPS) {
                    const t = await change(pages[k].page, text);
                    for (const what of ['mask', 'table', 'scatter']) {
                        const key = `${step}: ${what} ${'AB'[k]}`;
                        (times[key] = times[key] || []).push(t[what]);
                    }
                }
            }
        }
        pages.forEach((opened) => support.throwUnlessQuiet(opened.seen));
    } finally {
        await browser.close();
    }
    console.log(`A: ${builds[0]}\nB: ${builds[1]}\n${rows} rows x 13, ${rounds} rounds; ` +
                'ms after the change, median (every round)');
    for (const [step] of STEPS) {
        for (const what of ['mask', 'table', 'scatter']) {
            for (const k of 'AB') {
                const list = times[`${step}: ${what} ${k}`];
                console.log(`filter ${step}, ${what} ${k}: ${median(list).toFixed(1)} ` +
                            `(${list.map((v) => v.toFixed(0)).join(' ')})`);
            }
        }
    }
});
