// Layouts: one run's whole state (its panes, the views' choices, units, and
// whatever else the page keeps in its address for the run, formulas and
// filters included) under a name, saved in the browser, exported and
// imported as a small JSON file, and applied to a run of any log.
//
// A layout is the run's part of the address with column numbers turned into
// column names, and back into the other run's numbers when applied. A key
// that holds column numbers says how in LAYOUT_CODECS; every other key is
// carried as its text, so that state added later travels with no code here.
// What a layout names and the run lacks is left out and said on the page.
// The zoom is the log's own and stays.

var LAYOUT_FORMAT = 1;
var LAYOUT_STORE = 'kestrune.layouts';
var LAYOUT_NOTE = 'kestrune.layoutNote';
var LAYOUT_MAX_BYTES = 1 << 20;
var LAYOUT_KEPT_OUT = {zoom: true};

// Each codec turns a key's value into names (toNames(value, run)) and back
// (toNumbers(named, to, missing) gives the value, or null to leave it out;
// to.titles are the run's columns as they will be, to.run the run).
var columnCodec = {
    toNames: function (value, run) {
        var c = Number(value);
        return Number.isInteger(c) && c >= 0 && c < run.data.titles.length
                   ? {column: run.data.titles[c]} : value;
    },
    toNumbers: function (named, to, missing) {
        if (typeof named === 'string') {
            return named;
        }
        var c = columnByName(to, named && named.column, missing);
        return c < 0 ? null : String(c);
    },
};

var LAYOUT_CODECS = {
    'panes': {
        toNames: function (value, run) {
            return parsePanes(run, value).map(function (pane) {
                var named = {columns: pane.columns.map(function (c) {
                    return run.data.titles[c];
                })};
                if (pane.overlay) {
                    named.overlay = {run: pane.overlay.run, offset: pane.overlay.offset,
                        column: runByNumber(pane.overlay.run).data.titles[pane.overlay.column]};
                }
                return named;
            });
        },
        toNumbers: function (named, to, missing) {
            if (!Array.isArray(named)) {
                return null;
            }
            var run = to.run;
            var panes = [];
            named.forEach(function (p) {
                var wanted = p && Array.isArray(p.columns) ? p.columns : [];
                var columns = [];
                wanted.forEach(function (name) {
                    var c = columnByName(to, name, missing);
                    if (c >= 0 && columns.indexOf(c) < 0) {
                        columns.push(c);
                    }
                });
                var overlay = null, o = p ? p.overlay : null;
                if (o && typeof o === 'object') {
                    var other = runByNumber(Number(o.run));
                    var oc = other && other !== run ? other.data.titles.indexOf(String(o.column))
                                                    : -1;
                    if (oc >= 0 && isFinite(Number(o.offset))) {
                        overlay = {run: other.data.number, column: oc, offset: Number(o.offset)};
                    } else {
                        missing.push('Run ' + o.run + ': ' + o.column);
                    }
                }
                // A pane whose channels are all missing goes with them.
                if (columns.length > 0 || overlay || wanted.length === 0) {
                    panes.push({columns: columns, overlay: overlay});
                }
            });
            return panesText(panes);
        },
    },
    'units': {
        toNames: function (value, run) {
            var named = {};
            parseUnits(value, run.data.names.length).forEach(function (u, c) {
                if (u) {
                    named[run.data.titles[c]] = u.unit + (u.shown ? '>' + u.shown : '');
                }
            });
            return named;
        },
        toNumbers: function (named, to, missing) {
            if (!named || typeof named !== 'object') {
                return null;
            }
            var parts = [];
            Object.keys(named).forEach(function (name) {
                var c = columnByName(to, name, missing);
                if (c >= 0) {
                    parts.push(c + ':' + String(named[name]).replace(/,/g, ''));
                }
            });
            return parts.join(',');
        },
    },
    'v.x': columnCodec,
    'v.y': columnCodec,
    'v.z': columnCodec,
    'v.sx': columnCodec,
    'v.sy': columnCodec,
    'v.sc': columnCodec,
    'v.hc': columnCodec,
};

// The column of the run by that name, or -1 (and the name noted as missing).
function columnByName(to, name, missing) {
    var c = to.titles.indexOf(String(name));
    if (c < 0 && missing.indexOf(String(name)) < 0) {
        missing.push(String(name));
    }
    return c;
}

function layoutOf(run, name) {
    var prefix = run.data.number + '.', named = {};
    state.forEach(function (value, key) {
        if (key.indexOf(prefix) !== 0) {
            return;
        }
        var rest = key.slice(prefix.length);
        if (!LAYOUT_KEPT_OUT[rest]) {
            named[rest] = LAYOUT_CODECS[rest] ? LAYOUT_CODECS[rest].toNames(value, run) : value;
        }
    });
    return {kestruneLayout: LAYOUT_FORMAT, name: name, columns: run.data.titles.slice(),
        state: named};
}

// The layout's state for this run, and what of it the run lacks; null when
// it is not a layout at all.
function layoutState(run, layout) {
    if (!layout || typeof layout !== 'object' || layout.kestruneLayout !== LAYOUT_FORMAT ||
        !layout.state || typeof layout.state !== 'object' || Array.isArray(layout.state)) {
        return null;
    }
    var missing = [], values = {};
    // The run's columns once the layout's computed channels (formula_panel.js)
    // follow its logged ones, in the layout's order.
    var titles = run.data.titles.slice(0, run.data.logged);
    var fx = layout.state.fx;
    try {
        fx = typeof fx === 'string' ? JSON.parse(fx) : [];
    } catch (error) {
        fx = [];
    }
    (Array.isArray(fx) ? fx : []).forEach(function (entry, k) {
        var name = Array.isArray(entry) && typeof entry[0] === 'string' ? entry[0].trim() : '';
        titles.push(name === '' ? 'channel ' + (k + 1) : name);
    });
    var to = {run: run, titles: titles};
    Object.keys(layout.state).forEach(function (key) {
        var named = layout.state[key];
        if (!/^[A-Za-z0-9_.-]{1,64}$/.test(key) || LAYOUT_KEPT_OUT[key]) {
            return;
        }
        var value = LAYOUT_CODECS[key] ? LAYOUT_CODECS[key].toNumbers(named, to, missing)
                                       : (typeof named === 'string' ? named : null);
        if (value !== null && value !== '') {
            values[key] = value;
        }
    });
    return {values: values, missing: missing};
}

// The run's state becomes the layout's, and the page starts again from its
// address as after a reload: every part of it reads its state there.
function applyLayout(run, layout) {
    var applied = layoutState(run, layout);
    if (!applied) {
        return 'Error: this is not a layout of this page.';
    }
    var prefix = run.data.number + '.';
    Array.from(state.keys()).forEach(function (key) {
        if (key.indexOf(prefix) === 0 && !LAYOUT_KEPT_OUT[key.slice(prefix.length)]) {
            state.delete(key);
        }
    });
    Object.keys(applied.values).forEach(function (key) {
        state.set(prefix + key, applied.values[key]);
    });
    var note = 'Layout \u201c' + String(layout.name || '') + '\u201d applied' +
        (applied.missing.length ? '; this run has no ' + applied.missing.join(', ') +
                                  ', left out.' : '.');
    try {
        sessionStorage.setItem(LAYOUT_NOTE, JSON.stringify({run: run.data.number, text: note}));
    } catch (error) {
        // The note is lost; the layout is applied all the same.
    }
    if (stateTimer !== null) {
        clearTimeout(stateTimer);
    }
    writeFragment();
    location.reload();
    return note;
}

function savedLayouts() {
    try {
        var all = JSON.parse(localStorage.getItem(LAYOUT_STORE) || '{}');
        return all && typeof all === 'object' && !Array.isArray(all) ? all : {};
    } catch (error) {
        return {};
    }
}

// Saves the layouts; false when the browser keeps nothing for this page.
function storeLayouts(all) {
    try {
        localStorage.setItem(LAYOUT_STORE, JSON.stringify(all));
        return true;
    } catch (error) {
        return false;
    }
}

function makeLayouts(view, run) {
    var box = element('section', 'kv-view kv-layout');
    box.appendChild(element('h3', 'kv-heading', 'Layout'));
    var name = element('input', 'kv-layout-name');
    name.type = 'text';
    name.maxLength = 80;
    name.placeholder = 'a name, such as "AFR tuning"';
    var save = button('Save');
    var saved = element('select', 'kv-layout-saved');
    var apply = button('Apply'), remove = button('Delete');
    var exportButton = button('Export JSON'), importButton = button('Import JSON');
    var file = element('input', 'kv-layout-file');
    file.type = 'file';
    file.accept = '.json,application/json';
    file.hidden = true;
    var row = element('div', 'kv-controls');
    row.appendChild(labelled('Layout name', name));
    row.appendChild(save);
    row.appendChild(labelled('Saved layouts', saved));
    [apply, remove, exportButton, importButton, file].forEach(function (control) {
        row.appendChild(control);
    });
    box.appendChild(row);
    box.appendChild(element('p', 'kv-note', 'A layout is this run\u2019s panes, the views\u2019 ' +
        'choices, units, formulas and filters, by column name, for any other log.'));
    var message = element('p', 'kv-message');
    message.setAttribute('role', 'status');
    box.appendChild(message);

    function fill(chosen) {
        saved.replaceChildren();
        var names = Object.keys(savedLayouts()).sort();
        names.forEach(function (n) {
            saved.appendChild(element('option', null, n)).value = n;
        });
        if (chosen != null && names.indexOf(chosen) >= 0) {
            saved.value = chosen;
        }
        [saved, apply, remove].forEach(function (control) {
            control.disabled = names.length === 0;
        });
    }
    fill(null);
    try {
        var note = JSON.parse(sessionStorage.getItem(LAYOUT_NOTE) || 'null');
        if (note && note.run === run.data.number) {
            sessionStorage.removeItem(LAYOUT_NOTE);
            message.textContent = String(note.text);
        }
    } catch (error) {
        // No note to show.
    }

    save.addEventListener('click', function () {
        var n = name.value.trim();
        if (n === '') {
            message.textContent = 'Error: give the layout a name first.';
            return;
        }
        var all = savedLayouts();
        all[n] = layoutOf(run, n);
        message.textContent = storeLayouts(all) ? 'Saved layout \u201c' + n + '\u201d.'
            : 'Error: this browser keeps nothing for pages opened from a file; use Export JSON.';
        fill(n);
    });
    apply.addEventListener('click', function () {
        var layout = savedLayouts()[saved.value];
        if (layout) {
            message.textContent = applyLayout(run, layout);
        }
    });
    remove.addEventListener('click', function () {
        var all = savedLayouts();
        delete all[saved.value];
        storeLayouts(all);
        message.textContent = 'Deleted layout \u201c' + saved.value + '\u201d.';
        fill(null);
    });
    exportButton.addEventListener('click', function () {
        var n = name.value.trim() || saved.value || 'layout';
        var text = JSON.stringify(layoutOf(run, n), null, 1);
        download(new Blob([text], {type: 'application/json'}),
                 (safeFileName(n) || 'layout') + '.layout.json');
    });
    importButton.addEventListener('click', function () {
        file.click();
    });
    file.addEventListener('change', function () {
        var chosen = file.files && file.files[0];
        file.value = '';
        if (!chosen) {
            return;
        }
        if (chosen.size > LAYOUT_MAX_BYTES) {
            message.textContent = 'Error: ' + chosen.name + ' is too large for a layout.';
            return;
        }
        chosen.text().then(function (text) {
            var layout = null;
            try {
                layout = JSON.parse(text);
            } catch (error) {
                layout = null;
            }
            message.textContent = layoutState(run, layout)
                ? applyLayout(run, layout)
                : 'Error: ' + chosen.name + ' is not a layout.';
        });
    });
    return {box: box, message: message};
}
