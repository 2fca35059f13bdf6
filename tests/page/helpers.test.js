// The page's pure display helpers, loaded from the page's own source file.
const test = require('node:test');
const assert = require('node:assert/strict');
const H = require('../../src/page/helpers.js');

test('ago: seconds, minutes, hours, days, truncated; negative counts as 0', () => {
  const cases = [
    [0, '0s ago'], [59, '59s ago'], [59.9, '59s ago'], [60, '1m 0s ago'], [61, '1m 1s ago'],
    [3599, '59m 59s ago'], [3600, '1h 0m ago'], [3661, '1h 1m ago'], [86399, '23h 59m ago'],
    [86400, '1d ago'], [200000, '2d ago'], [-5, '0s ago'], [undefined, '0s ago'],
  ];
  for (const [s, want] of cases) assert.equal(H.ago(s), want, `ago(${s})`);
});

test('fmtHash: unit steps of 1000, two decimals under 10 except for H/s', () => {
  const cases = [
    [0, '0 H/s'], [undefined, '0 H/s'], [7, '7 H/s'], [999, '999 H/s'], [1000, '1.00 kH/s'],
    [1234, '1.23 kH/s'], [9994, '9.99 kH/s'], [25000, '25 kH/s'], [999400, '999 kH/s'],
    [2.5e6, '2.50 MH/s'], [1.5e9, '1.50 GH/s'], [4.2e12, '4.20 TH/s'], [5e15, '5000 TH/s'],
  ];
  for (const [v, want] of cases) assert.equal(H.fmtHash(v), want, `fmtHash(${v})`);
});

test('short: first 8, an ellipsis, last 6; empty stays empty', () => {
  const a = '0x' + '0123456789abcdef'.repeat(2) + '01234567';
  assert.equal(a.length, 42);
  assert.equal(H.short(a), '0x012345…234567');
  assert.equal([...H.short(a)].length, 15);
  assert.equal(H.short(''), '');
  assert.equal(H.short(undefined), '');
});

test('esc: the five HTML characters, missing values give empty text', () => {
  assert.equal(H.esc(`<a href="x" title='y'>&</a>`), '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;');
  assert.equal(H.esc(null), '');
  assert.equal(H.esc(undefined), '');
  assert.equal(H.esc(0), '0');
  assert.equal(H.esc('&amp;'), '&amp;amp;');
});


test('shown and esc: every direction control shows as its code point; other text is kept', () => {
  const cases = [
    ['0x12\u202e34', '0x12[U+202E]34'], ['\u202a\u202b\u202c\u202d', '[U+202A][U+202B][U+202C][U+202D]'],
    ['\u2066a\u2067b\u2068c\u2069', '[U+2066]a[U+2067]b[U+2068]c[U+2069]'], ['\u200e\u200f\u061c', '[U+200E][U+200F][U+061C]'],
    ['שלום 1.5', 'שלום 1.5'], ['\u200d\u00ad', '\u200d\u00ad'], [null, ''], [7, '7'],
  ];
  for (const [text, want] of cases) {
    assert.equal(H.shown(text), want, `shown(${JSON.stringify(text)})`);
    assert.equal(H.esc(text), want, `esc(${JSON.stringify(text)})`);
  }
  assert.equal(H.esc('<b>\u202e'), '&lt;b&gt;[U+202E]');
});

test('shown and esc: C0 and C1 controls and DEL show as their code points; their neighbours are kept', () => {
  const cases = [
    ['mainnet\x1b[2J\x1b]52;c;ZXZpbA==\x07', 'mainnet[U+001B][2J[U+001B]]52;c;ZXZpbA==[U+0007]'],
    ['a\x00b\tc\nd\re', 'a[U+0000]b[U+0009]c[U+000A]d[U+000D]e'],
    ['\x1f\x20\x7e\x7f', '[U+001F] ~[U+007F]'],
    ['\x80\x9b\x9f\xa0\xa9', '[U+0080][U+009B][U+009F]\xa0\xa9'],
  ];
  for (const [text, want] of cases) {
    assert.equal(H.shown(text), want, `shown(${JSON.stringify(text)})`);
    assert.equal(H.esc(text), want, `esc(${JSON.stringify(text)})`);
  }
});

test('since: a missing or zero time is unknown, not 1970', () => {
  for (const t of [0, undefined, null, -5, 'x']) assert.equal(H.since(t, 1800000000), 'time unknown', String(t));
  assert.equal(H.since(1800000000 - 75, 1800000000), '1m 15s ago');
  assert.equal(H.since(1800000000 + 30, 1800000000), '0s ago');
});
test('enc: UTF-8 bytes as numbers', () => {
  assert.deepEqual(H.enc('aé€'), [0x61, 0xc3, 0xa9, 0xe2, 0x82, 0xac]);
  assert.deepEqual(H.enc(''), []);
});

test('addrHTML and bigAmt escape what they show and split as described', () => {
  const html = H.addrHTML('0xAbCd0123<b>');
  assert.ok(!html.includes('<b>'));
  assert.match(html, /<span class="a0x">0x<\/span><span class="ag">AbCd<\/span><span class="ag alt">0123<\/span>/);
  const big = H.bigAmt('1,234.5');
  assert.match(big, /<span class="bw">1,234<\/span><span class="bf">\.5<\/span> <span class="bu">QEL<\/span>/);
  assert.ok(!H.bigAmt('12').includes('class="bf"'));
});

// An independent model of the identicon's generator in BigInt arithmetic, so the 32-bit wrapping
// and sign-keeping shifts of the page's version are checked rather than restated.
function referenceOutputs(address, count) {
  const wrap = v => BigInt.asIntN(32, v);
  const s = [0n, 0n, 0n, 0n];
  const text = address.toLowerCase();
  for (let i = 0; i < text.length; i++) s[i % 4] = wrap(s[i % 4] * 31n + BigInt(text.charCodeAt(i)));
  const out = [];
  for (let n = 0; n < count; n++) {
    const t = wrap(s[0] ^ wrap(s[0] << 11n));
    s[0] = s[1]; s[1] = s[2]; s[2] = s[3];
    s[3] = wrap(s[3] ^ (s[3] >> 19n) ^ t ^ (t >> 8n));
    out.push(Number(BigInt.asUintN(32, s[3])) / 4294967296);
  }
  return out;
}

function parseIdenticon(svg) {
  const rects = [...svg.matchAll(/<rect ([^>]*)\/>/g)].map(m => Object.fromEntries(
    [...m[1].matchAll(/(\w+)="([^"]*)"/g)].map(a => [a[1], a[2]])));
  return { background: rects[0], cells: rects.slice(1) };
}

test('identicon: the generator, colours and mirrored grid; letter case ignored', () => {
  const address = '0x9F3b5C1e0A7d4E2f6B8c1D3e5F7a9B0c2D4e6F80';
  const svg = H.identicon(address);
  assert.equal(H.identicon(address.toLowerCase()), svg);
  assert.equal(H.identicon(address.toUpperCase().replace('0X', '0x')), svg);
  assert.notEqual(H.identicon('0x' + '1'.repeat(40)), svg);

  const r = referenceOutputs(address, 3 * 6 + 32);
  const colour = k => {
    const o = r.slice(k * 6, k * 6 + 6);
    return `hsl(${Math.floor(o[0] * 360)},${Math.floor(o[1] * 50) + 45}%,${Math.floor((o[2] + o[3] + o[4] + o[5]) * 14) + 22}%)`;
  };
  const [fg, bg, spot] = [colour(0), colour(1), colour(2)];
  const { background, cells } = parseIdenticon(svg);
  assert.equal(background.fill, bg);
  assert.equal(background.width, '36');

  const want = new Map();
  for (let y = 0; y < 8; y++) {
    const half = r.slice(18 + y * 4, 22 + y * 4).map(v => Math.floor(v * 2.3));
    const row = half.concat([...half].reverse());
    row.forEach((v, x) => { if (v) want.set(`${x},${y}`, v === 1 ? fg : spot); });
  }
  const got = new Map(cells.map(c => [`${Math.round(c.x / 4.5)},${Math.round(c.y / 4.5)}`, c.fill]));
  assert.deepEqual(got, want);
  for (const c of cells) assert.equal(Number(c.width), 4.8);  // side/8 plus 0.3 against seams
});

test('identicon: size parameter scales the picture and its cells', () => {
  const { background, cells } = parseIdenticon(H.identicon('0xabc', 64));
  assert.equal(background.width, '64');
  assert.ok(cells.every(c => Number(c.width) === 8.3));
});

const row = (o) => Object.assign({
  kind: 'sent', height: 120, time: 1700000000, txid: 'aa01', other: '0xabcdef0000000000000000000000000000000001',
  amount_a: { units: '100000000', qel: '1', display: '1' },
  fee_a: { units: '10000', qel: '0.0001', display: '0.0001' },
  net: { units: '100010000', qel: '1.0001', display: '1.0001' }, negative: true,
}, o);

test('CSV: name, header, ISO UTC times with milliseconds, minus sign, pending rows, CR LF', () => {
  assert.equal(H.csvName('0x9f3b5c1e0a7d4e2f6b8c1d3e5f7a9b0c2d4e6f80'), 'qel-activity-9f3b5c1e.csv');
  const sent = row({});
  const pending = row({ kind: 'received', pending: true, height: 0, time: 0, negative: false, txid: 'bb02',
    fee_a: { units: '0', qel: '0', display: '0' }, net: { units: '5', qel: '0.00000005', display: '0.00000005' } });
  const mined = row({ kind: 'mined', txid: undefined, other: undefined, negative: false, height: 7, time: 1700000060.5,
    fee_a: { units: '0', qel: '0', display: '0' }, net: { units: '5000000000', qel: '50', display: '50' } });
  const text = H.toCSV([sent, pending, mined]);
  assert.equal(text,
    'time,block,type,counterparty,amount_qel,fee_qel,net_qel,txid,status\r\n' +
    '2023-11-14T22:13:20.000Z,120,sent,0xabcdef0000000000000000000000000000000001,1,0.0001,-1.0001,aa01,confirmed\r\n' +
    ',,received,0xabcdef0000000000000000000000000000000001,1,0,0.00000005,bb02,pending\r\n' +
    '2023-11-14T22:14:20.500Z,7,mined,,1,0,50,,confirmed\r\n');
  assert.equal(H.toCSV([]), H.CSV_HEADER + '\r\n');
});

test('CSV: a node text with a comma, a quote or a line end stays in its own column', () => {
  const line = H.csvLine(row({ other: 'a,b', txid: 'say "hi"\r\nnext' }));
  assert.equal(line, '2023-11-14T22:13:20.000Z,120,sent,"a,b",1,0.0001,-1.0001,"say ""hi""\r\nnext",confirmed');
});

test('maturingLeft: blocks left for a young mined row, singular boundary', () => {
  const mined = h => ({ kind: 'mined', height: h });
  assert.equal(H.maturingLeft(mined(41), 100, 60), 1);   // 59 below the tip
  assert.equal(H.maturingLeft(mined(40), 100, 60), 0);   // 60 below: spendable
  assert.equal(H.maturingLeft(mined(100), 100, 60), 60);
  assert.equal(H.maturingLeft(mined(90), 0, 60), 0);     // tip unknown
  assert.equal(H.maturingLeft({ kind: 'received', height: 99 }, 100, 60), 0);
});

test('mergeRows: the status pending rows first, then the confirmed rows in their order', () => {
  const rows = [row({ txid: 'old', pending: true }), row({ txid: 'c1' }), row({ txid: 'c2' })];
  const status = { balance: { pending: [row({ txid: 'new', pending: true })] } };
  assert.deepEqual(H.mergeRows(rows, status).map(r => r.txid), ['new', 'c1', 'c2']);
  assert.deepEqual(H.mergeRows(rows, null).map(r => r.txid), ['old', 'c1', 'c2']);
  assert.deepEqual(H.mergeRows(rows, { info: {} }).map(r => r.txid), ['old', 'c1', 'c2']);
  // A status from before the block still lists c1 as waiting: the list's confirmed row wins.
  const late = { balance: { pending: [row({ txid: 'c1', pending: true }), row({ txid: 'new', pending: true })] } };
  assert.deepEqual(H.mergeRows(rows, late).map(r => [r.txid, !!r.pending]), [['new', true], ['c1', false], ['c2', false]]);
});

test('filterRows: chips (Sent keeps self), text in address, id or hash, or exact height', () => {
  const rows = [
    row({ kind: 'received', txid: '11ff', other: '0xAB00', height: 5, block: 'cc' }),
    row({ kind: 'sent', txid: '0xab22', other: '0x9900', height: 50, block: 'dd' }),
    row({ kind: 'self', txid: '33', other: '0x7700', height: 500, block: 'ee' }),
    row({ kind: 'mined', txid: undefined, other: undefined, height: 5, block: '0xabee' }),
  ];
  const ids = (chip, q) => H.filterRows(rows, chip, q).map(r => r.kind);
  assert.deepEqual(ids('all', ''), ['received', 'sent', 'self', 'mined']);
  assert.deepEqual(ids('sent', ''), ['sent', 'self']);
  assert.deepEqual(ids('mined', ''), ['mined']);
  assert.deepEqual(ids('received', ''), ['received']);
  assert.deepEqual(ids('all', ' 0xAB '), ['received', 'sent', 'mined']);
  assert.deepEqual(ids('all', '5'), ['received', 'mined']);
  assert.deepEqual(ids('all', '50'), ['sent']);
  assert.deepEqual(ids('sent', '0xab'), ['sent']);
});

test('scopeText: full scan, complete list, or a block range', () => {
  assert.equal(H.scopeText({ tip: 12345, from: 0, complete: true }, true), 'whole chain to block ' + (12345).toLocaleString());
  assert.equal(H.scopeText({ tip: 150, from: 0, complete: true }, false), 'whole chain');
  assert.equal(H.scopeText({ tip: 2400, from: 2201, complete: false }, false),
    'blocks ' + (2201).toLocaleString() + '–' + (2400).toLocaleString());
});

test('sentence: a message shown alone starts with a capital; addresses, URLs and symbols stay', () => {
  const cases = [
    ['amount "-1" must be positive', 'Amount "-1" must be positive'],
    ['wrong passphrase, or the wallet file is damaged', 'Wrong passphrase, or the wallet file is damaged'],
    ['timed out', 'Timed out'],
    ['0xabc is not a QEL address', '0xabc is not a QEL address'],
    ['http://node.example/rpc: timed out', 'http://node.example/rpc: timed out'],
    ['✓ mainnet · block 4', '✓ mainnet · block 4'],
    ['"x" is bad', '"x" is bad'],
    ['Already fine.', 'Already fine.'],
    ['', ''],
  ];
  for (const [given, want] of cases) assert.equal(H.sentence(given), want, given);
});

test('grp: commas between groups whatever the locale', () => {
  assert.equal(H.grp(50000), '50,000');
  assert.equal(H.grp(1234567), '1,234,567');
  assert.equal(H.grp(999), '999');
  assert.equal(H.grp('x'), '');
});
