// Formulas and row filters: one small language over a run's columns, parsed
// here into a tree and evaluated block by block over the columns'
// Float64Arrays. Nothing of a formula ever reaches the browser's own eval: a
// formula and a column name are only ever text.
//
//   AFR / 14.7                       numbers, column names, + - * / ^ and ( )
//   "Boost (psi)" * 6.895            names with spaces or symbols in quotes ("" for ")
//   Coolant > 80 and not (AFR > 19)  < <= > >= = != (also == and <>), and or not
//   abs(x)  min(a, b, ...)  max(a, b, ...)  if(test, then, otherwise)
//   prev(x)  prev(x, 3)              the previous row's value, or 3 rows back
//   rate(x)                          change per second since the previous row
//   avg(x, 10)  avg(x, 2s)           mean of the last 10 rows, of the last 2 s
//   shift(x, 0.5)                    x as it was 0.5 s earlier (negative: later)
//   ET                               the row's time (unless a column has that name)
//
// A test is 1 when it holds, 0 when not. A gap (NaN) stays a gap through
// arithmetic and tests, except that "and" and "or" are decided by one side
// when that side alone decides. A filter keeps the rows where its value is a
// number other than 0; avg leaves gaps out of its mean.

var FORMULA_BLOCK = 8192;
var FORMULA_FUNCTIONS = {
    abs: [1, 1],
    min: [2, Infinity],
    max: [2, Infinity],
    if: [3, 3],
    prev: [1, 2],
    rate: [1, 1],
    avg: [2, 2],
    shift: [2, 2],
};
var FORMULA_WORDS = {and: true, or: true, not: true};

function formulaError(message, at) {
    return {error: {message: message, at: at}};
}

// The formula's tokens: {type, value, at, end}, at and end as offsets into
// text. A number followed by "s" is in seconds.
function formulaTokens(text) {
    var tokens = [], i = 0, n = text.length;
    var number = /(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?/y;
    var word = /[A-Za-z_][A-Za-z0-9_]*/y;
    while (i < n) {
        var ch = text[i], at = i;
        if (ch === ' ' || ch === '\t' || ch === '\n' || ch === '\r') {
            i++;
            continue;
        }
        number.lastIndex = i;
        word.lastIndex = i;
        var m;
        if ((m = number.exec(text)) !== null) {
            i += m[0].length;
            var seconds = text[i] === 's';
            if (seconds) {
                i++;
            }
            if (i < n && /[A-Za-z0-9_.]/.test(text[i])) {
                return formulaError('a number runs into "' + text[i] + '"', i);
            }
            tokens.push({type: 'number', value: Number(m[0]), seconds: seconds, at: at, end: i});
        } else if ((m = word.exec(text)) !== null) {
            i += m[0].length;
            tokens.push({type: 'word', value: m[0], at: at, end: i});
        } else if (ch === '"') {
            var name = '';
            i++;
            for (;;) {
                if (i >= n) {
                    return formulaError('the quoted name has no closing "', at);
                }
                if (text[i] === '"') {
                    if (text[i + 1] !== '"') {
                        i++;
                        break;
                    }
                    i++;
                }
                name += text[i];
                i++;
            }
            tokens.push({type: 'name', value: name, at: at, end: i});
        } else {
            var two = text.substr(i, 2);
            if (two === '<=' || two === '>=' || two === '==' || two === '!=' || two === '<>') {
                tokens.push({type: 'op', value: two === '==' ? '=' : two === '<>' ? '!=' : two,
                    at: at, end: i + 2});
                i += 2;
            } else if ('+-*/^<>=(),'.indexOf(ch) >= 0) {
                tokens.push({type: 'op', value: ch, at: at, end: i + 1});
                i++;
            } else {
                return formulaError('"' + ch + '" has no meaning in a formula', i);
            }
        }
    }
    tokens.push({type: 'end', value: '', at: n, end: n});
    return {tokens: tokens};
}

// ---- The tree: each node's value(first, count) gives its values of rows
// first to first + count - 1 (count at most FORMULA_BLOCK) as an array that
// stays valid until the node is asked again.

function constantNode(v) {
    var values = new Float64Array(FORMULA_BLOCK).fill(v);
    return {constant: v, value: function () {
        return values;
    }};
}

function columnNode(values) {
    return {whole: values, value: function (first, count) {
        return values.subarray(first, first + count);
    }};
}

// Each operation as a loop over a block.
var FORMULA_OPS = {
    '+': function (a, b, out, n) {
        for (var i = 0; i < n; i++) {
            out[i] = a[i] + b[i];
        }
    },
    '-': function (a, b, out, n) {
        for (var i = 0; i < n; i++) {
            out[i] = a[i] - b[i];
        }
    },
    '*': function (a, b, out, n) {
        for (var i = 0; i < n; i++) {
            out[i] = a[i] * b[i];
        }
    },
    '/': function (a, b, out, n) {
        for (var i = 0; i < n; i++) {
            out[i] = a[i] / b[i];
        }
    },
    '^': function (a, b, out, n) {
        for (var i = 0; i < n; i++) {
            out[i] = Math.pow(a[i], b[i]);
        }
    },
    '<': function (a, b, out, n) {
        for (var i = 0; i < n; i++) {
            var x = a[i], y = b[i];
            out[i] = x !== x || y !== y ? NaN : +(x < y);
        }
    },
    '<=': function (a, b, out, n) {
        for (var i = 0; i < n; i++) {
            var x = a[i], y = b[i];
            out[i] = x !== x || y !== y ? NaN : +(x <= y);
        }
    },
    '>': function (a, b, out, n) {
        for (var i = 0; i < n; i++) {
            var x = a[i], y = b[i];
            out[i] = x !== x || y !== y ? NaN : +(x > y);
        }
    },
    '>=': function (a, b, out, n) {
        for (var i = 0; i < n; i++) {
            var x = a[i], y = b[i];
            out[i] = x !== x || y !== y ? NaN : +(x >= y);
        }
    },
    '=': function (a, b, out, n) {
        for (var i = 0; i < n; i++) {
            var x = a[i], y = b[i];
            out[i] = x !== x || y !== y ? NaN : +(x === y);
        }
    },
    '!=': function (a, b, out, n) {
        for (var i = 0; i < n; i++) {
            var x = a[i], y = b[i];
            out[i] = x !== x || y !== y ? NaN : +(x !== y);
        }
    },
    // Without a branch on the values where no gap is involved: a test's
    // outcome is as often one way as the other, and a mispredicted branch
    // costs more than the test.
    and: function (a, b, out, n) {
        for (var i = 0; i < n; i++) {
            var x = a[i], y = b[i], r = (x !== 0) & (y !== 0);
            if ((x !== x) | (y !== y)) {
                r = (x === 0) | (y === 0) ? 0 : NaN;
            }
            out[i] = r;
        }
    },
    or: function (a, b, out, n) {
        for (var i = 0; i < n; i++) {
            var x = a[i], y = b[i], r = ((x !== 0) & (x === x)) | ((y !== 0) & (y === y));
            if ((x !== x) | (y !== y)) {
                r = r ? 1 : NaN;
            }
            out[i] = r;
        }
    },
    min: function (a, b, out, n) {
        for (var i = 0; i < n; i++) {
            out[i] = Math.min(a[i], b[i]);
        }
    },
    max: function (a, b, out, n) {
        for (var i = 0; i < n; i++) {
            out[i] = Math.max(a[i], b[i]);
        }
    },
};

function binaryNode(op, a, b) {
    var loop = FORMULA_OPS[op];
    if (a.constant !== undefined && b.constant !== undefined) {
        var one = new Float64Array(1);
        loop([a.constant], [b.constant], one, 1);
        return constantNode(one[0]);
    }
    var out = new Float64Array(FORMULA_BLOCK);
    return {value: function (first, count) {
        loop(a.value(first, count), b.value(first, count), out, count);
        return out;
    }};
}

function mapNode(a, f) {
    if (a.constant !== undefined) {
        return constantNode(f(a.constant));
    }
    var out = new Float64Array(FORMULA_BLOCK);
    return {value: function (first, count) {
        var x = a.value(first, count);
        for (var i = 0; i < count; i++) {
            out[i] = f(x[i]);
        }
        return out;
    }};
}

function ifNode(test, then, otherwise) {
    var out = new Float64Array(FORMULA_BLOCK);
    return {value: function (first, count) {
        var c = test.value(first, count), a = then.value(first, count);
        var b = otherwise.value(first, count);
        for (var i = 0; i < count; i++) {
            var t = c[i];
            out[i] = t !== t ? NaN : t !== 0 ? a[i] : b[i];
        }
        return out;
    }};
}

// A node whose values need other rows' (the previous row, a window, a
// shift): worked out for the whole run when first asked.
function wholeRunNode(compute) {
    var values = null;
    function all() {
        if (values === null) {
            values = compute();
        }
        return values;
    }
    return {all: all, value: function (first, count) {
        return all().subarray(first, first + count);
    }};
}

// A node's values over every row of the run, for reading only: a column's
// own values as they are.
function nodeValues(node, rows) {
    if (node.whole) {
        return node.whole;
    }
    if (node.all) {
        return node.all();
    }
    var out = new Float64Array(rows);
    for (var first = 0; first < rows; first += FORMULA_BLOCK) {
        var count = Math.min(FORMULA_BLOCK, rows - first);
        out.set(node.value(first, count).subarray(0, count), first);
    }
    return out;
}

// A node of a row's value worked out from its own and earlier rows of x
// (a column read as it is, else x over the whole run, made once when first
// asked), block by block into one reused block.
function rowsBackNode(x, rows, at) {
    var source = null, out = new Float64Array(FORMULA_BLOCK);
    return {value: function (first, count) {
        if (source === null) {
            source = nodeValues(x, rows);
        }
        at(source, first, count, out);
        return out;
    }};
}

function previousNode(x, rows, back) {
    return rowsBackNode(x, rows, function (v, first, count, out) {
        for (var i = 0, r = first; i < count; i++, r++) {
            out[i] = r >= back ? v[r - back] : NaN;
        }
    });
}

function rateNode(x, rows, et) {
    return rowsBackNode(x, rows, function (v, first, count, out) {
        for (var i = 0, r = first; i < count; i++, r++) {
            var dt = r > 0 ? et[r] - et[r - 1] : 0;
            out[i] = dt > 0 ? (v[r] - v[r - 1]) / dt : NaN;
        }
    });
}

// The mean of the finite values (v - v is 0 for those only) of a window
// ending at each row: the last count rows, or (count 0) the rows less than
// seconds before it. The running sum is worked out afresh every so many rows
// (at least the window's length, so that this at most doubles the work), so
// that what its subtractions lose stays small.
function windowMeans(x, et, count, seconds) {
    var n = x.length, out = new Float64Array(n);
    var w = {lo: 0, sum: 0, finite: 0, fresh: 0};
    for (var from = 0; from < n; from += ROW_BLOCK) {
        windowBlock(w, x, et, count, seconds, out, from, Math.min(n, from + ROW_BLOCK));
    }
    return out;
}

// The means of rows first to end - 1, the window's state in w.
function windowBlock(w, x, et, count, seconds, out, first, end) {
    var lo = w.lo, sum = w.sum, finite = w.finite, fresh = w.fresh, v = 0;
    for (var i = first; i < end; i++) {
        v = x[i];
        if (v - v === 0) {
            sum += v;
            finite++;
        }
        if (count > 0) {
            for (; lo <= i - count; lo++) {
                v = x[lo];
                if (v - v === 0) {
                    sum -= v;
                    finite--;
                }
            }
        } else {
            for (var edge = et[i] - seconds + ET_SLACK; lo <= i && et[lo] <= edge; lo++) {
                v = x[lo];
                if (v - v === 0) {
                    sum -= v;
                    finite--;
                }
            }
        }
        if (++fresh >= 4096 && fresh >= i - lo + 1) {
            fresh = 0;
            sum = 0;
            for (var k = lo; k <= i; k++) {
                v = x[k];
                if (v - v === 0) {
                    sum += v;
                }
            }
        }
        out[i] = finite > 0 ? sum / finite : NaN;
    }
    w.lo = lo;
    w.sum = sum;
    w.finite = finite;
    w.fresh = fresh;
}

// Rows of ET are the log's hundredths: a time worked out from them may lie
// a rounding error off a row's ET.
var ET_SLACK = 1e-7;

// x as it was seconds before each row: the value of the last row at or
// before that time; a gap outside the run.
function shiftedValues(x, et, seconds) {
    var n = x.length, out = new Float64Array(n), at = {j: 0};
    for (var from = 0; from < n; from += ROW_BLOCK) {
        shiftBlock(at, x, et, seconds, out, from, Math.min(n, from + ROW_BLOCK));
    }
    return out;
}

// Rows first to end - 1; at.j is the row the last one took its value from.
function shiftBlock(at, x, et, seconds, out, first, end) {
    var n = x.length, j = at.j;
    for (var i = first; i < end; i++) {
        var t = et[i] - seconds;
        if (t < et[0] - ET_SLACK || t > et[n - 1] + ET_SLACK) {
            out[i] = NaN;
            continue;
        }
        while (j + 1 < n && et[j + 1] <= t + ET_SLACK) {
            j++;
        }
        out[i] = x[j];
    }
    at.j = j;
}

// ---- The parser: precedence from "or" (loosest) to "^" (tightest).

// Parses text over the run's columns (env: names, columns, et, rows) into a
// node, or gives {error: {message, at}}.
function parseFormula(text, env) {
    var lexed = formulaTokens(text);
    if (lexed.error) {
        return lexed;
    }
    var tokens = lexed.tokens, p = 0;
    function peek() {
        return tokens[p];
    }
    function isOp(value) {
        var t = tokens[p];
        return t.type === 'op' && t.value === value;
    }
    function isWord(value) {
        var t = tokens[p];
        return t.type === 'word' && t.value.toLowerCase() === value;
    }
    function fail(message, token) {
        throw {message: message, at: (token || tokens[p]).at};
    }
    function shown(token) {
        return token.type === 'end' ? 'the end' : '"' + text.slice(token.at, token.end) + '"';
    }
    function expect(value) {
        if (!isOp(value)) {
            fail('"' + value + '" was expected, not ' + shown(peek()));
        }
        p++;
    }
    function orExpr() {
        var a = andExpr();
        while (isWord('or')) {
            p++;
            a = binaryNode('or', a, andExpr());
        }
        return a;
    }
    function andExpr() {
        var a = notExpr();
        while (isWord('and')) {
            p++;
            a = binaryNode('and', a, notExpr());
        }
        return a;
    }
    function notExpr() {
        if (isWord('not')) {
            p++;
            return mapNode(notExpr(), function (x) {
                return x !== x ? NaN : +(x === 0);
            });
        }
        return comparison();
    }
    var TESTS = ['<', '<=', '>', '>=', '=', '!='];
    function comparison() {
        var a = sum();
        var t = peek();
        if (t.type === 'op' && TESTS.indexOf(t.value) >= 0) {
            p++;
            a = binaryNode(t.value, a, sum());
            var next = peek();
            if (next.type === 'op' && TESTS.indexOf(next.value) >= 0) {
                fail('tests do not chain: join them with "and"', next);
            }
        }
        return a;
    }
    function sum() {
        var a = product();
        while (isOp('+') || isOp('-')) {
            var op = tokens[p++].value;
            a = binaryNode(op, a, product());
        }
        return a;
    }
    function product() {
        var a = unary();
        while (isOp('*') || isOp('/')) {
            var op = tokens[p++].value;
            a = binaryNode(op, a, unary());
        }
        return a;
    }
    function unary() {
        if (isOp('-')) {
            p++;
            return mapNode(unary(), function (x) {
                return -x;
            });
        }
        if (isOp('+')) {
            p++;
            return unary();
        }
        return power();
    }
    function power() {
        var a = primary();
        if (isOp('^')) {
            p++;
            a = binaryNode('^', a, unary());
        }
        return a;
    }
    var used = [];
    function column(token) {
        var c = formulaColumn(env, token.value);
        if (c === null) {
            fail('no column is named "' + token.value + '"', token);
        }
        if (c >= 0 && used.indexOf(c) < 0) {
            used.push(c);
        }
        return columnNode(c >= 0 ? env.columns[c] : env.et);
    }
    function primary() {
        var t = peek();
        if (t.type === 'number') {
            if (t.seconds) {
                fail('a time in seconds (' + text.slice(t.at, t.end) + ') belongs in avg or shift',
                     t);
            }
            p++;
            return constantNode(t.value);
        }
        if (t.type === 'name') {
            p++;
            return column(t);
        }
        if (isOp('(')) {
            p++;
            var inner = orExpr();
            expect(')');
            return inner;
        }
        if (t.type === 'word') {
            var lower = t.value.toLowerCase();
            p++;
            if (isOp('(')) {
                if (!Object.prototype.hasOwnProperty.call(FORMULA_FUNCTIONS, lower)) {
                    fail('there is no function "' + t.value + '"', t);
                }
                return call(t, lower);
            }
            if (Object.prototype.hasOwnProperty.call(FORMULA_WORDS, lower)) {
                fail('a value was expected before "' + t.value + '"', t);
            }
            return column(t);
        }
        fail(t.type === 'end' ? 'the formula ends where a value was expected'
                              : 'a value was expected, not ' + shown(t), t);
    }
    // A constant argument: a number, in seconds when allowed.
    function constantArgument() {
        var negative = false;
        if (isOp('-')) {
            negative = true;
            p++;
        }
        var t = peek();
        if (t.type !== 'number') {
            fail('a number was expected here', t);
        }
        p++;
        return {value: negative ? -t.value : t.value, seconds: t.seconds, token: t};
    }
    function call(name, f) {
        expect('(');
        var args = [], windowArg = null;
        var windowed = f === 'prev' || f === 'avg' || f === 'shift';
        if (!isOp(')')) {
            args.push(orExpr());
            while (isOp(',')) {
                p++;
                if (windowed && args.length === 1) {
                    windowArg = constantArgument();
                    args.push(null);
                } else {
                    args.push(orExpr());
                }
            }
        }
        var arity = FORMULA_FUNCTIONS[f];
        if (args.length < arity[0] || args.length > arity[1]) {
            fail(f + ' takes ' + (arity[0] === arity[1] ? arity[0] :
                arity[1] === Infinity ? arity[0] + ' or more' : arity[0] + ' or ' + arity[1]) +
                (arity[1] === 1 ? ' value' : ' values'), name);
        }
        expect(')');
        var x = args[0], rows = env.rows, et = env.et;
        if (f === 'abs') {
            return mapNode(x, Math.abs);
        }
        if (f === 'min' || f === 'max') {
            return args.slice(1).reduce(function (a, b) {
                return binaryNode(f, a, b);
            }, x);
        }
        if (f === 'if') {
            return ifNode(args[0], args[1], args[2]);
        }
        if (f === 'rate') {
            return rateNode(x, rows, et);
        }
        var w = windowArg;
        if (f === 'prev') {
            var back = w ? w.value : 1;
            if (w && (w.seconds || !(back >= 1) || Math.floor(back) !== back)) {
                fail('prev goes back a whole number of rows, 1 or more', w.token);
            }
            return previousNode(x, rows, back);
        }
        if (f === 'shift') {
            return wholeRunNode(function () {
                return shiftedValues(nodeValues(x, rows), et, w.value);
            });
        }
        // avg: over rows, or over seconds.
        if (w.seconds) {
            if (!(w.value > 0)) {
                fail('avg needs a time above 0 s', w.token);
            }
            return wholeRunNode(function () {
                return windowMeans(nodeValues(x, rows), et, 0, w.value);
            });
        }
        if (!(w.value >= 1) || Math.floor(w.value) !== w.value) {
            fail('avg takes a whole number of rows, 1 or more, or a time such as 2s', w.token);
        }
        return wholeRunNode(function () {
            return windowMeans(nodeValues(x, rows), et, w.value, 0);
        });
    }
    try {
        if (peek().type === 'end') {
            fail('the formula is empty');
        }
        var node = orExpr();
        if (peek().type !== 'end') {
            fail('an operator was expected, not ' + shown(peek()));
        }
        return {node: node, used: used};
    } catch (error) {
        if (error && typeof error.at === 'number') {
            return {error: error};
        }
        throw error;
    }
}

// The place of the column a formula names: its name as logged (or as
// titled), else the one name that differs only in case; -1 for ET unless a
// column has that name; null for none.
function formulaColumn(env, name) {
    var at = env.names.indexOf(name);
    if (at < 0 && env.titles) {
        at = env.titles.indexOf(name);
    }
    if (at >= 0) {
        return at;
    }
    var lower = name.toLowerCase(), found = -1;
    for (var c = 0; c < env.names.length; c++) {
        if (env.names[c].toLowerCase() === lower) {
            if (found >= 0) {
                return null;
            }
            found = c;
        }
    }
    if (found >= 0) {
        return found;
    }
    return lower === 'et' ? -1 : null;
}

// A formula's values over the whole run, or {error}.
function formulaValues(text, env) {
    var parsed = parseFormula(text, env);
    if (parsed.error) {
        return parsed;
    }
    var values = nodeValues(parsed.node, env.rows);
    return {values: parsed.node.whole ? values.slice() : values};
}

// Which rows an expression holds for (1) or not (0), and the places of the
// columns it uses; or {error}.
function formulaMask(text, env) {
    var parsed = parseFormula(text, env);
    if (parsed.error) {
        return parsed;
    }
    var rows = env.rows, mask = new Uint8Array(rows), node = parsed.node;
    for (var first = 0; first < rows; first += FORMULA_BLOCK) {
        var count = Math.min(FORMULA_BLOCK, rows - first);
        var v = node.value(first, count);
        for (var i = 0; i < count; i++) {
            var x = v[i];
            mask[first + i] = (x === x) & (x !== 0);
        }
    }
    return {mask: mask, used: parsed.used};
}

// An error as two lines: the message, then the formula with a caret under
// the place it points at.
function formulaErrorText(text, error) {
    var line = text.replace(/[\t\r\n]/g, ' ');
    return 'Error: ' + error.message + ' (at ' + (error.at + 1) + ')\n' + line + '\n' +
        ' '.repeat(Math.min(error.at, line.length)) + '^';
}
