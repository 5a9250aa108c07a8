// The live page in headless Chromium, served by kestrune-report --live: with
// the logger against the virtual ECU (every row on the page as logged, across
// a second run), and with a log this test writes line by line (the window,
// pause, readouts and their warnings, the address, a damaged line, a file
// replaced). Nothing may leave the page but its requests to its own server.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {after, before, describe, test} = require('node:test');

const live = require('./live_support.cjs');

// The newest ET drawn and each pane's x range.
async function shownRange(page) {
    return page.evaluate(() => {
        const k = window.kestruneLive;
        return {panes: k.panes.map(({chart: u}) => [u.scales.x.min, u.scales.x.max]),
            following: k.following, count: k.run ? k.run.count : 0};
    });
}

async function statusText(page) {
    return page.$eval('.live-status', (e) => e.textContent);
}

describe('live page', () => {
    let browser;
    let folder;
    before(async () => {
        folder = live.scratchFolder('kestrune-live-page-');
        browser = await live.launchBrowser();
    });
    after(async () => {
        if (browser) {
            await browser.close();
        }
        fs.rmSync(folder, {recursive: true, force: true});
    });

    test('the logger and the live view together: every row as logged, in order, across two runs',
         async () => {
             const here = path.join(folder, 'logger');
             fs.mkdirSync(here);
             live.prepareLogger(here);
             // The view before the log exists, as the demo starts it.
             const view = await live.startLiveView(here);
             const {page, seen} = await live.openLivePage(browser.browser, view);
             await live.waitFor('the page to say it waits for the log', async () =>
                 /Waiting for the log/.test(await statusText(page)));
             for (const run of [1, 2]) {
                 const logger = live.startLogger(here);
                 await page.waitForFunction((r) => {
                     const k = window.kestruneLive;
                     return k.run && k.run.number === r && k.run.count >= 40;
                 }, {timeout: 60000}, run);
                 if (run === 1 && process.env.KESTRUNE_ARTIFACTS) {
                     // What the page looks like while the logger runs, with a readout.
                     await page.select('.add-readout', '1');
                     await page.waitForFunction(() => {
                         const r = window.kestruneLive.run;
                         return r.et[r.count - 1] >= 8;
                     }, {timeout: 60000});
                     fs.mkdirSync(process.env.KESTRUNE_ARTIFACTS, {recursive: true});
                     await page.screenshot({path: path.join(process.env.KESTRUNE_ARTIFACTS,
                                                            'live-demo.png'), fullPage: true});
                 }
                 assert.deepEqual(await logger.stop(), {code: 0, signal: null}, logger.stderr());
                 const logged = live.logRuns(path.join(here, 'log.csv'));
                 assert.equal(logged.length, run);
                 const expected = logged[run - 1].rows;
                 await live.waitFor(`run ${run}'s ${expected.length} rows on the page`, async () =>
                     (await live.pageRows(page, run)).length >= expected.length);
                 assert.deepEqual(await live.pageRows(page, run), expected);
                 assert.equal(await page.evaluate((r) => window.kestruneLive.runs[r - 1].header,
                                                  run), logged[run - 1].header);
                 // The logger has stopped: the page says so.
                 await live.waitFor('the page to say no row has come', async () =>
                     /No row for [0-9]+ s/.test(await statusText(page)));
             }
             // The first run is still the page's, as it was.
             const logged = live.logRuns(path.join(here, 'log.csv'));
             assert.deepEqual(await live.pageRows(page, 1), logged[0].rows);
             // Both runs had the demo's four columns: the panes stayed.
             assert.equal(await page.$$eval('.pane', (panes) => panes.length), 4);

             assert.deepEqual(await view.stop(), {code: 0, signal: null}, view.output().stderr);
             await live.waitFor('the page to say the view has ended', async () =>
                 /The view has ended/.test(await statusText(page)));
             live.assertClean(seen);
             await page.close();
         });

    test('a long run drawn whole keeps its peaks and gaps', async () => {
        // 300,000 rows on a narrow page (over a thousand rows per pixel): Flat
        // holds 10 but for ten peaks and a dip, Other has a gap.
        const here = path.join(folder, 'long');
        fs.mkdirSync(here);
        const peaks = [];
        const lines = ['LogID,ET,Flat,Other,\r\n'];
        for (let i = 1; i <= 300000; i++) {
            let flat = i === 150001 ? -5 : 10;
            if (i % 29989 === 0) {
                flat = 50 + i / 29989;
                peaks.push(flat);
            }
            const other = i === 77777 ? 'nan' : (i % 100).toFixed(2);
            lines.push(`${i}, ${(i * 0.01).toFixed(2)}, ${flat.toFixed(2)}, ${other}, \r\n`);
        }
        fs.writeFileSync(path.join(here, 'log.csv'), lines.join(''));
        const view = await live.startLiveView(here);
        const {page, seen} = await live.openLivePage(browser.browser, view, '#window=all',
                                                     {width: 500, height: 900});
        await page.waitForFunction(() => {
            const k = window.kestruneLive;
            return k.run && k.run.count === 300000 && k.draws > 0 &&
                   k.panes[0].chart.scales.x.max === 3000;
        }, {timeout: 120000});
        const drawn = await page.evaluate(() => window.kestruneLive.panes.map(
            ({chart: u}) => ({points: u.data[0].length, values: u.data[1]})));
        // Far fewer points than rows, and every peak, the dip and the gap among them.
        assert.ok(drawn[0].points < 5000, `${drawn[0].points} points`);
        assert.deepEqual(peaks.filter((v) => !drawn[0].values.includes(v)), []);
        assert.ok(drawn[0].values.includes(-5));
        assert.ok(drawn[1].values.includes(null));
        assert.equal(Math.max(...drawn[1].values), 99);
        assert.deepEqual(await view.stop(), {code: 0, signal: null});
        live.assertClean(seen);
        await page.close();
    });

    describe('a log written line by line', () => {
        const NAMES = ['Coolant', 'EngineSpeed', 'Throttle', 'Boost', 'Load', 'AFR', 'Knock',
            'Timing', 'IntakeTemp', 'MAF', 'InjectorDuty', 'Battery', 'VehicleSpeed'];
        let here;
        let log;
        let view;
        let opened;
        let rows = 0;
        // Column c of row i: 100 c + i / 4, so that every value tells its row.
        function line(i) {
            return `${i}, ${(i * 0.1).toFixed(2)}, ` +
                   NAMES.map((name, c) => (100 * c + i / 4).toFixed(2)).join(', ') + ', \r\n';
        }
        function append(count) {
            let text = '';
            for (let k = 0; k < count; k++) {
                rows++;
                text += line(rows);
            }
            fs.appendFileSync(log, text, 'latin1');
        }
        async function waitForRows(count) {
            await opened.page.waitForFunction(
                (n) => window.kestruneLive.run && window.kestruneLive.run.count === n,
                {timeout: 60000}, count);
        }

        before(async () => {
            here = path.join(folder, 'written');
            fs.mkdirSync(here);
            log = path.join(here, 'log.csv');
            fs.writeFileSync(log, 'LogID,ET,' + NAMES.map((name) => name + ',').join('') +
                                  '\r\n');
            append(1000);
            view = await live.startLiveView(here);
            opened = await live.openLivePage(browser.browser, view);
            await waitForRows(1000);
        });
        after(async () => {
            if (opened) {
                await opened.page.close();
            }
            if (view) {
                await view.stop();
            }
        });

        test('the window follows the newest row; pause holds it while rows come in', async () => {
            const {page} = opened;
            // Row 1000 is at ET 100: the last 30 s by default, one pane per column.
            let shown = await shownRange(page);
            assert.equal(shown.panes.length, NAMES.length);
            for (const range of shown.panes) {
                assert.deepEqual(range, [70, 100]);
            }
            // A run shorter than the window fills it from its start.
            await page.select('.window-choice', '120');
            await page.waitForFunction(() => window.kestruneLive.panes[0].chart.scales.x.max ===
                                             0.1 + 120);
            await page.select('.window-choice', '30');
            append(100);
            await waitForRows(1100);
            await page.waitForFunction(() => window.kestruneLive.panes.every(
                ({chart: u}) => u.scales.x.min === 80 && u.scales.x.max === 110));

            await page.click('.follow');
            append(50);
            await waitForRows(1150);
            shown = await shownRange(page);
            assert.equal(shown.following, false);
            assert.deepEqual(shown.panes[0], [80, 110]);
            // Said once the rows are drawn (off screen, to the right).
            await page.waitForFunction(() => /50 rows since/.test(
                document.querySelector('.paused').textContent));
            // Back to the newest row.
            await page.click('.follow');
            await page.waitForFunction(() => window.kestruneLive.panes[0].chart.scales.x.max ===
                                             115);
            // A drag across a pane zooms there and pauses.
            const box = await page.$eval('.pane .u-over', (e) => {
                const r = e.getBoundingClientRect();
                return {x: r.left, y: r.top, width: r.width, height: r.height};
            });
            await page.mouse.move(box.x + box.width * 0.25, box.y + box.height / 2);
            await page.mouse.down();
            await page.mouse.move(box.x + box.width * 0.5, box.y + box.height / 2, {steps: 5});
            await page.mouse.up();
            await page.waitForFunction(() => window.kestruneLive.panes[0].chart.scales.x.max < 110);
            shown = await shownRange(page);
            assert.equal(shown.following, false);
            // A quarter to a half of 85..115, within a few pixels.
            assert.ok(Math.abs(shown.panes[0][0] - 92.5) < 1 && Math.abs(shown.panes[0][1] - 100) < 1,
                      JSON.stringify(shown.panes[0]));
            await page.keyboard.press('End');
            await page.waitForFunction(() => window.kestruneLive.following);
        });

        test('readouts warn by colour and beep when asked; the address keeps the page\'s state',
             async () => {
                 const {page} = opened;
                 // Boost (column 3) is 300 + i / 4: 300 + 1150 / 4 = 587.50 now.
                 await page.select('.add-readout', '3');
                 await page.select('.add-readout', '5');
                 const readout = '.readout:first-child';
                 assert.equal(await page.$eval(`${readout} .readout-value`, (e) => e.textContent),
                              '587.50');
                 assert.equal(await page.$eval(readout, (e) => e.classList.contains('warning')),
                              false);
                 await page.type(`${readout} input.high`, '590');
                 await page.keyboard.press('Tab');
                 append(20); // 592.50: above
                 await page.waitForSelector(`${readout}.warning`);
                 assert.equal(await page.$eval('.readout:nth-child(2)', (e) =>
                     e.classList.contains('warning')), false);
                 // Silent until the user switches the sound on.
                 assert.equal(await page.evaluate(() => window.kestruneLive.beeps), 0);
                 await page.click('.sound input');
                 await page.waitForFunction(() => window.kestruneLive.beeps > 0);
                 await page.type(`${readout} input.low`, '1');
                 await page.keyboard.press('Tab');

                 // A pane of two channels, and the 10-minute window.
                 await page.select('.pane:nth-child(2) select.add', '0');
                 await page.select('.window-choice', '600');
                 await page.waitForFunction(() => /panes=/.test(location.hash) &&
                                                  /window=600/.test(location.hash) &&
                                                  /readouts=3:1:590,5::/.test(location.hash));
                 const hash = await page.evaluate(() => location.hash);
                 await page.reload({waitUntil: 'load'});
                 await waitForRows(rows);
                 assert.equal(await page.evaluate(() => location.hash), hash);
                 assert.equal(await page.$eval('.window-choice', (e) => e.value), '600');
                 assert.deepEqual(await page.$$eval('.readout .name', (all) =>
                     all.map((e) => e.textContent)), ['Boost', 'AFR']);
                 assert.equal(await page.$eval(`${readout} input.high`, (e) => e.value), '590');
                 assert.equal(await page.$eval(`${readout} input.low`, (e) => e.value), '1');
                 await page.waitForSelector(`${readout}.warning`);
                 assert.deepEqual(await page.$$eval('.pane:nth-child(2) .channel .name', (all) =>
                     all.map((e) => e.textContent)), ['EngineSpeed', 'Coolant']);
                 // The sound is off again after a reload, as the browser wants a click for it.
                 assert.equal(await page.$eval('.sound input', (e) => e.checked), false);
             });

        test('a damaged line is counted; a log replaced by another file is followed again',
             async () => {
                 const {page, seen} = opened;
                 fs.appendFileSync(log, '1171, 117.10, garbage\r\n', 'latin1');
                 rows++; // the damaged line has the next line number
                 append(5);
                 await live.waitFor('the page to count the damaged line', async () =>
                     /1 damaged line skipped \(the first is line 1172\)/.test(
                         await statusText(page)));
                 await waitForRows(1175);
                 // A new connection (a tab the server dropped) gets the run again, once.
                 const before = await live.pageRows(page, 1);
                 await page.evaluate(() => window.kestruneLive.reconnect());
                 await page.waitForFunction(() => window.kestruneLive.run.replays === 1 &&
                                                  window.kestruneLive.run.count === 1175);
                 assert.deepEqual(await live.pageRows(page, 1), before);
                 assert.equal(await page.evaluate(() => window.kestruneLive.runs.length), 1);

                 fs.renameSync(log, path.join(here, 'old.csv'));
                 rows = 0;
                 fs.writeFileSync(log, 'LogID,ET,Coolant,\r\n1, 0.00, 85.00, \r\n' +
                                       '2, 0.10, 86.50, \r\n', 'latin1');
                 await page.waitForFunction(() => {
                     const k = window.kestruneLive;
                     return k.runs.length === 2 && k.run.count === 2;
                 }, {timeout: 60000});
                 assert.deepEqual(await live.pageRows(page, 2),
                                  ['1, 0.00, 85.00, ', '2, 0.10, 86.50, ']);
                 assert.match(await page.$eval('.live-note', (e) => e.textContent),
                              /replaced by another file/);
                 // One column now: one pane, and no readout of a column it lacks.
                 assert.equal(await page.$$eval('.pane', (all) => all.length), 1);
                 assert.equal(await page.$$eval('.readout', (all) => all.length), 0);
                 live.assertClean(seen);
             });
    });
});
