// The scatter plot: two columns, one point per row in the zoom range,
// coloured by a third.

var SCATTER_HEIGHT = 420;
var HOVER_RADIUS = 6;

function makeScatter(view) {
    var run = view.run, api = view.api, names = run.names;
    var box = element('section', 'kv-view kv-scatter');
    box.appendChild(element('h3', 'kv-heading', 'Scatter plot'));
    var x = columnSelect(names), y = columnSelect(names), colour = columnSelect(names, true);
    var png = button('Save as PNG');
    box.appendChild(controlRow([['X', x], ['Y', y], ['Colour by', colour]], png));
    var scale = element('div', 'kv-scale');
    var scaleLow = element('span', 'kv-scale-low');
    var scaleHigh = element('span', 'kv-scale-high');
    var scaleBar = element('span', 'kv-scale-bar');
    var scaleName = element('span', 'kv-scale-name');
    scale.appendChild(scaleName);
    scale.appendChild(scaleLow);
    scale.appendChild(scaleBar);
    scale.appendChild(scaleHigh);
    box.appendChild(scale);
    var plot = element('div', 'kv-plot');
    box.appendChild(plot);
    var drawn = element('p', 'kv-note');
    box.appendChild(drawn);
    var readout = element('p', 'kv-readout', '\u00a0');
    readout.setAttribute('aria-live', 'polite');
    box.appendChild(readout);

    var guess = guessAxes(names);
    x.value = String(readIndex(api, 'sx', names.length, guess[0]));
    y.value = String(readIndex(api, 'sy', names.length, guess[1]));
    var sc = api.getState('sc');
    colour.value = sc === 'none' ? 'none' : String(readIndex(api, 'sc', names.length, guess[2]));

    var scatter = {box: box, x: x, y: y, colour: colour, plot: plot, readout: readout,
        drawn: drawn,
        scaleName: scaleName, scaleLow: scaleLow, scaleHigh: scaleHigh, scale: scale,
        u: null, points: 0, xs: new Float64Array(0), ys: new Float64Array(0),
        rowOf: new Int32Array(0), shade: new Uint8Array(0), hovered: null, keyed: null,
        grid: null, nextInPixel: new Int32Array(0),
        gridWidth: 0, offscreen: document.createElement('canvas')};

    [['sx', x], ['sy', y], ['sc', colour]].forEach(function (pair) {
        pair[1].addEventListener('change', function () {
            api.setState(pair[0], pair[1].value);
            drawScatter(view);
        });
    });
    png.addEventListener('click', function () {
        if (!scatter.u) {
            return;
        }
        // On the page's own background: the plot's canvas is transparent.
        var plotCanvas = scatter.u.ctx.canvas, picture = document.createElement('canvas');
        picture.width = plotCanvas.width;
        picture.height = plotCanvas.height;
        var paper = picture.getContext('2d'), background = getComputedStyle(document.body)
            .backgroundColor;
        paper.fillStyle = /^rgba\(.*, 0\)$|^transparent$/.test(background) ? '#fff' :
                                                                        background;
        paper.fillRect(0, 0, picture.width, picture.height);
        paper.drawImage(plotCanvas, 0, 0);
        picture.toBlob(function (blob) {
            if (blob) {
                download(blob, logBaseName() + '_run' + run.number + '_' +
                         safeFileName(columnName(run, Number(x.value))) + '_' +
                         safeFileName(columnName(run, Number(y.value))) + '.png');
            }
        }, 'image/png');
    });
    return scatter;
}

function scatterWidth(view) {
    return Math.max(320, Math.min(1000, view.container.clientWidth - 8));
}

// The rows in range with both X and Y that the filters keep, and each one's
// colour.
function gatherPoints(view) {
    var run = view.run, s = view.scatter;
    var X = run.columns[Number(s.x.value)], Y = run.columns[Number(s.y.value)];
    var zc = s.colour.value === 'none' ? -1 : Number(s.colour.value);
    var Z = zc >= 0 ? run.columns[zc] : null;
    var range = view.api.range();
    var span = rowSpan(run, range[0], range[1]);
    var size = span[1] - span[0];
    if (s.rowOf.length < size) {
        s.xs = new Float64Array(size);
        s.ys = new Float64Array(size);
        s.rowOf = new Int32Array(size);
        s.shade = new Uint8Array(size);
    }
    // With no colour column, X stands in for Z (its extremes are not used).
    var g = {n: 0, xlo: Infinity, xhi: -Infinity, ylo: Infinity, yhi: -Infinity,
        zlo: Infinity, zhi: -Infinity};
    var keep = keptRows(run), from;
    for (from = span[0]; from < span[1]; from += ROW_BLOCK) {
        gatherBlock(g, s, X, Y, Z || X, keep, from, Math.min(span[1], from + ROW_BLOCK));
    }
    var n = g.n;
    if (Z) {
        for (from = 0; from < n; from += ROW_BLOCK) {
            shadeBlock(s, Z, g.zlo, g.zhi, from, Math.min(n, from + ROW_BLOCK));
        }
    } else {
        s.shade.fill(0, 0, n);
    }
    s.points = n;
    s.zc = zc;
    s.zRange = Z ? [g.zlo, g.zhi] : [Infinity, -Infinity];
    s.xRange = padded(g.xlo, g.xhi);
    s.yRange = padded(g.ylo, g.yhi);
    s.range = range;
}

// The points of rows first to end - 1 that have X and Y and are kept, after
// those gathered so far (g.n), and the extremes so far.
function gatherBlock(g, s, X, Y, Z, keep, first, end) {
    var xs = s.xs, ys = s.ys, rowOf = s.rowOf, n = g.n;
    var xlo = g.xlo, xhi = g.xhi, ylo = g.ylo, yhi = g.yhi, zlo = g.zlo, zhi = g.zhi;
    for (var i = first; i < end; i++) {
        var xv = X[i], yv = Y[i];
        if (xv !== xv || yv !== yv || keep[i] === 0) {
            continue;
        }
        xs[n] = xv;
        ys[n] = yv;
        rowOf[n] = i;
        n++;
        if (xv < xlo) {
            xlo = xv;
        }
        if (xv > xhi) {
            xhi = xv;
        }
        if (yv < ylo) {
            ylo = yv;
        }
        if (yv > yhi) {
            yhi = yv;
        }
        var zv = Z[i];
        if (zv < zlo) {
            zlo = zv;
        }
        if (zv > zhi) {
            zhi = zv;
        }
    }
    g.n = n;
    g.xlo = xlo;
    g.xhi = xhi;
    g.ylo = ylo;
    g.yhi = yhi;
    g.zlo = zlo;
    g.zhi = zhi;
}

// Points first to end - 1 coloured by Z, from blue at zlo to red at zhi.
function shadeBlock(s, Z, zlo, zhi, first, end) {
    var top = PALETTE_SIZE - 1, scaleZ = zhi > zlo ? top / (zhi - zlo) : 0;
    var shade = s.shade, rowOf = s.rowOf;
    for (var k = first; k < end; k++) {
        var z = Z[rowOf[k]];
        shade[k] = z !== z || !isFinite(z) ? PALETTE_SIZE :
                   zhi > zlo ? Math.round((z - zlo) * scaleZ) : top >> 1;
    }
}

function padded(lo, hi) {
    if (!isFinite(lo) || !isFinite(hi)) {
        return [0, 1];
    }
    if (!(hi > lo)) {
        return [lo - 1, hi + 1];
    }
    var pad = (hi - lo) * 0.03;
    return [lo - pad, hi + pad];
}

// Where a point is on the plot, in the canvas's pixels from its corner: as
// uPlot places it (valToPos), not rounded.
function pointScale(u, w, h) {
    var xmin = u.scales.x.min, ymax = u.scales.y.max;
    return {xmin: xmin, ymax: ymax, fx: w / (u.scales.x.max - xmin),
        fy: h / (ymax - u.scales.y.min)};
}

// Draws every point straight into a pixel buffer (a million canvas calls
// would take seconds) and keeps, per pixel, the list of points there, for
// the hover.
function drawPoints(view, u) {
    var s = view.scatter, box = u.bbox;
    var w = Math.max(1, Math.round(box.width)), h = Math.max(1, Math.round(box.height));
    var scale = pointScale(u, w, h);
    var ratio = window.devicePixelRatio || 1;
    var dot = Math.round((s.points <= 20000 ? 3 : s.points <= 200000 ? 2 : 1) * ratio);
    var image = new ImageData(w, h);
    if (!s.grid || s.grid.length !== w * h) {
        s.grid = new Int32Array(w * h);
    }
    if (s.nextInPixel.length < s.points) {
        s.nextInPixel = new Int32Array(s.xs.length);
    }
    s.grid.fill(-1);
    s.gridWidth = w;
    s.gridHeight = h;
    // With no colour column every shade is 0: a palette of that one colour.
    var palette = s.zc >= 0 ? pointPalette :
        new Uint32Array([colourWord(view.api.colours && view.api.colours[0])]);
    var p = {xmin: scale.xmin, ymax: scale.ymax, fx: scale.fx, fy: scale.fy, w: w, h: h,
        dot: dot, before: Math.floor((dot - 1) / 2), palette: palette, grid: s.grid,
        next: s.nextInPixel, pixels: new Uint32Array(image.data.buffer)};
    for (var from = 0; from < s.points; from += ROW_BLOCK) {
        plotBlock(p, s.xs, s.ys, s.shade, from, Math.min(s.points, from + ROW_BLOCK));
    }
    var off = s.offscreen;
    off.width = w;
    off.height = h;
    off.getContext('2d').putImageData(image, 0, 0);
    u.ctx.drawImage(off, Math.round(box.left), Math.round(box.top));
    s.drawnAt = performance.now();
    return null;
}

// Points first to end - 1 into the pixels (a dot of p.dot pixels square) and
// onto the lists of their pixels.
function plotBlock(p, xs, ys, shade, first, end) {
    var xmin = p.xmin, ymax = p.ymax, fx = p.fx, fy = p.fy, w = p.w, h = p.h;
    var dot = p.dot, before = p.before, palette = p.palette, grid = p.grid, next = p.next;
    var pixels = p.pixels;
    for (var k = first; k < end; k++) {
        var px = Math.min(w - 1, Math.floor((xs[k] - xmin) * fx));
        var py = Math.min(h - 1, Math.floor((ymax - ys[k]) * fy));
        if (px < 0 || py < 0) {
            continue;
        }
        var word = palette[shade[k]];
        next[k] = grid[py * w + px];
        grid[py * w + px] = k;
        if (dot === 1) {
            pixels[py * w + px] = word;
            continue;
        }
        var x0 = Math.max(0, px - before), x1 = Math.min(w, px - before + dot);
        var y1 = Math.min(h, py - before + dot);
        for (var yy = Math.max(0, py - before); yy < y1; yy++) {
            for (var xx = x0, at = yy * w + x0; xx < x1; xx++, at++) {
                pixels[at] = word;
            }
        }
    }
}

// The point nearest the cursor within a few pixels, or null: measured from
// each point's own place, among all the points of the pixels around (where
// points are dense a pixel holds many, and the one drawn last there need
// not be the nearest).
function nearestPoint(view, u) {
    var s = view.scatter;
    if (!s.grid || u.cursor.left == null || u.cursor.left < 0) {
        return null;
    }
    var ratio = window.devicePixelRatio || 1;
    var w = s.gridWidth, h = s.gridHeight, scale = pointScale(u, w, h);
    var cx = u.cursor.left * ratio, cy = u.cursor.top * ratio;
    var radius = HOVER_RADIUS * ratio, best = null, bestDistance = radius * radius;
    var x0 = Math.max(0, Math.floor(cx - radius)), x1 = Math.min(w - 1, Math.floor(cx + radius));
    var y1 = Math.min(h - 1, Math.floor(cy + radius));
    for (var y = Math.max(0, Math.floor(cy - radius)); y <= y1; y++) {
        for (var x = x0; x <= x1; x++) {
            for (var k = s.grid[y * w + x]; k >= 0; k = s.nextInPixel[k]) {
                var dx = (s.xs[k] - scale.xmin) * scale.fx - cx;
                var dy = (scale.ymax - s.ys[k]) * scale.fy - cy;
                var d = dx * dx + dy * dy;
                // Of points at one place, the one drawn on top (the last).
                if (d < bestDistance || (d === bestDistance && best !== null && k > best)) {
                    bestDistance = d;
                    best = k;
                }
            }
        }
    }
    return best;
}

function showHovered(view) {
    var s = view.scatter, run = view.run, k = s.hovered;
    if (k == null || k >= s.points) {
        s.readout.textContent = '\u00a0';
        return;
    }
    var row = s.rowOf[k];
    var parts = ['ET ' + formatValue(run.et[row]) + ' s'];
    var shown = [Number(s.x.value), Number(s.y.value)];
    if (s.zc >= 0) {
        shown.push(s.zc);
    }
    shown.forEach(function (c) {
        parts.push(columnName(run, c) + ' ' + formatIn(run, c, run.columns[c][row]));
    });
    s.readout.textContent = parts.join(' \u00b7 ');
}

// Axes in the page's own text colour (dark or light), for the canvas.
function axis(view, label, more) {
    var ink = getComputedStyle(view.container).color || '#222';
    var faint = ink.replace(/^rgb\((.*)\)$/, 'rgba($1, 0.15)');
    var opts = {label: label, stroke: ink, grid: {stroke: faint, width: 1},
        ticks: {stroke: faint, width: 1}};
    Object.keys(more).forEach(function (key) {
        opts[key] = more[key];
    });
    return opts;
}

function makePlot(view) {
    var s = view.scatter, run = view.run;
    var opts = {
        mode: 2,
        width: scatterWidth(view),
        height: SCATTER_HEIGHT,
        legend: {show: false},
        scales: {
            x: {time: false, range: function () {
                return s.xRange;
            }},
            y: {range: function () {
                return s.yRange;
            }}
        },
        axes: [axis(view, columnName(run, Number(s.x.value)), {labelSize: 20}),
            axis(view, columnName(run, Number(s.y.value)), {size: 70})],
        series: [{}, {
            label: 'rows',
            stroke: (view.api.colours && view.api.colours[0]) || '#1f77b4',
            points: {show: false},
            paths: function (u) {
                return drawPoints(view, u);
            }
        }],
        cursor: {
            drag: {x: false, y: false, setScale: false},
            dataIdx: function (u, seriesIdx) {
                if (seriesIdx !== 1) {
                    return null;
                }
                s.hovered = s.keyed != null ? s.keyed : nearestPoint(view, u);
                return s.hovered;
            },
            points: {
                size: 11,
                width: 2,
                stroke: function () {
                    return '#000';
                },
                fill: function () {
                    return 'rgba(255,255,255,0.4)';
                }
            }
        },
        hooks: {
            setCursor: [function () {
                showHovered(view);
            }]
        }
    };
    s.u = new uPlot(opts, scatterData(s), s.plot);
    s.u.over.addEventListener('click', function () {
        if (s.hovered != null && s.hovered < s.points) {
            view.api.setCursor(run.et[s.rowOf[s.hovered]]);
        }
    });
    // From the keyboard: the arrows (and Home, End, Page Up, Page Down)
    // step through the rows in range, Enter moves the charts' cursor to
    // the row shown.
    var over = s.u.over;
    over.tabIndex = 0;
    over.setAttribute('role', 'img');
    over.setAttribute('aria-label', 'Scatter plot: the arrow keys step through the rows, ' +
                      'Enter puts the charts\u2019 cursor on the row shown');
    over.addEventListener('mousemove', function () {
        s.keyed = null;
    });
    over.addEventListener('keydown', function (event) {
        var step = {ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1, PageDown: 100,
            PageUp: -100}[event.key];
        if (event.key === 'Enter' || event.key === ' ') {
            if (s.hovered != null && s.hovered < s.points) {
                view.api.setCursor(run.et[s.rowOf[s.hovered]]);
            }
        } else if ((step || event.key === 'Home' || event.key === 'End') && s.points > 0) {
            var from = s.hovered == null ? (step > 0 ? -1 : s.points) : s.hovered;
            s.keyed = event.key === 'Home' ? 0 : event.key === 'End' ? s.points - 1 :
                      Math.max(0, Math.min(s.points - 1, from + step));
            s.u.setCursor({left: s.u.valToPos(s.xs[s.keyed], 'x'),
                           top: s.u.valToPos(s.ys[s.keyed], 'y')});
        } else {
            return;
        }
        event.preventDefault();
        event.stopPropagation();
    });
}

// The plot made anew in the page's colours: its axes' text is canvas text,
// drawn in the colour read when the plot was made.
function restyleScatter(view) {
    var s = view.scatter;
    if (s && s.u) {
        s.u.destroy();
        s.u = null;
        makePlot(view);
        showHovered(view);
    }
}

function scatterData(s) {
    return [null, [s.xs.subarray(0, s.points), s.ys.subarray(0, s.points)]];
}

function drawScatter(view) {
    var s = view.scatter, run = view.run;
    gatherPoints(view);
    s.hovered = null;
    s.keyed = null;
    if (s.zc >= 0) {
        s.scale.hidden = false;
        s.scaleName.textContent = 'Colour: ' + columnName(run, s.zc);
        var any = s.zRange[0] <= s.zRange[1];
        s.scaleLow.textContent = any ? formatIn(run, s.zc, s.zRange[0]) : '-';
        s.scaleHigh.textContent = any ? formatIn(run, s.zc, s.zRange[1]) : '-';
    } else {
        s.scale.hidden = true;
    }
    if (!s.u) {
        makePlot(view);
    } else {
        // The axis labels are canvas text, drawn anew with the data.
        s.u.axes[0].label = columnName(run, Number(s.x.value));
        s.u.axes[1].label = columnName(run, Number(s.y.value));
        s.u.setData(scatterData(s));
    }
    s.drawn.textContent = s.points + (s.points === 1 ? ' row' : ' rows') + ' with ET ' +
        formatValue(s.range[0]) + ' to ' + formatValue(s.range[1]) + ' s, one point each ' +
        '(rows with a gap in X or Y are left out). Hover a point for its row; click it to ' +
        'move the charts\u2019 cursor there.';
    showHovered(view);
}
