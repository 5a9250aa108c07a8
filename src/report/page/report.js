// The report page's charts: one uPlot chart per column of every run, over ET.
//
// The rows come as one flat JSON array per run (ET, then each column; a gap is
// null). Past a few points per pixel a chart draws each pixel's minimum and
// maximum (and a gap where the pixel holds one), so peaks survive; zoomed in
// that far, it draws every logged row. All charts of a run share the cursor
// and the zoom: a drag zooms them all, a double-click shows the whole run.
(function () {
    'use strict';

    var CHART_HEIGHT = 220;
    var RAW_POINTS_PER_PIXEL = 4;
    var COLOURS = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2',
        '#17becf'];

    var report = {runs: [], charts: 0, drawn: 0, startedAt: performance.now(), drawnAt: null};
    window.kestruneReport = report;

    function text(id) {
        return document.getElementById(id).textContent;
    }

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

    // What a chart draws of one column between ET min and max, for a plot of
    // width pixels: every row, or each bucket's extremes and gaps.
    function view(et, ys, min, max, width) {
        var n = et.length;
        // One row beyond each edge, so that lines run to the edges.
        var i0 = Math.max(0, lowerBound(et, min) - 1);
        var i1 = Math.min(n, lowerBound(et, max) + 1);
        var xs = [], vs = [];
        function push(i) {
            xs.push(et[i]);
            vs.push(isNaN(ys[i]) ? null : ys[i]);
        }
        var count = i1 - i0;
        var buckets = Math.max(1, Math.floor(width));
        if (count <= buckets * RAW_POINTS_PER_PIXEL) {
            for (var i = i0; i < i1; i++) {
                push(i);
            }
            return [xs, vs];
        }
        push(i0);
        for (var b = 0; b < buckets; b++) {
            var start = i0 + 1 + Math.floor(b * (count - 2) / buckets);
            var end = i0 + 1 + Math.floor((b + 1) * (count - 2) / buckets);
            var lo = -1, hi = -1, gap = -1;
            for (var j = start; j < end; j++) {
                var y = ys[j];
                if (isNaN(y)) {
                    if (gap < 0) {
                        gap = j;
                    }
                } else {
                    if (lo < 0 || y < ys[lo]) {
                        lo = j;
                    }
                    if (hi < 0 || y > ys[hi]) {
                        hi = j;
                    }
                }
            }
            var picked = [lo, hi, gap].filter(function (k, at, all) {
                return k >= 0 && all.indexOf(k) === at;
            });
            picked.sort(function (a, c) {
                return a - c;
            });
            picked.forEach(push);
        }
        push(i1 - 1);
        return [xs, vs];
    }

    // The logger writes two decimals; a value that has them shows them.
    function formatValue(u, v) {
        if (v == null) {
            return '--';
        }
        var hundredths = v * 100;
        return Math.abs(hundredths - Math.round(hundredths)) < 1e-6 ? v.toFixed(2) : String(v);
    }

    function plotWidth(container) {
        return Math.max(300, container.clientWidth - 8);
    }

    function zoom(run, min, max) {
        if (!(max > min)) {
            return;
        }
        run.min = min;
        run.max = max;
        (run.rangeListeners || []).forEach(function (listener) {
            listener(min, max);
        });
        run.charts.forEach(function (u, c) {
            u.batch(function () {
                u.setData(view(run.et, run.columns[c], min, max, u.bbox.width / devicePixelRatio),
                          false);
                u.setScale('x', {min: min, max: max});
            });
        });
    }

    function resetZoom(run) {
        zoom(run, run.et[0], run.et[run.et.length - 1]);
    }

    function chartDrawn(u) {
        if (u.kestruneDrawn) {
            return;
        }
        u.kestruneDrawn = true;
        report.drawn++;
        if (report.drawn === report.charts) {
            report.drawnAt = performance.now();
            document.documentElement.setAttribute('data-drawn', 'all');
        }
    }

    function makeChart(run, c, container) {
        var width = plotWidth(container);
        var title = run.meta.titles[c];
        var opts = {
            title: title,
            width: width,
            height: CHART_HEIGHT,
            scales: {x: {time: false}},
            series: [
                {label: 'ET (s)', value: formatValue},
                {label: title, stroke: COLOURS[c % COLOURS.length], width: 1, value: formatValue}
            ],
            axes: [{label: 'ET (s)', labelSize: 20}, {size: 70}],
            legend: {live: true},
            cursor: {
                sync: {
                    key: 'kestrune-run-' + run.meta.number,
                    // Only the cursor's position is shared: a drag or a
                    // double-click is handled once, by the chart it happened on.
                    filters: {
                        pub: function () {
                            return true;
                        },
                        sub: function (type) {
                            return type === 'mousemove' || type === 'mouseleave' ||
                                   type === 'mouseenter';
                        }
                    }
                },
                drag: {x: true, y: false, setScale: false},
                bind: {
                    dblclick: function () {
                        return function () {
                            resetZoom(run);
                            return null;
                        };
                    }
                }
            },
            hooks: {
                setSelect: [function (u) {
                    if (u.select.width < 2) {
                        return;
                    }
                    var min = u.posToVal(u.select.left, 'x');
                    var max = u.posToVal(u.select.left + u.select.width, 'x');
                    u.setSelect({left: 0, top: 0, width: 0, height: 0}, false);
                    zoom(run, min, max);
                }],
                draw: [chartDrawn]
            }
        };
        var data = view(run.et, run.columns[c], run.min, run.max, width);
        var holder = document.createElement('div');
        holder.className = 'chart';
        container.appendChild(holder);
        return new uPlot(opts, data, holder);
    }

    function drawRun(meta) {
        var container = document.getElementById('kestrune-charts-' + meta.number);
        var flat = JSON.parse(text('kestrune-rows-' + meta.number));
        var stride = meta.titles.length + 1;
        var n = Math.floor(flat.length / stride);
        var run = {meta: meta, et: new Float64Array(n), columns: [], charts: []};
        for (var c = 0; c < meta.titles.length; c++) {
            run.columns.push(new Float64Array(n));
        }
        for (var i = 0, at = 0; i < n; i++, at += stride) {
            run.et[i] = flat[at];
            for (c = 0; c < meta.titles.length; c++) {
                var v = flat[at + 1 + c];
                run.columns[c][i] = v === null ? NaN : v;
            }
        }
        flat = null;
        run.min = run.et[0];
        run.max = run.et[n - 1];
        report.runs.push(run);
        for (c = 0; c < meta.titles.length; c++) {
            run.charts.push(makeChart(run, c, container));
        }
        attachViews(run, container, n);
    }

    // TEMPORARY ADAPTER, to be replaced by the charts' own: hands the run to
    // the analysis views (views.js). The row text is rebuilt from the values
    // in the logger's format, and the state lives in the fragment as
    // "r<run>.<key>=<value>".
    function attachViews(run, chartsContainer, n) {
        if (!window.kestruneViews) {
            return;
        }
        var number = run.meta.number;
        var holder = document.createElement('div');
        chartsContainer.parentNode.insertBefore(holder, chartsContainer.nextSibling);
        run.rangeListeners = [];
        function fragment() {
            return new URLSearchParams(location.hash.slice(1));
        }
        window.kestruneViews.attach({
            number: number,
            names: run.meta.titles,
            et: run.et,
            columns: run.columns,
            rows: n,
            header: document.querySelector('#run-' + number + ' code.header').textContent,
            lineEnd: '\r\n',
            rowText: function (i) {
                var fields = [String(i + 1), run.et[i].toFixed(2)];
                run.columns.forEach(function (values) {
                    fields.push(isNaN(values[i]) ? 'nan' : values[i].toFixed(2));
                });
                return fields.join(', ') + ', ';
            }
        }, holder, {
            range: function () {
                return [run.min, run.max];
            },
            onRange: function (callback) {
                run.rangeListeners.push(callback);
            },
            setCursor: function (et) {
                run.charts.forEach(function (u) {
                    u.setCursor({left: u.valToPos(et, 'x'),
                                 top: u.bbox.height / devicePixelRatio / 2});
                });
            },
            getState: function (key) {
                return fragment().get('r' + number + '.' + key);
            },
            setState: function (key, value) {
                var state = fragment();
                if (value == null) {
                    state.delete('r' + number + '.' + key);
                } else {
                    state.set('r' + number + '.' + key, value);
                }
                history.replaceState(null, '', '#' + state.toString());
            },
            colours: COLOURS
        });
    }

    var runs = JSON.parse(text('kestrune-runs'));
    runs.forEach(function (meta) {
        if (meta.rows > 0) {
            report.charts += meta.titles.length;
        }
    });
    if (report.charts === 0) {
        report.drawnAt = performance.now();
        document.documentElement.setAttribute('data-drawn', 'all');
    }
    runs.forEach(function (meta) {
        if (meta.rows > 0 && meta.titles.length > 0) {
            drawRun(meta);
        }
    });

    window.addEventListener('resize', function () {
        report.runs.forEach(function (run) {
            var width = plotWidth(document.getElementById('kestrune-charts-' + run.meta.number));
            run.charts.forEach(function (u) {
                u.setSize({width: width, height: CHART_HEIGHT});
            });
            zoom(run, run.min, run.max);
        });
    });
})();
