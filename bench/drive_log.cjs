// The long drive of the views' benchmarks: ROWS rows of 13 columns, idle to
// the limiter and back every 5,000 rows, the other columns following.
'use strict';

const support = require('../tests/browser/browser_support.cjs');

const NAMES = ['Coolant', 'EngineSpeed', 'Throttle', 'Boost', 'Load', 'AFR', 'KnockCorrection',
    'IgnitionTiming', 'IntakeTemp', 'MAF', 'InjectorDuty', 'Battery', 'VehicleSpeed'];

function writeDriveLog(file, rows) {
    const drive = [];
    for (let i = 1; i <= rows; i++) {
        const phase = (i % 5000) / 5000;
        const ramp = phase < 0.5 ? 2 * phase : 2 - 2 * phase;
        const speed = Math.floor((800 + 6200 * ramp) * 4) / 4;
        const load = 15 + 80 * ramp * ((i % 7) / 6);
        drive.push([i * 0.004, 85 + Math.floor(i / 20000), speed, 100 * phase,
            -61.3 + 180 * phase * phase, load, 14.7 - 3 * ramp + (i % 11) / 10, -(i % 5) / 2,
            10 + 20 * ramp, 25 + (i % 3), 2 + 200 * ramp, 80 * ramp, 13.8 + (i % 4) / 10,
            120 * ramp]);
    }
    support.writeLog(file, [{names: NAMES, rows: drive}]);
}

module.exports = {NAMES, writeDriveLog};
