// The page on a laptop's short screen, switched to dark while open, and
// printed without the browser's "background graphics": what a tuner met.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const {after, before, describe, test} = require('node:test');

const support = require('./browser_support.cjs');

const NAMES = ['EngineSpeed', 'Load', 'AFR', 'Coolant', 'Throttle', 'Boost', 'Knock', 'Timing',
    'IAT', 'MAF', 'Injector', 'Battery', 'Speed'];
const LONG_NAME = 'Wideband AFR bank 1 sensor 2 (after the cat)';

// Run 1: thirteen columns, more lanes than a 768 px window holds; engine
// speed from 800 to 7000 (the lane that showed "5,000" alone); load spread
// over its range for half the rows, and for the other half packed into a
// few pixels of the scatter plot, many to a pixel. Run 2: one column with a
// long name, to overlay.
function makeLog(file) {
    const first = [];
    for (let i = 0; i < 300; i++) {
        const speed = i < 150 ? 800 + 6200 * ((i * 37) % 150) / 150 : 3000 + ((i * 7) % 150) * 0.37;
        const load = i < 150 ? 10 + 0.6 * ((i * 13) % 150) : 50 + ((i * 11) % 150) * 0.01;
        first.push([i * 0.05, speed, load, ...NAMES.slice(2).map((n, c) => (c + 1) * 3 +
            ((i * (c + 7)) % 43) / 4)]);
    }
    const second = [];
    for (let i = 0; i < 100; i++) {
        second.push([i * 0.1, 12 + (i % 20) / 5]);
    }
    support.writeLog(file, [{names: NAMES, rows: first}, {names: [LONG_NAME], rows: second}]);
}

// The fill and stroke colours a PDF's pages paint, as [r, g, b] from 0 to 1,
// and whether it paints a gradient.
function pdfPaint(pdf) {
    const text = pdf.toString('latin1');
    let drawn = '';
    const start = /stream\r?\n/g;
    for (let m = start.exec(text); m; m = start.exec(text)) {
        const from = m.index + m[0].length;
        try {
            drawn += zlib.inflateSync(pdf.subarray(from, text.indexOf('endstream', from)))
                .toString('latin1');
        } catch (error) {
            // Not a compressed stream (an image, a font): nothing painted here.
        }
    }
    const colours = (drawn.match(/[\d.]+ [\d.]+ [\d.]+ (?:rg|RG)\b/g) || [])
        .map((op) => op.split(' ').slice(0, 3).map(Number));
    return {colours, gradient: /\/ShadingType/.test(text + drawn)};
}

function rgb(css) {
    const m = /^#(..)(..)(..)$/.exec(css) || /^rgb\((\d+), (\d+), (\d+)\)$/.exec(css);
    return m.slice(1, 4).map((v) => (css[0] === '#' ? parseInt(v, 16) : Number(v)) / 255);
}

function painted(paint, css) {
    const want = rgb(css);
    return paint.colours.some((c) => c.every((v, k) => Math.abs(v - want[k]) < 0.004));
}

describe('the page on a short screen, in dark and in print', () => {
    let browser;
    let folder;
    let page;
    let opened;
    before(async () => {
        folder = support.scratchFolder('kestrune-screen-');
        browser = await support.launchBrowser();
        makeLog(path.join(folder, 'drive.csv'));
        assert.equal(support.runReport([path.join(folder, 'drive.csv')]).status, 0);
        opened = await support.openPageAt(browser.browser, path.join(folder, 'drive.html'),
                                          '1.panes=0~2:0:0,1,2,3,4,5,6,7,8,9,10,11,12',
                                          {width: 1366, height: 768});
        page = opened.page;
        await page.waitForFunction(() => window.kestruneViews.scatterPoints(1) > 0 &&
                                         window.kestruneViews.cellTable(1) !== null);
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

    test('1366 x 768: a list leads to each view, the time axis stays in view, lanes read', async () => {
        const top = await page.evaluate(() => {
            const nav = document.querySelector('.views-nav');
            return {bottom: nav.getBoundingClientRect().bottom, runs: Array.from(
                nav.querySelectorAll('.views-nav-run'), (run) => run.textContent)};
        });
        assert.ok(top.bottom < 768, `the list ends at ${top.bottom}`);
        const views = 'chartschannels and filterscell tablehistogramscatter plotexportunitslayout';
        assert.deepEqual(top.runs, [`Run 1:${views}`, `Run 2:${views}`]);
        const go = await page.evaluateHandle(() => Array.from(document.querySelectorAll(
            '.views-nav-run')[0].querySelectorAll('button')).find((b) => b.textContent ===
            'scatter plot'));
        await go.click();
        await page.waitForFunction(() => {
            const at = document.querySelector('#run-1 .kv-scatter').getBoundingClientRect().top;
            return Math.abs(at) < 2;
        }, {timeout: 20000});

        // The run's first pane at the window's top: the last lanes are below
        // it, the time axis is not.
        const view = await page.evaluate(() => {
            const run = window.kestruneReport.runs[0];
            run.panes[0].root.scrollIntoView({block: 'start'});
            const axis = run.timeAxis.root.getBoundingClientRect();
            return {axisTop: axis.top, axisBottom: axis.bottom, height: innerHeight,
                lastPane: run.panes[run.panes.length - 1].root.getBoundingClientRect().top,
                labels: run.timeAxis.chart.axes[0]._values,
                lanes: run.panes.map((p) => p.chart.axes[1]._values.length)};
        });
        assert.ok(view.lastPane > view.height, `the last lane at ${view.lastPane}`);
        assert.ok(view.axisBottom <= view.height + 0.5 && view.axisTop > view.height - 40,
                  JSON.stringify(view));
        assert.ok(view.labels.length >= 5, view.labels.join(' '));
        view.lanes.forEach((count, k) => assert.ok(count >= 2, `lane ${k} has ${count} labels`));

        // The overlay's long name, cut in the legend, whole on hover.
        const overlay = await page.$eval('#kestrune-charts-1 .channel.overlay .name', (e) =>
            ({title: e.title, cut: e.scrollWidth > e.clientWidth}));
        assert.deepEqual(overlay, {title: `Run 2: ${LONG_NAME}`, cut: true});
    });

    test('the scatter\'s hover names the row nearest the cursor where points are dense', async () => {
        // Positions along the plot, each at whole CSS pixels as a mouse is.
        const checked = await page.evaluate(async () => {
            const u = window.kestruneViews.scatterPlot(1);
            u.root.scrollIntoView({block: 'center'});
            const run = window.kestruneReport.runs[0].view;
            const places = [];
            for (let i = 0; i < run.rows; i++) {
                places.push([u.valToPos(run.columns[0][i], 'x'), u.valToPos(run.columns[1][i], 'y')]);
            }
            return {places, box: u.over.getBoundingClientRect().toJSON()};
        });
        let tried = 0;
        for (let i = 150; i < checked.places.length && tried < 40; i += 3) {
            const [px, py] = checked.places[i];
            const at = {x: Math.round(px), y: Math.round(py)};
            const order = checked.places.map(([x, y], row) => [Math.hypot(x - at.x, y - at.y), row])
                .sort((a, b) => a[0] - b[0]);
            // Only where the nearest is clear of the next by a tenth of a pixel.
            if (order[1][0] - order[0][0] < 0.1 || order[0][0] > 5) {
                continue;
            }
            tried++;
            await page.mouse.move(checked.box.left + at.x, checked.box.top + at.y);
            // Where the cursor is, as the plot has it.
            const [readout, cx, cy] = await page.evaluate(() => {
                const u = window.kestruneViews.scatterPlot(1);
                return [document.querySelector('#run-1 .kv-readout').textContent, u.cursor.left,
                    u.cursor.top];
            });
            const nearest = checked.places.map(([x, y], row) => [Math.hypot(x - cx, y - cy), row])
                .sort((a, b) => a[0] - b[0]);
            if (nearest[1][0] - nearest[0][0] < 0.1) {
                continue;
            }
            const et = (nearest[0][1] * 0.05).toFixed(2);
            assert.ok(readout.startsWith(`ET ${et} s \u00b7`), `at ${at.x},${at.y}: ${readout}, ` +
                      `not the row at ET ${et}`);
        }
        assert.ok(tried >= 20, `${tried} places tried`);
    });

    test('switched to dark while open, the scatter\'s axis text turns light', async () => {
        // The mean brightness of the inked pixels under the scatter's plot: its
        // x axis's labels.
        const ink = () => page.evaluate(() => {
            const u = window.kestruneViews.scatterPlot(1);
            const box = u.bbox;
            const from = Math.ceil(box.top + box.height) + 4;
            const data = u.ctx.getImageData(box.left, from, box.width, u.ctx.canvas.height - from).data;
            let sum = 0, count = 0;
            for (let i = 0; i < data.length; i += 4) {
                if (data[i + 3] > 200) {
                    sum += (data[i] + data[i + 1] + data[i + 2]) / 3;
                    count++;
                }
            }
            return count > 20 ? sum / count : null;
        });
        const light = await ink();
        assert.ok(light !== null && light < 110, `light scheme: ${light}`);
        await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'dark'}]);
        try {
            await page.waitForFunction(() => getComputedStyle(document.body).backgroundColor ===
                                             'rgb(22, 24, 28)');
            const deadline = Date.now() + 20000;
            let dark = await ink();
            while (!(dark > 150) && Date.now() < deadline) {
                await new Promise((resolve) => setTimeout(resolve, 50));
                dark = await ink();
            }
            assert.ok(dark > 150, `dark scheme: ${dark}`);
        } finally {
            await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'light'}]);
        }
    });

    test('printed without background graphics, swatches, cells and the colour bar remain',
         async () => {
        await page.emulateMediaType('print');
        const shown = await page.evaluate(() => {
            // Swatches and the histogram's bars are borders, which print whatever the
            // setting (the charts paint the same colours, so the PDF cannot tell).
            const marks = Array.from(document.querySelectorAll('#run-1 .swatch, #run-1 .kv-bar'),
                (e) => {
                    const style = getComputedStyle(e);
                    return [style.borderTopStyle !== 'none' && parseFloat(style.borderTopWidth) >= 2,
                        style.backgroundImage === 'none' &&
                            style.backgroundColor === 'rgba(0, 0, 0, 0)'];
                });
            return {marks, cells: Array.from(document.querySelectorAll('#run-1 .kv-cell-table td'))
                .map((td) => td.style.backgroundColor).filter((c) => c !== '').slice(0, 5)};
        });
        await page.emulateMediaType('screen');
        assert.ok(shown.marks.length > 14, `${shown.marks.length} swatches and bars`);
        assert.deepEqual(new Set(shown.marks.map(String)), new Set(['true,true']));
        assert.equal(shown.cells.length, 5);
        const paint = pdfPaint(Buffer.from(await page.pdf({printBackground: false})));
        for (const css of shown.cells) {
            assert.ok(painted(paint, css), `a cell's ${css} printed`);
        }
        assert.ok(paint.gradient, 'the scatter\'s colour bar printed');
        support.assertClean(opened.seen);
    });
});
