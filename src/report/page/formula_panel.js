// A run's computed channels, row filters and the jump to a condition: the
// panel where they are written (the first of the run's views) and what they
// change. A computed channel is a column after the logged ones, in the same
// names, titles and columns, so that panes, legends, the views and the
// statistics take it as they take a logged one. The filters make one mask of
// the rows they keep (run.rowFilter), which the views, the statistics and the
// export read and the panes shade.
//
// In the address (see address.js): "1.fx" the channels as JSON
// [[name, formula], ...], "1.flt" the filters [[name, expression, on], ...],
// "1.jump" the jump's expression.

function formulaEnv(data) {
    return {names: data.names, titles: data.titles, columns: data.columns, et: data.et,
        rows: data.rows};
}

// A JSON list of lists from the address, each entry's first two fields text.
function stateList(key) {
    var text = state.get(key);
    if (!text) {
        return [];
    }
    try {
        var list = JSON.parse(text);
        return Array.isArray(list) ? list.filter(function (entry) {
            return Array.isArray(entry) && typeof entry[0] === 'string' &&
                typeof entry[1] === 'string';
        }) : [];
    } catch (error) {
        return [];
    }
}

// The channels and filters the address holds, worked out before the first
// panes, which may show a channel.
function startFormulas(data) {
    var number = data.number;
    data.rowFilter = {keep: null, kept: data.rows, on: 0, spans: new Float64Array(0)};
    data.formulas = stateList(number + '.fx').map(function (entry) {
        return {name: entry[0], text: entry[1], problem: ''};
    });
    data.filters = stateList(number + '.flt').map(function (entry) {
        return {name: entry[0], text: entry[1], on: entry[2] !== 0, problem: ''};
    });
    data.jump = state.get(number + '.jump') || '';
    data.version = 0;
    computeChannels(data);
    computeFilters(data);
}

function channelName(data, k) {
    var name = data.formulas[k].name.trim();
    return name === '' ? 'channel ' + (k + 1) : name;
}

// The computed channels anew, each after the logged columns and the channels
// before it (which its formula may use). A channel whose formula fails is a
// column of gaps, so that the columns after it keep their places.
function computeChannels(data) {
    data.names.length = data.logged;
    data.titles.length = data.logged;
    data.columns.length = data.logged;
    data.version++;
    data.formulas.forEach(function (f, k) {
        var name = channelName(data, k), values = null;
        f.problem = '';
        if (data.names.indexOf(name) >= 0) {
            f.problem = 'Error: a column before it has the name "' + name + '"';
        } else if (f.text.trim() !== '') {
            var result = formulaValues(f.text, formulaEnv(data));
            if (result.error) {
                f.problem = formulaErrorText(f.text, result.error);
            } else {
                values = result.values;
            }
        }
        data.names.push(name);
        data.titles.push(name);
        data.columns.push(values || new Float64Array(data.rows).fill(NaN));
    });
}

// The rows every filter that is on keeps, and the stretches of ET that the
// others take out. A filter's rows are kept with it until its text changes
// or, when it uses a computed channel, the channels do.
function computeFilters(data) {
    var masks = [];
    data.filters.forEach(function (f) {
        f.problem = '';
        if (!f.on || f.text.trim() === '') {
            return;
        }
        var cache = f.cache;
        if (!cache || cache.text !== f.text || (cache.channels && cache.version !== data.version)) {
            var result = formulaMask(f.text, formulaEnv(data));
            cache = f.cache = {text: f.text, version: data.version, mask: result.mask || null,
                problem: result.error ? formulaErrorText(f.text, result.error) +
                                        '\n(left out until mended)' : '',
                channels: !!result.used && result.used.some(function (c) {
                    return c >= data.logged;
                })};
        }
        f.problem = cache.problem;
        if (cache.mask) {
            masks.push(cache.mask);
        }
    });
    var keep = null;
    if (masks.length === 1) {
        keep = masks[0];
    } else if (masks.length > 1) {
        keep = masks[0].slice();
        for (var m = 1; m < masks.length; m++) {
            var mask = masks[m];
            for (var r = 0; r < keep.length; r++) {
                keep[r] &= mask[r];
            }
        }
    }
    var f = data.rowFilter;
    f.keep = keep;
    f.on = masks.length;
    f.kept = data.rows;
    f.spans = new Float64Array(0);
    if (keep !== null) {
        removedStretches(data, keep);
    }
}

// The kept rows' count, and the stretches of removed rows as ET pairs, each
// from its first row to the row after its last (a row holds until the next
// one). Counted first, so that the pairs go straight into their array.
function removedStretches(data, keep) {
    var rows = data.rows, c = {kept: 0, stretches: 0}, from;
    for (from = 0; from < rows; from += ROW_BLOCK) {
        countStretches(c, keep, from, Math.min(rows, from + ROW_BLOCK));
    }
    var w = {spans: new Float64Array(2 * c.stretches), k: 0};
    for (from = 0; from < rows; from += ROW_BLOCK) {
        stretchesBlock(w, keep, data.et, from, Math.min(rows, from + ROW_BLOCK));
    }
    if (w.k < w.spans.length) {
        w.spans[w.k + 1] = data.et[rows - 1];
    }
    data.rowFilter.kept = c.kept;
    data.rowFilter.spans = w.spans;
}

function countStretches(c, keep, first, end) {
    var kept = 0, stretches = 0;
    for (var i = first; i < end; i++) {
        kept += keep[i];
        if (!keep[i] && (i === 0 || keep[i - 1])) {
            stretches++;
        }
    }
    c.kept += kept;
    c.stretches += stretches;
}

function stretchesBlock(w, keep, et, first, end) {
    var spans = w.spans, k = w.k;
    for (var i = first; i < end; i++) {
        if (!keep[i] && (i === 0 || keep[i - 1])) {
            spans[k] = et[i];
        } else if (keep[i] && i > 0 && !keep[i - 1]) {
            spans[k + 1] = et[i];
            k += 2;
        }
    }
    w.k = k;
}

function saveFormulas(data) {
    putState(data.number + '.fx', data.formulas.length === 0 ? null : JSON.stringify(
        data.formulas.map(function (f) {
            return [f.name, f.text];
        })));
}

function saveFilters(data) {
    putState(data.number + '.flt', data.filters.length === 0 ? null : JSON.stringify(
        data.filters.map(function (f) {
            return [f.name, f.text, f.on ? 1 : 0];
        })));
}

function keptText(data) {
    var f = data.rowFilter;
    if (f.on === 0) {
        return '';
    }
    return (f.on === 1 ? 'The filter keeps ' : 'The ' + f.on + ' filters keep ') +
        f.kept.toLocaleString('en-US') + ' of ' + data.rows.toLocaleString('en-US') + ' rows.';
}

// Pane column c after channel removed went: its new place, or -1.
function movedColumn(c, removed) {
    return removed < 0 || c < removed ? c : c === removed ? -1 : c - 1;
}

// Every run's panes after this run's channels from place from on changed:
// columns that are gone leave their panes (removed: the place of a channel
// taken out, or -1; added: a channel to show in a pane of its own, or -1).
// This run's panes of logged columns and earlier channels stay as they are.
function panesAfterChannels(run, from, removed, added) {
    report.runs.forEach(function (r) {
        var changed = false;
        var configs = r.configs.map(function (config) {
            var columns = config.columns;
            if (r === run) {
                columns = columns.map(function (c) {
                    return movedColumn(c, removed);
                }).filter(function (c) {
                    return c >= 0 && c < run.data.names.length;
                });
            }
            var overlay = config.overlay;
            if (overlay && overlay.run === run.data.number && overlay.column >= from) {
                var moved = movedColumn(overlay.column, removed);
                changed = true;
                overlay = moved >= 0 && moved < run.data.names.length
                              ? {run: overlay.run, column: moved, offset: overlay.offset}
                              : null;
            }
            return {columns: columns, overlay: overlay, emptied: columns.length === 0 &&
                config.columns.length > 0};
        }).filter(function (config) {
            // A pane of nothing but channels taken out goes with them.
            return !config.emptied || config.overlay !== null;
        }).map(function (config) {
            return {columns: config.columns, overlay: config.overlay};
        });
        if (r === run) {
            if (added >= 0) {
                configs.push({columns: [added], overlay: null});
            }
            updatePanes(run, configs, function (config) {
                return config.columns.some(function (c) {
                    return c >= from;
                }) || (config.overlay !== null && config.overlay.run === run.data.number &&
                       config.overlay.column >= from);
            });
        } else if (changed) {
            setPanes(r, configs, null);
        } else {
            // Their overlay choices list this run's channels as they are now.
            r.panes.forEach(function (pane) {
                if (pane.overlayChoice) {
                    fillOverlayChoices(r, pane.overlayChoice, pane.config);
                }
            });
        }
    });
}

// After a change of filters, or (channels true) of the computed channels
// from place from on (removed: the place of one taken out, added: a channel
// to show in a pane of its own). The times (performance.now()) are kept for
// the benchmarks.
function rowsChanged(run, channels, from, removed, added) {
    var data = run.data, times = {started: performance.now(), computedAt: 0, panesAt: 0};
    run.rowTimings = times;
    if (channels) {
        computeChannels(data);
        saveFormulas(data);
    }
    computeFilters(data);
    saveFilters(data);
    times.computedAt = performance.now();
    if (channels) {
        panesAfterChannels(run, from, removed, added);
    } else {
        run.panes.forEach(function (pane) {
            pane.chart.redraw(false);
        });
    }
    times.panesAt = performance.now();
    run.keptText.textContent = keptText(data);
    statisticsLater(run);
    run.rowListeners.forEach(function (listener) {
        listener(channels, removed, from);
    });
    if (run.formulaPanel) {
        showProblems(run);
    }
}

function showProblems(run) {
    var panel = run.formulaPanel, data = run.data;
    // Lines of a channel or filter just taken out are about to go.
    panel.formulaRows.forEach(function (row, k) {
        row.problem.textContent = data.formulas[k] ? data.formulas[k].problem : '';
    });
    panel.filterRows.forEach(function (row, k) {
        row.problem.textContent = data.filters[k] ? data.filters[k].problem : '';
    });
    panel.kept.textContent = keptText(data);
}

function panelInput(className, value, label, placeholder) {
    var input = element('input', className);
    input.type = 'text';
    input.value = value;
    input.spellcheck = false;
    input.setAttribute('aria-label', label);
    if (placeholder) {
        input.placeholder = placeholder;
    }
    return input;
}

function panelButton(text, label) {
    var b = element('button', 'kv-button', text);
    b.type = 'button';
    if (label) {
        b.setAttribute('aria-label', label);
        b.title = label;
    }
    return b;
}

// One channel's line: name = formula, a remove button, its problem.
function channelRow(run, k) {
    var data = run.data, f = data.formulas[k];
    var line = element('div', 'kf-line');
    var name = panelInput('kf-name', f.name, 'Name of channel ' + (k + 1), 'name');
    var text = panelInput('kf-formula', f.text, 'Formula of channel ' + (k + 1),
                          'a formula, such as AFR / 14.7');
    var remove = panelButton('\u00d7', 'Remove channel ' + (k + 1));
    var problem = element('pre', 'kf-problem');
    problem.setAttribute('role', 'status');
    line.appendChild(name);
    line.appendChild(element('span', 'kf-equals', '='));
    line.appendChild(text);
    line.appendChild(remove);
    name.addEventListener('change', function () {
        f.name = name.value;
        rowsChanged(run, true, data.logged + k, -1, -1);
    });
    text.addEventListener('change', function () {
        var first = f.text.trim() === '' && text.value.trim() !== '';
        f.text = text.value;
        rowsChanged(run, true, data.logged + k, -1, first ? data.logged + k : -1);
    });
    remove.addEventListener('click', function () {
        data.formulas.splice(k, 1);
        rowsChanged(run, true, data.logged + k, data.logged + k, -1);
        drawFormulaLists(run, 'channel');
    });
    return {line: line, problem: problem, focus: name};
}

// One filter's line: on or off, name, expression, remove, its problem.
function filterRow(run, k) {
    var data = run.data, f = data.filters[k];
    var line = element('div', 'kf-line');
    var on = element('input', 'kf-on');
    on.type = 'checkbox';
    on.checked = f.on;
    on.setAttribute('aria-label', 'Filter ' + (k + 1) + ' on');
    var name = panelInput('kf-name', f.name, 'Name of filter ' + (k + 1), 'name');
    var text = panelInput('kf-formula', f.text, 'Expression of filter ' + (k + 1),
                          'rows to keep, such as Coolant > 80 and not (AFR > 19)');
    var remove = panelButton('\u00d7', 'Remove filter ' + (k + 1));
    var problem = element('pre', 'kf-problem');
    problem.setAttribute('role', 'status');
    line.appendChild(on);
    line.appendChild(name);
    line.appendChild(element('span', 'kf-equals', 'keeps'));
    line.appendChild(text);
    line.appendChild(remove);
    on.addEventListener('change', function () {
        f.on = on.checked;
        rowsChanged(run, false, 0, -1, -1);
    });
    name.addEventListener('change', function () {
        f.name = name.value;
        saveFilters(data);
    });
    text.addEventListener('change', function () {
        f.text = text.value;
        rowsChanged(run, false, 0, -1, -1);
    });
    remove.addEventListener('click', function () {
        data.filters.splice(k, 1);
        rowsChanged(run, false, 0, -1, -1);
        drawFormulaLists(run, 'filter');
    });
    return {line: line, problem: problem, focus: on};
}

// The lists of channels and filters anew; focus on the last line of the list
// that changed (or its add button).
function drawFormulaLists(run, changed) {
    var panel = run.formulaPanel, data = run.data;
    panel.formulaRows = data.formulas.map(function (f, k) {
        return channelRow(run, k);
    });
    panel.filterRows = data.filters.map(function (f, k) {
        return filterRow(run, k);
    });
    [[panel.channelList, panel.formulaRows], [panel.filterList, panel.filterRows]].forEach(
        function (pair) {
            pair[0].replaceChildren();
            pair[1].forEach(function (row) {
                pair[0].appendChild(row.line);
                pair[0].appendChild(row.problem);
            });
        });
    showProblems(run);
    if (changed) {
        var rows = changed === 'channel' ? panel.formulaRows : panel.filterRows;
        var add = changed === 'channel' ? panel.addChannel : panel.addFilter;
        (rows.length ? rows[rows.length - 1].focus : add).focus();
    }
}

var FORMULA_HELP = [
    'AFR / 14.7                       numbers, column names, + - * / ^ ( )',
    '"Boost (psi)" * 6.895            a name with spaces or symbols in quotes ("" for ")',
    'Coolant > 80 and not (AFR > 19)  < <= > >= = !=, and or not; a test is 1 or 0',
    'abs(x)  min(a, b)  max(a, b)     if(test, then, otherwise)',
    'prev(x)  prev(x, 3)              the previous row\'s value, 3 rows back',
    'rate(x)                          change per second since the previous row',
    'avg(x, 10)  avg(x, 2s)           mean of the last 10 rows, of the last 2 s',
    'shift(x, 0.5)                    x as it was 0.5 s earlier (negative: later)',
    'ET                               the row\'s time',
].join('\n');

function makeFormulaPanel(run) {
    var data = run.data;
    var box = element('section', 'kv-view kf-panel');
    box.appendChild(element('h3', 'kv-heading', 'Channels and filters'));
    var panel = {box: box, formulaRows: [], filterRows: []};
    run.formulaPanel = panel;

    box.appendChild(element('h4', 'kf-heading', 'Computed channels'));
    panel.channelList = element('div', 'kf-list');
    box.appendChild(panel.channelList);
    panel.addChannel = panelButton('Add a channel');
    panel.addChannel.classList.add('kf-add-channel');
    box.appendChild(panel.addChannel);
    panel.addChannel.addEventListener('click', function () {
        data.formulas.push({name: 'channel ' + (data.formulas.length + 1), text: '',
            problem: ''});
        rowsChanged(run, true, data.names.length, -1, -1);
        drawFormulaLists(run, 'channel');
    });

    box.appendChild(element('h4', 'kf-heading', 'Row filters'));
    panel.filterList = element('div', 'kf-list');
    box.appendChild(panel.filterList);
    panel.addFilter = panelButton('Add a filter');
    panel.addFilter.classList.add('kf-add-filter');
    box.appendChild(panel.addFilter);
    panel.addFilter.addEventListener('click', function () {
        data.filters.push({name: 'filter ' + (data.filters.length + 1), text: '', on: true,
            problem: ''});
        saveFilters(data);
        drawFormulaLists(run, 'filter');
    });
    panel.kept = element('p', 'kf-kept');
    panel.kept.setAttribute('role', 'status');
    box.appendChild(panel.kept);
    box.appendChild(element('p', 'kv-note', 'The filters that are on choose the rows of the ' +
        'cell table, the scatter plot, the statistics and (when asked) the export; the ' +
        'panes shade the time they take out.'));

    box.appendChild(element('h4', 'kf-heading', 'Jump to a condition'));
    var jumpLine = element('div', 'kf-line');
    panel.jump = panelInput('kf-formula kf-jump', data.jump, 'Jump to where this holds',
                            'such as ThrottlePosition > 90');
    panel.previous = panelButton('\u25c0 Previous', 'The previous row where it starts to ' +
                                 'hold ([)');
    panel.next = panelButton('Next \u25b6', 'The next row where it starts to hold (])');
    jumpLine.appendChild(panel.jump);
    jumpLine.appendChild(panel.previous);
    jumpLine.appendChild(panel.next);
    box.appendChild(jumpLine);
    panel.jumpMessage = element('pre', 'kf-problem');
    panel.jumpMessage.setAttribute('role', 'status');
    box.appendChild(panel.jumpMessage);
    panel.jump.addEventListener('change', function () {
        data.jump = panel.jump.value;
        putState(data.number + '.jump', data.jump.trim() === '' ? null : data.jump);
    });
    panel.jump.addEventListener('keydown', function (event) {
        if (event.key === 'Enter') {
            data.jump = panel.jump.value;
            putState(data.number + '.jump', data.jump.trim() === '' ? null : data.jump);
            jumpTo(run, event.shiftKey ? -1 : 1);
            event.preventDefault();
        }
    });
    panel.previous.addEventListener('click', function () {
        jumpTo(run, -1);
    });
    panel.next.addEventListener('click', function () {
        jumpTo(run, 1);
    });

    var help = element('details', 'kf-help');
    help.appendChild(element('summary', null, 'How to write a formula'));
    help.appendChild(element('pre', null, FORMULA_HELP));
    box.appendChild(help);
    drawFormulaLists(run, null);
    return box;
}

// The rows where the jump's expression holds, worked out again when it or
// the channels change.
function jumpMask(run) {
    var data = run.data, cache = run.jumpCache;
    if (cache && cache.text === data.jump && cache.version === data.version) {
        return cache;
    }
    var result = formulaMask(data.jump, formulaEnv(data));
    run.jumpCache = {text: data.jump, version: data.version, mask: result.mask || null,
        problem: result.error ? formulaErrorText(data.jump, result.error) : ''};
    return run.jumpCache;
}

// Moves the cursor to the next (direction 1) or previous (-1) row where the
// jump's expression starts to hold, from the cursor's row (or the zoom's
// start), and the zoom, kept as wide, to show it.
function jumpTo(run, direction) {
    var data = run.data, panel = run.formulaPanel;
    function say(text) {
        if (panel) {
            panel.jumpMessage.textContent = text;
        }
    }
    if (data.jump.trim() === '') {
        say('Type an expression to jump to, such as ThrottlePosition > 90.');
        return -1;
    }
    var found = jumpMask(run);
    if (!found.mask) {
        say(found.problem);
        return -1;
    }
    var mask = found.mask;
    var from = run.row != null ? run.row : lowerBound(data.et, run.min) - 1;
    var i = -1;
    if (direction > 0) {
        for (var k = from + 1; k < data.rows; k++) {
            if (mask[k] && (k === 0 || !mask[k - 1])) {
                i = k;
                break;
            }
        }
    } else {
        for (var j = Math.min(from, data.rows) - 1; j >= 0; j--) {
            if (mask[j] && (j === 0 || !mask[j - 1])) {
                i = j;
                break;
            }
        }
    }
    if (i < 0) {
        say('No ' + (direction > 0 ? 'later' : 'earlier') + ' row where it starts to hold.');
        return -1;
    }
    say('');
    var et = data.et[i];
    if (et < run.min || et > run.max) {
        var span = run.max - run.min;
        zoom(run, et - span / 2, et + span / 2);
    }
    showRow(run, i, null);
    return i;
}
