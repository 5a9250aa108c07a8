// The rows: they come in pieces (see page_writer.cpp): base64 of one varint
// per field, each the change since the field's last value, in hundredths;
// rows that those numbers cannot give back come as their text and values.
// They are laid out as one Float64Array per column, NaN for a gap. Also the
// search by ET and the rows a plot draws per pixel.

var RAW_POINTS_PER_PIXEL = 4;

function bytesOf(text) {
    if (typeof Uint8Array.fromBase64 === 'function') {
        return Uint8Array.fromBase64(text);
    }
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) {
        bytes[i] = binary.charCodeAt(i);
    }
    return bytes;
}

function decodePiece(run, bytes, first, rows) {
    var fields = run.names.length + 2;
    var last = new Float64Array(fields);
    var columns = run.columns;
    var et = run.et;
    var p = 0;
    var prevRow = -2, prevId = 0;
    for (var i = first; i < first + rows; i++) {
        for (var f = 0; f < fields; f++) {
            var b = bytes[p++];
            var u = b;
            if (b >= 128) {
                u = b & 127;
                var scale = 128;
                do {
                    b = bytes[p++];
                    u += (b & 127) * scale;
                    scale *= 128;
                } while (b >= 128);
            }
            if (u === 0) {
                // A row kept as text: all its fields are 0.
                p += fields - 1 - f;
                break;
            }
            var z = u - 1;
            var change = z < 0x40000000 ? (z >>> 1) ^ -(z & 1)
                                        : (z % 2 === 1 ? -(z + 1) / 2 : z / 2);
            var value = last[f] + change;
            last[f] = value;
            if (f === 0) {
                if (!(prevRow === i - 1 && value === prevId + 1)) {
                    run.idRows.push(i);
                    run.ids.push(value);
                }
                prevRow = i;
                prevId = value;
            } else if (f === 1) {
                et[i] = value / 100;
            } else {
                columns[f - 2][i] = value / 100;
            }
        }
    }
}

function decodeTexts(run, list) {
    list.forEach(function (entry) {
        var i = entry[0];
        var values = entry[2];
        run.texts.set(i, entry[1]);
        run.et[i] = values[0];
        for (var c = 0; c < run.columns.length; c++) {
            var v = values[c + 1];
            run.columns[c][i] = v === null || v === undefined ? NaN : v;
        }
    });
}

// The LogID of a row the numbers give back: the last one given plus the
// rows since.
function logIdAt(run, i) {
    var lo = 0, hi = run.idRows.length;
    while (lo < hi) {
        var mid = (lo + hi) >>> 1;
        if (run.idRows[mid] <= i) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo === 0 ? 0 : run.ids[lo - 1] + (i - run.idRows[lo - 1]);
}

// A value as the logger writes it ("%.2f").
function hundredths(v) {
    var k = Math.round(v * 100);
    var digits = String(Math.abs(k));
    while (digits.length < 3) {
        digits = '0' + digits;
    }
    return (k < 0 ? '-' : '') + digits.slice(0, -2) + '.' + digits.slice(-2);
}

function rowText(run, i) {
    var text = run.texts.get(i);
    if (text !== undefined) {
        return text;
    }
    var parts = [String(logIdAt(run, i)), hundredths(run.et[i])];
    for (var c = 0; c < run.logged; c++) {
        parts.push(hundredths(run.columns[c][i]));
    }
    return parts.join(', ') + ', ';
}

// A computed channel's value, as a logged one would show.
function valueText(v) {
    if (v !== v) {
        return 'nan';
    }
    if (v === Infinity || v === -Infinity) {
        return v < 0 ? '-inf' : 'inf';
    }
    return hundredths(v);
}

// Field f of row i as the log shows it (1 is ET, 2... the columns, then the
// computed channels).
function fieldText(run, i, f) {
    if (f - 2 >= run.logged) {
        return valueText(run.columns[f - 2][i]);
    }
    var text = run.texts.get(i);
    if (text !== undefined) {
        var field = text.split(',')[f];
        return field === undefined ? '' : field.trim();
    }
    return hundredths(f === 1 ? run.et[i] : run.columns[f - 2][i]);
}

function loadRows(meta, pieces, texts) {
    var n = meta[K.rowsField];
    var run = {
        number: meta[K.numberField],
        names: meta[K.namesField],
        titles: meta[K.titlesField],
        header: meta[K.headerField],
        lineEnd: meta[K.lineEndField],
        rows: n,
        et: new Float64Array(n),
        // The logged columns come first, the computed channels after them.
        logged: meta[K.namesField].length,
        columns: [],
        ids: [],
        idRows: [],
        texts: new Map(),
    };
    for (var c = 0; c < run.logged; c++) {
        run.columns.push(new Float64Array(n));
    }
    (pieces || []).forEach(function (piece) {
        decodePiece(run, bytesOf(piece.text), piece.first, piece.rows);
    });
    (texts || []).forEach(function (list) {
        decodeTexts(run, list);
    });
    return run;
}

// ---- Finding rows.

// The first index whose ET is at least value.
function lowerBound(et, value) {
    var lo = 0, hi = et.length;
    while (lo < hi) {
        var mid = (lo + hi) >>> 1;
        if (et[mid] < value) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

function nearestRow(et, value) {
    var i = lowerBound(et, value);
    if (i >= et.length) {
        return et.length - 1;
    }
    if (i > 0 && value - et[i - 1] <= et[i] - value) {
        return i - 1;
    }
    return i;
}

// Rows per block of a growing run's summaries: the first minimum, first
// maximum and first gap of each column in each block of rows, so that a
// long stretch is summed up block by block (see extremes()).
var BLOCK = 256;

var found = {lo: -1, hi: -1, gap: -1, low: 0, high: 0};

// Takes rows from to to of column ys into out's extremes and gap, kept in
// locals while it scans: it runs over every row a chart draws.
function scanRows(out, ys, from, to) {
    var lo = out.lo, hi = out.hi, gap = out.gap, low = out.low, high = out.high;
    for (var j = from; j < to; j++) {
        var y = ys[j];
        if (y !== y) {
            if (gap < 0) {
                gap = j;
            }
        } else {
            if (y < low) {
                low = y;
                lo = j;
            }
            if (y > high) {
                high = y;
                hi = j;
            }
        }
    }
    out.lo = lo;
    out.hi = hi;
    out.gap = gap;
    out.low = low;
    out.high = high;
}

// The first minimum, first maximum and first gap of column ys in rows start
// to end: with the column's block summary (null for none), the whole blocks
// inside from it and the rest row by row.
function extremes(ys, summary, start, end, out) {
    out.lo = out.hi = out.gap = -1;
    out.low = Infinity;
    out.high = -Infinity;
    var first = Math.ceil(start / BLOCK), last = Math.floor(end / BLOCK);
    if (!summary || last - first < 2) {
        scanRows(out, ys, start, end);
        return;
    }
    scanRows(out, ys, start, first * BLOCK);
    for (var b = first; b < last; b++) {
        var lo = summary.lo[b];
        if (lo >= 0) {
            if (ys[lo] < out.low) {
                out.low = ys[lo];
                out.lo = lo;
            }
            var hi = summary.hi[b];
            if (ys[hi] > out.high) {
                out.high = ys[hi];
                out.hi = hi;
            }
        }
        if (out.gap < 0 && summary.gap[b] >= 0) {
            out.gap = summary.gap[b];
        }
    }
    scanRows(out, ys, last * BLOCK, end);
}

// The rows a plot of width pixels draws of these columns between ET min
// and max: every row, or each pixel's extremes and first gap per column, so
// that no peak is lost. summaries: the columns' block summaries, or none.
function pickRows(et, columns, min, max, width, summaries) {
    var n = et.length;
    // One row beyond each edge, so that lines run to the edges.
    var i0 = Math.max(0, lowerBound(et, min) - 1);
    var i1 = Math.min(n, lowerBound(et, max) + 1);
    var rows = [];
    var count = i1 - i0;
    var buckets = Math.max(1, Math.floor(width));
    if (count <= buckets * RAW_POINTS_PER_PIXEL) {
        for (var i = i0; i < i1; i++) {
            rows.push(i);
        }
        return rows;
    }
    rows.push(i0);
    var picked = [];
    for (var b = 0; b < buckets; b++) {
        var start = i0 + 1 + Math.floor(b * (count - 2) / buckets);
        var end = i0 + 1 + Math.floor((b + 1) * (count - 2) / buckets);
        if (start >= end) {
            continue;
        }
        picked.length = 0;
        for (var c = 0; c < columns.length; c++) {
            extremes(columns[c], summaries ? summaries[c] : null, start, end, found);
            if (found.lo >= 0) {
                picked.push(found.lo);
            }
            if (found.hi >= 0 && found.hi !== found.lo) {
                picked.push(found.hi);
            }
            if (found.gap >= 0) {
                picked.push(found.gap);
            }
        }
        if (picked.length === 0) {
            picked.push(start);
        }
        picked.sort(function (x, y) {
            return x - y;
        });
        for (var k = 0; k < picked.length; k++) {
            if (k === 0 || picked[k] !== picked[k - 1]) {
                rows.push(picked[k]);
            }
        }
    }
    rows.push(i1 - 1);
    return rows;
}

function valuesAt(ys, rows) {
    var out = new Array(rows.length);
    for (var k = 0; k < rows.length; k++) {
        var v = ys[rows[k]];
        out[k] = v !== v ? null : v;
    }
    return out;
}
