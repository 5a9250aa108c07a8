// A pane saved as a PNG picture.

// A pane as a picture: its channels' names and values at the cursor
// beside its chart, on the page's background, and the run's time axis below
// (every pane's picture has one, wherever the pane is in the run).
function panePicture(run, pane) {
    var u = pane.chart;
    var ratio = devicePixelRatio || 1;
    var chart = u.ctx.canvas;
    var axis = run.timeAxis ? run.timeAxis.chart.ctx.canvas : null;
    var side = SIDE_WIDTH * ratio;
    var picture = document.createElement('canvas');
    picture.width = side + chart.width;
    picture.height = chart.height + (axis ? axis.height : 0);
    var context = picture.getContext('2d');
    context.fillStyle = styleColour('--bg', '#fff');
    context.fillRect(0, 0, picture.width, picture.height);
    context.font = (12 * ratio) + 'px system-ui, sans-serif';
    context.textBaseline = 'top';
    var lines = Array.prototype.slice.call(pane.root.querySelectorAll('.channel'));
    lines.forEach(function (line, k) {
        var swatch = line.querySelector('.swatch');
        context.fillStyle = swatch.style.borderColor;
        context.fillRect(4 * ratio, (8 + 16 * k) * ratio, 10 * ratio, 3 * ratio);
        context.fillStyle = styleColour('--fg', '#222');
        var text = line.querySelector('.name').textContent;
        var value = line.querySelector('.value').textContent;
        context.fillText(value ? text + ': ' + value : text, 18 * ratio, (3 + 16 * k) * ratio,
                         side - 22 * ratio);
    });
    context.drawImage(chart, side, 0);
    if (axis) {
        context.drawImage(axis, side, chart.height);
    }
    return picture;
}

function savePanePng(run, pane) {
    panePicture(run, pane).toBlob(function (blob) {
        var link = document.createElement('a');
        link.href = URL.createObjectURL(blob);
        link.download = logBaseName() + '_run' + run.data.number + '_pane' + (pane.index + 1) +
                        '.png';
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(function () {
            URL.revokeObjectURL(link.href);
        }, 1000);
    }, 'image/png');
}
