// Units: what each column of a run is measured in, as the user sets it, and
// a display conversion between the usual pairs. The log says nothing of
// units, so none is guessed. The logged values stay as they are (the CSV
// export keeps the log's bytes); the panes, legends, views and the run's
// statistics show the converted ones, on the unit's own decimals.
//
// In the address: "N.units" is "column:unit" or "column:unit>shown" per
// column, joined by ","; "N.stoich" the stoichiometric ratio when it is not
// 14.7.

var STOICH_DEFAULT = 14.7;
// shown = a * logged + b; 'stoich' and '1/stoich' read the run's ratio.
var UNIT_CONVERSIONS = {
    '\u00b0C': {'\u00b0F': [1.8, 32]},
    '\u00b0F': {'\u00b0C': [1 / 1.8, -32 / 1.8]},
    'kPa': {'psi': [1 / 6.894757, 0], 'bar': [0.01, 0]},
    'psi': {'kPa': [6.894757, 0], 'bar': [0.06894757, 0]},
    'bar': {'kPa': [100, 0], 'psi': [14.503774, 0]},
    'km/h': {'mph': [1 / 1.609344, 0]},
    'mph': {'km/h': [1.609344, 0]},
    '\u03bb': {'AFR': ['stoich', 0]},
    'AFR': {'\u03bb': ['1/stoich', 0]},
};
// Units offered as the user types; any other text is a unit too.
var COMMON_UNITS = ['\u00b0C', '\u00b0F', 'kPa', 'psi', 'bar', 'km/h', 'mph', '\u03bb', 'AFR',
    'rpm', '%', 'V', 'ms', '\u00b0', 'g/s', 'mg/stroke'];
var UNIT_DECIMALS = {'\u03bb': 3, 'bar': 3};
var UNIT_LENGTH = 16;
var UNIT_COLUMNS = 4096;

// A unit as typed, without the separators its state uses.
function cleanUnit(text) {
    return String(text || '').replace(/[,>\u0000-\u001f]/g, '').trim().slice(0, UNIT_LENGTH);
}

function parseUnits(text, count) {
    var units = [];
    for (var c = 0; c < count; c++) {
        units.push(null);
    }
    (text || '').split(',').forEach(function (part) {
        var at = part.indexOf(':');
        var c = Number(part.slice(0, at));
        if (at <= 0 || !(c >= 0 && c < count && Math.floor(c) === c)) {
            return;
        }
        var halves = part.slice(at + 1).split('>');
        var unit = cleanUnit(halves[0]), shown = cleanUnit(halves[1]);
        if (unit !== '') {
            units[c] = {unit: unit,
                shown: shown !== '' && UNIT_CONVERSIONS[unit] && UNIT_CONVERSIONS[unit][shown]
                           ? shown : ''};
        }
    });
    return units;
}

function unitsText(units) {
    var parts = [];
    units.forEach(function (u, c) {
        if (u) {
            parts.push(c + ':' + u.unit + (u.shown ? '>' + u.shown : ''));
        }
    });
    return parts.join(',');
}

// The run's units and ratio from the address. A unit may name a computed
// channel, which comes after the logged columns.
function readUnits(run) {
    var number = run.data.number;
    run.units = parseUnits(state.get(number + '.units'), UNIT_COLUMNS);
    var ratio = Number(state.get(number + '.stoich'));
    run.stoich = ratio > 0 && isFinite(ratio) ? ratio : STOICH_DEFAULT;
    run.shownCache = [];
}

// [a, b] of the column's conversion, or null when it shows as logged.
function conversionOf(run, c) {
    var u = run.units && run.units[c];
    if (!u || !u.shown) {
        return null;
    }
    var f = UNIT_CONVERSIONS[u.unit][u.shown];
    var a = f[0] === 'stoich' ? run.stoich : f[0] === '1/stoich' ? 1 / run.stoich : f[0];
    return [a, f[1]];
}

function roundTo(v, decimals) {
    var scale = Math.pow(10, decimals);
    return Math.round(v * scale) / scale;
}

function unitDecimals(run, c) {
    var u = run.units && run.units[c];
    return u && u.shown && UNIT_DECIMALS[u.shown] ? UNIT_DECIMALS[u.shown] : 2;
}

// The column's values as the panes and views show them: converted once per
// column, conversion and (for a computed channel) computation.
function shownColumn(run, c) {
    var values = run.data.columns[c], f = conversionOf(run, c);
    if (!f || !values) {
        return values;
    }
    var key = f.join(':'), hit = run.shownCache[c];
    if (hit && hit.source === values && hit.key === key) {
        return hit.values;
    }
    var decimals = unitDecimals(run, c), out = new Float64Array(values.length);
    for (var i = 0; i < values.length; i++) {
        var v = values[i];
        out[i] = isFinite(v) ? roundTo(f[0] * v + f[1], decimals) : v;
    }
    run.shownCache[c] = {source: values, key: key, values: out};
    return out;
}

// What the views read as the run's columns: the shown ones, the same array
// made anew in place when the units or the computed channels change.
function refreshShownColumns(run, list) {
    list.length = 0;
    run.data.columns.forEach(function (values, c) {
        list.push(shownColumn(run, c));
    });
    return list;
}

// The unit the column is shown in, or ''.
function unitLabel(run, c) {
    var u = run.units && run.units[c];
    return u ? u.shown || u.unit : '';
}

function titleWithUnit(run, c) {
    var unit = unitLabel(run, c);
    return title(run, c) + (unit ? ' (' + unit + ')' : '');
}

// Row i of column c as the legend shows it: as logged, or converted.
function shownText(run, i, c) {
    if (!conversionOf(run, c)) {
        return fieldText(run.data, i, c + 2);
    }
    var v = shownColumn(run, c)[i];
    return isFinite(v) ? v.toFixed(unitDecimals(run, c)) : fieldText(run.data, i, c + 2);
}

// The run's statistics table (written with the page) in the units shown:
// each figure converted from the one logged, kept on its cell.
function statisticsInUnits(run) {
    var section = document.getElementById(K.runSectionPrefix + run.data.number);
    var table = section ? section.querySelector('table.' + K.statisticsClass) : null;
    if (!table) {
        return;
    }
    Array.prototype.forEach.call(table.tBodies[0].rows, function (tr, c) {
        if (c >= run.data.names.length) {
            return;
        }
        var f = conversionOf(run, c), decimals = unitDecimals(run, c);
        Array.prototype.forEach.call(tr.cells, function (td, k) {
            if (td.kvLogged === undefined) {
                td.kvLogged = td.textContent;
            }
            if (k === 0) {
                var unit = unitLabel(run, c);
                td.textContent = td.kvLogged + (unit ? ' (' + unit + ')' : '');
            } else if (k <= 4) {
                var v = Number(td.kvLogged);
                td.textContent = f && td.kvLogged !== '' && isFinite(v)
                                     ? roundTo(f[0] * v + f[1], decimals).toFixed(decimals)
                                     : td.kvLogged;
            }
        });
    });
}

// A unit changed: the address, then everything that shows the column.
function setUnits(run, units, stoich) {
    var number = run.data.number;
    putState(number + '.units', unitsText(units));
    putState(number + '.stoich', stoich === STOICH_DEFAULT ? null : stoich);
    readUnits(run);
    setPanes(run, run.configs, null);
    statisticsInUnits(run);
    if (run.view) {
        refreshShownColumns(run, run.view.columns);
        var view = views[number];
        if (view) {
            kept.delete(run.view);
            schedule(view);
        }
    }
}

// A computed channel taken out: the units of the channels after it move
// with them.
function unitsAfterRemoval(run, removed) {
    var units = run.units.slice();
    units.splice(removed, 1);
    units.push(null);
    setUnits(run, units, run.stoich);
}

// The views' section for units: each column's unit and how it shows.
function makeUnits(view, run) {
    var box = element('details', 'kv-view kv-units');
    box.appendChild(element('summary', 'kv-heading', 'Units'));
    var list = element('datalist');
    list.id = 'kv-units-' + run.data.number;
    COMMON_UNITS.forEach(function (unit) {
        list.appendChild(element('option', null, unit)).value = unit;
    });
    box.appendChild(list);
    var table = element('table', 'kv-unit-table');
    var head = element('tr');
    ['Column', 'Logged in', 'Shown in'].forEach(function (text) {
        var th = element('th', null, text);
        th.scope = 'col';
        head.appendChild(th);
    });
    table.appendChild(head);
    var inputs = [], choices = [];
    var ratio = element('input', 'kv-stoich');
    ratio.type = 'number';
    ratio.step = '0.01';
    ratio.min = '0.1';
    ratio.value = String(run.stoich);

    function changed() {
        var units = run.units.slice();
        inputs.forEach(function (input, c) {
            var unit = cleanUnit(input.value);
            units[c] = unit === '' ? null : {unit: unit, shown: choices[c].value};
        });
        var r = Number(ratio.value);
        setUnits(run, units, r > 0 && isFinite(r) ? r : STOICH_DEFAULT);
        inputs.forEach(function (input, c) {
            fillChoices(choices[c], run.units[c]);
        });
    }

    // The logged columns and the computed channels there are now.
    run.data.names.forEach(function (name, c) {
        var tr = element('tr');
        var th = element('th', null, title(run, c));
        th.scope = 'row';
        tr.appendChild(th);
        var input = element('input', 'kv-unit');
        input.type = 'text';
        input.setAttribute('list', list.id);
        input.spellcheck = false;
        input.maxLength = UNIT_LENGTH;
        input.setAttribute('aria-label', 'Unit of ' + title(run, c));
        input.value = run.units[c] ? run.units[c].unit : '';
        var choice = element('select', 'kv-unit-shown');
        choice.setAttribute('aria-label', 'Show ' + title(run, c) + ' in');
        fillChoices(choice, run.units[c]);
        input.addEventListener('change', changed);
        choice.addEventListener('change', changed);
        inputs.push(input);
        choices.push(choice);
        [input, choice].forEach(function (control) {
            var td = element('td');
            td.appendChild(control);
            tr.appendChild(td);
        });
        table.appendChild(tr);
    });
    ratio.addEventListener('change', changed);
    box.appendChild(table);
    box.appendChild(labelled('Stoichiometric ratio (AFR at \u03bb = 1)', ratio));
    // Open when the address set a unit, so that it shows why values differ.
    box.open = run.units.some(function (u) {
        return u !== null;
    });
    return {box: box, inputs: inputs, choices: choices, ratio: ratio};
}

function fillChoices(select, u) {
    select.replaceChildren();
    var asLogged = element('option', null, 'as logged');
    asLogged.value = '';
    select.appendChild(asLogged);
    Object.keys(u && UNIT_CONVERSIONS[u.unit] ? UNIT_CONVERSIONS[u.unit] : {}).forEach(
        function (to) {
            select.appendChild(element('option', null, to)).value = to;
        });
    select.value = u && u.shown ? u.shown : '';
    select.disabled = select.options.length < 2;
}
