// Units and layouts in a real browser: a unit set on a column shows on its
// axis, legend, statistics and in the cell table, converted; a layout saved
// on one log's page, exported and imported, applied to another log whose
// columns differ, by name, what it lacks said on the page.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {after, before, describe, test} = require('node:test');

const support = require('./browser_support.cjs');

const FIRST = ['EngineSpeed', 'Load', 'AFR', 'Coolant'];
// No Load, the others in another order, and one more: a computed channel
// comes after five logged columns here, after four in the first log.
const SECOND = ['Coolant', 'EngineSpeed', 'Boost', 'AFR', 'Speed'];
const CHANNELS = JSON.stringify([['Lambda', 'AFR / 14.7']]);
const FILTERS = JSON.stringify([['warm', 'Coolant > 80', 1]]);
const HOSTILE = '<img src=x onerror=window.kvHacked=1>';

function firstRows() {
    const rows = [];
    for (let i = 0; i < 200; i++) {
        rows.push([i * 0.1, 1000 + (i * 137) % 5000, 20 + (i * 29) % 80, 11 + ((i * 7) % 60) / 10,
            70 + (i % 30)]);
    }
    return rows;
}

function secondRows() {
    const rows = [];
    for (let i = 0; i < 150; i++) {
        rows.push([i * 0.1, 60 + (i % 40), 900 + (i * 53) % 6000, -50 + i, 12 + (i % 30) / 10, i]);
    }
    return rows;
}

// The page's address as pairs (a "+" is a "+" there), once it holds what
// check accepts.
async function addressWhen(page, check) {
    const pairs = `new Map(location.hash.slice(1).split('&').filter((p) => p).map((p) =>
        p.split('=').map(decodeURIComponent)))`;
    await page.waitForFunction(`(${check})(${pairs})`, {timeout: 20000});
    return page.evaluate(`Object.fromEntries(${pairs})`);
}

// A control of run 1's views by its aria-label or its label's text.
async function setControl(page, label, value) {
    await page.evaluate((l, v) => {
        const control = Array.from(document.querySelectorAll('#run-1 .kv-views input, ' +
                                                             '#run-1 .kv-views select'))
            .find((c) => c.getAttribute('aria-label') === l ||
                  (c.labels && c.labels[0] && c.labels[0].textContent.startsWith(l)));
        control.value = v;
        control.dispatchEvent(new Event('change'));
    }, label, value);
}

// The address once it holds just the expected pairs (the page writes it a
// moment after a change), or as it is after 20 s, for the failure to show.
async function assertAddress(page, expected, what) {
    const want = JSON.stringify(Object.entries(expected).sort());
    const check = `(a) => JSON.stringify(Array.from(a.entries()).sort()) === ${JSON.stringify(want)}`;
    const shown = await addressWhen(page, check).catch(() => addressWhen(page, '() => true'));
    assert.deepEqual(shown, expected, what);
}

async function clickButton(page, section, text) {
    const handle = await page.evaluateHandle((s, t) => Array.from(
        document.querySelectorAll(`#run-1 ${s} button`)).find((b) => b.textContent === t),
    section, text);
    await handle.click();
}

function nearest(breakpoints, v) {
    let best = 0;
    for (let i = 1; i < breakpoints.length; i++) {
        if (Math.abs(v - breakpoints[i]) <= Math.abs(v - breakpoints[best])) {
            best = i;
        }
    }
    return best;
}

describe('units and layouts', () => {
    let browser;
    let folder;
    before(async () => {
        folder = support.scratchFolder('kestrune-layouts-');
        browser = await support.launchBrowser();
        support.writeLog(path.join(folder, 'first.csv'), [{names: FIRST, rows: firstRows()}]);
        support.writeLog(path.join(folder, 'second.csv'), [{names: SECOND, rows: secondRows()}]);
        for (const name of ['first.csv', 'second.csv']) {
            assert.equal(support.runReport([path.join(folder, name)]).status, 0);
        }
    });
    after(async () => {
        if (browser) {
            await browser.close();
        }
        fs.rmSync(folder, {recursive: true, force: true});
    });

    test('a unit shows converted on its axis, legend, statistics and in the cell table', async () => {
        const opened = await support.openPage(browser.browser, path.join(folder, 'first.html'));
        try {
            const {page} = opened;
            const rows = firstRows();
            await setControl(page, 'Unit of Coolant', '\u00b0C');
            await setControl(page, 'Show Coolant in', '\u00b0F');
            await setControl(page, 'Unit of AFR', 'AFR');
            await setControl(page, 'Show AFR in', '\u03bb');
            await setControl(page, 'Stoichiometric ratio', '14.6');
            const address = await addressWhen(page, (a) => a.get('1.stoich') === '14.6');
            assert.deepEqual(new Set(address['1.units'].split(',')),
                             new Set(['3:\u00b0C>\u00b0F', '2:AFR>\u03bb']));

            await page.evaluate(() => window.kestruneReport.runs[0].api.setCursor(0.7));
            const shown = await page.evaluate(() => {
                const run = window.kestruneReport.runs[0];
                const coolant = run.panes[3];
                return {label: coolant.chart.axes[1].label,
                    name: coolant.root.querySelector('.name').textContent,
                    value: coolant.root.querySelector('.value').textContent,
                    statistics: Array.from(document.querySelectorAll('#run-1 table.columns tbody tr')[3]
                        .cells, (td) => td.textContent)};
            });
            const coolant = rows.map((row) => row[4] * 1.8 + 32);
            assert.deepEqual(shown.label, '\u00b0F');
            assert.equal(shown.name, 'Coolant (\u00b0F)');
            assert.equal(shown.value, coolant[7].toFixed(2));
            assert.deepEqual(shown.statistics.slice(0, 3), ['Coolant (\u00b0F)',
                Math.min(...coolant).toFixed(2), Math.max(...coolant).toFixed(2)]);

            // The cell table's maximum lambda per cell, and its copy saying so.
            await setControl(page, 'X breakpoints', '1000, 3000, 5000');
            await setControl(page, 'Y breakpoints', '20, 60, 100');
            await setControl(page, 'Figure', 'max');
            const table = await page.waitForFunction(() => {
                const t = window.kestruneViews.cellTable(1);
                return t && t.figure === 'max' && t.ys.length === 3 ? t : null;
            }).then((handle) => handle.jsonValue());
            const lambda = (afr) => Math.round(afr / 14.6 * 1000) / 1000;
            table.ys.forEach((y, j) => table.xs.forEach((x, i) => {
                const inCell = rows.filter((row) => nearest(table.xs, row[1]) === i &&
                                           nearest(table.ys, row[2]) === j);
                assert.ok(inCell.length > 0 && table.cells[j][i], `cell ${j},${i} holds rows`);
                const want = Math.max(...inCell.map((row) => lambda(Number(row[3].toFixed(2)))));
                assert.ok(Math.abs(table.cells[j][i].value - want) < 1e-9,
                          `cell ${j},${i}: ${table.cells[j][i].value}, not ${want}`);
            }));
            assert.equal(table.text.split('\t')[0], 'AFR (\u03bb) per Load \u2193 EngineSpeed \u2192');
            support.assertClean(opened.seen);
        } finally {
            await opened.page.close();
        }
    });

    test('a layout saved on one log applies to another by column name, what it lacks said',
         async () => {
        const first = await support.openPageAt(browser.browser, path.join(folder, 'first.html'),
            '1.panes=0+2,1,3,4&1.zoom=1,5&1.v.x=0&1.v.y=1&1.v.z=4&1.v.fig=max&1.v.xb=1000,3000&' +
            '1.v.sc=3&1.v.least=2&1.v.hc=3&1.units=3:%C2%B0C%3E%C2%B0F&1.f.' +
            `later=Coolant%20%3E%2080&1.fx=${encodeURIComponent(CHANNELS)}&1.flt=` +
            encodeURIComponent(FILTERS));
        const saved = path.join(folder, 'saved');
        fs.mkdirSync(saved);
        let exported;
        try {
            const {page} = first;
            await setControl(page, 'Layout name', 'tune');
            await clickButton(page, '.kv-layout', 'Save');
            await page.waitForFunction(() => document.querySelector('#run-1 .kv-layout .kv-message')
                .textContent === 'Saved layout \u201ctune\u201d.');
            await support.allowDownloads(page, saved);
            await clickButton(page, '.kv-layout', 'Export JSON');
            const [file] = await support.downloaded(saved, /\.json$/);
            assert.equal(file, 'tune.layout.json');
            exported = path.join(saved, file);
            const layout = JSON.parse(fs.readFileSync(exported, 'utf8'));
            // By name, the zoom left out; the channels and filters, and a key the
            // layouts know nothing of, as they are.
            assert.deepEqual(layout.state, {
                'panes': [{columns: ['EngineSpeed', 'AFR']}, {columns: ['Load']},
                    {columns: ['Coolant']}, {columns: ['Lambda']}],
                'v.x': {column: 'EngineSpeed'}, 'v.y': {column: 'Load'}, 'v.z': {column: 'Lambda'},
                'v.fig': 'max', 'v.xb': '1000,3000', 'v.sc': {column: 'Coolant'}, 'v.least': '2',
                'v.hc': {column: 'Coolant'}, 'units': {Coolant: '\u00b0C>\u00b0F'},
                'f.later': 'Coolant > 80', 'fx': CHANNELS, 'flt': FILTERS});
            support.assertClean(first.seen);
        } finally {
            await first.page.close();
        }

        const expected = {'1.panes': '1+3,0,5', '1.v.x': '1', '1.v.z': '5', '1.v.fig': 'max',
            '1.v.xb': '1000,3000', '1.v.sc': '0', '1.v.least': '2', '1.v.hc': '0',
            '1.units': '0:\u00b0C>\u00b0F', '1.f.later': 'Coolant > 80', '1.fx': CHANNELS,
            '1.flt': FILTERS, '1.zoom': '2,3'};
        const lacks = 'this run has no Load, left out.';
        const second = await support.openPageAt(browser.browser, path.join(folder, 'second.html'),
                                                '1.zoom=2,3&1.v.y=2');
        try {
            const {page} = second;
            // From the browser's saved layouts, then from the exported file.
            for (const how of ['saved', 'imported']) {
                const reloaded = page.waitForNavigation();
                if (how === 'saved') {
                    await setControl(page, 'Saved layouts', 'tune');
                    await clickButton(page, '.kv-layout', 'Apply');
                } else {
                    const input = await page.$('#run-1 .kv-layout-file');
                    await input.uploadFile(exported);
                }
                await reloaded;
                await page.waitForSelector('html[data-drawn="all"]');
                await assertAddress(page, expected, how);
                const shown = await page.evaluate(() => ({
                    message: document.querySelector('#run-1 .kv-layout .kv-message').textContent,
                    panes: window.kestruneReport.runs[0].configs.map((c) => c.columns),
                    channel: window.kestruneReport.runs[0].data.names[5],
                    filters: window.kestruneReport.runs[0].data.rowFilter.on,
                    table: Array.from(document.querySelectorAll('#run-1 .kv-cells select'),
                                      (s) => s.value),
                    axis: window.kestruneReport.runs[0].panes[1].chart.axes[1].label}));
                assert.equal(shown.message, `Layout \u201ctune\u201d applied; ${lacks}`, how);
                assert.deepEqual(shown.panes, [[1, 3], [0], [5]], how);
                assert.deepEqual([shown.channel, shown.filters], ['Lambda', 1], how);
                // Y named Load: the page's own choice for this log (Boost).
                assert.deepEqual(shown.table, ['1', '2', '5', 'max'], how);
                assert.equal(shown.axis, '\u00b0F', how);
            }

            // Files that are no layout, or a hostile one: said as text, nothing run.
            const cases = [['not-json.json', 'LogID,ET', 'Error: not-json.json is not a layout.'],
                ['other.json', '{"kestruneLayout": 2, "state": {}}',
                    'Error: other.json is not a layout.']];
            for (const [name, text, message] of cases) {
                fs.writeFileSync(path.join(saved, name), text);
                const input = await page.$('#run-1 .kv-layout-file');
                await input.uploadFile(path.join(saved, name));
                await page.waitForFunction((m) => document.querySelector(
                    '#run-1 .kv-layout .kv-message').textContent === m, {timeout: 20000}, message);
            }
            const hostile = path.join(saved, 'hostile.json');
            fs.writeFileSync(hostile, JSON.stringify({kestruneLayout: 1, name: HOSTILE,
                state: {'v.xb': HOSTILE, 'panes': [{columns: [HOSTILE]}], '<b>': 'x'}}));
            const reloaded = page.waitForNavigation();
            await (await page.$('#run-1 .kv-layout-file')).uploadFile(hostile);
            await reloaded;
            await page.waitForSelector('html[data-drawn="all"]');
            const after = await page.evaluate(() => ({
                message: document.querySelector('#run-1 .kv-layout .kv-message').textContent,
                typed: document.querySelector('#run-1 .kv-cells .kv-breakpoints').value,
                images: document.querySelectorAll('img').length,
                hacked: window.kvHacked === undefined ? 'no' : 'yes'}));
            assert.deepEqual(after, {message: `Layout \u201c${HOSTILE}\u201d applied; this run has ` +
                `no ${HOSTILE}, left out.`, typed: HOSTILE, images: 0, hacked: 'no'});
            support.assertClean(second.seen);
        } finally {
            await second.page.close();
        }
    });
});
