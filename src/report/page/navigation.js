// Moving through a run: the zoom range, panning and the keys (the wheel and
// the drags: chart_input.js).

// The zoom range as the run's tools show it.
function rangeLabel(run) {
    return run.min === run.lo && run.max === run.hi
               ? 'whole run'
               : 'ET ' + run.min.toFixed(2) + ' to ' + run.max.toFixed(2) + ' s';
}

// Shows ET min to max, kept inside the run; a range past the run's width
// shows the whole run.
function zoom(run, min, max) {
    if (!(max > min)) {
        return;
    }
    var span = max - min;
    if (span >= run.hi - run.lo) {
        min = run.lo;
        max = run.hi;
    } else if (min < run.lo) {
        min = run.lo;
        max = min + span;
    } else if (max > run.hi) {
        max = run.hi;
        min = max - span;
    }
    run.min = min;
    run.max = max;
    redraw(run);
    var whole = min === run.lo && max === run.hi;
    run.rangeText.textContent = rangeLabel(run);
    putState(run.data.number + '.zoom', whole ? null : min + ',' + max);
    run.rangeListeners.forEach(function (listener) {
        listener(min, max);
    });
}

function zoomBy(run, factor, centre) {
    if (centre == null || !(centre >= run.min && centre <= run.max)) {
        centre = (run.min + run.max) / 2;
    }
    zoom(run, centre - (centre - run.min) * factor, centre + (run.max - centre) * factor);
}

function pan(run, fraction) {
    var shift = (run.max - run.min) * fraction;
    zoom(run, run.min + shift, run.max + shift);
}

function bindKeys(run) {
    run.charts.addEventListener('keydown', function (event) {
        var tag = event.target.tagName;
        if ((tag === 'SELECT' || tag === 'INPUT') && event.key !== 'Escape') {
            return;
        }
        var span = run.max - run.min;
        var cursorEt = run.row == null ? null : run.data.et[run.row];
        switch (event.key) {
        case 'ArrowLeft':
            pan(run, -0.1);
            break;
        case 'ArrowRight':
            pan(run, 0.1);
            break;
        case '+':
        case '=':
            zoomBy(run, 0.5, cursorEt);
            break;
        case '-':
        case '_':
            zoomBy(run, 2, cursorEt);
            break;
        case 'Home':
            zoom(run, run.lo, run.lo + span);
            break;
        case 'End':
            zoom(run, run.hi - span, run.hi);
            break;
        case 'Escape':
            zoom(run, run.lo, run.hi);
            break;
        case ']':
            jumpTo(run, 1);
            break;
        case '[':
            jumpTo(run, -1);
            break;
        default:
            return;
        }
        event.preventDefault();
    });
}
