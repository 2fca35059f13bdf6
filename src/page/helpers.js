// Display helpers shared by every page. Pure functions: no DOM, no globals, so Node's test runner
// loads this very file (see the export at the end).

// The UTF-8 bytes of a text as plain numbers: the only form in which a passphrase leaves the page.
function enc(text) {
  return Array.from(new TextEncoder().encode(String(text == null ? '' : text)));
}

// Characters that must not act on the page: those that reorder the text around them (embeddings,
// overrides, isolates and the invisible direction marks; a node or a file could use them to make
// an address or an amount read backwards), and the C0 and C1 controls and DEL (a node's escape
// sequences, bells, NULs), which show as nothing or as boxes the user cannot read. The page shows
// each as its code point instead.
const SHOWN_AS_CODE = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

// Text as it may be shown: every such character replaced by a visible "[U+202E]", "[U+001B]".
function shown(value) {
  if (value === undefined || value === null) return '';
  return String(value).replace(SHOWN_AS_CODE, c => '[U+' + c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0') + ']');
}

// Text made safe to put into HTML, both as content and inside a quoted attribute, with its
// direction controls shown (see shown).
function esc(value) {
  return shown(value).replace(/[&<>"']/g, c => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// "0x1234ab…cdef01": enough of an address to recognise it in a list.
function short(address) {
  const a = String(address || '');
  if (!a) return '';
  return a.slice(0, 8) + '…' + a.slice(-6);
}

// A whole number with the user's digit grouping ("1,234,567" or "1.234.567").
// Digit groups with commas, as amounts are written everywhere in the wallet; the same in the
// window and in any browser, whatever locale the web view reports.
function grp(n) {
  const v = Number(n);
  return Number.isFinite(v) ? v.toLocaleString('en-US') : '';
}

// A message shown on its own (a hint, a toast) starts with a capital letter. Only a plain first
// word is changed: an address, a URL or a quoted name stays as it is written.
function sentence(text) {
  const t = shown(text);
  return /^[a-z]+([ ,;:.]|$)/.test(t) && !/^[a-z]+:\/\//.test(t) ? t[0].toUpperCase() + t.slice(1) : t;
}

// An address laid out for reading aloud and comparing: dimmed "0x", then groups of four digits,
// every second group tinted.
function addrHTML(address) {
  const a = String(address || '');
  const body = /^0x/i.test(a) ? a.slice(2) : a;
  let out = /^0x/i.test(a) ? '<span class="a0x">0x</span>' : '';
  for (let i = 0; i < body.length; i += 4) {
    out += '<span class="ag' + ((i / 4) % 2 ? ' alt' : '') + '">' + esc(body.slice(i, i + 4)) + '</span>';
  }
  return '<span class="addr">' + out + '</span>';
}

// A large amount: the whole part at full strength, the dot and fraction dimmed, then the unit.
function bigAmt(display) {
  const d = String(display == null ? '' : display);
  const dot = d.indexOf('.');
  const whole = dot < 0 ? d : d.slice(0, dot);
  const frac = dot < 0 ? '' : d.slice(dot);
  return '<span class="big"><span class="bw">' + esc(whole) + '</span>' +
    (frac ? '<span class="bf">' + esc(frac) + '</span>' : '') + ' <span class="bu">QEL</span></span>';
}

// How long ago, from a number of seconds: "42s ago", "3m 5s ago", "2h 10m ago", "4d ago".
function ago(seconds) {
  let s = Math.floor(Number(seconds) || 0);
  if (s < 0) s = 0;
  if (s < 60) return s + 's ago';
  if (s < 3600) return Math.floor(s / 60) + 'm ' + (s % 60) + 's ago';
  if (s < 86400) return Math.floor(s / 3600) + 'h ' + Math.floor((s % 3600) / 60) + 'm ago';
  return Math.floor(s / 86400) + 'd ago';
}

// How long ago a Unix time was, at `now` (Unix seconds); a time the node did not give (0 or
// missing) is unknown, and says so rather than counting from 1970.
function since(unix, now) {
  const t = Number(unix);
  if (!Number.isFinite(t) || t <= 0) return 'time unknown';
  return ago(now - t);
}

// A Unix time as the local "Dec 15, 2026 21:40".
function fmtTime(unix) {
  const d = new Date(Number(unix) * 1000);
  const date = d.toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' });
  const time = d.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
  return date + ' ' + time;
}

// A hash rate in the largest unit that keeps the value at or above 1: "25 kH/s", "1.00 kH/s".
function fmtHash(rate) {
  const units = ['H/s', 'kH/s', 'MH/s', 'GH/s', 'TH/s'];
  let v = Number(rate) || 0;
  if (v === 0) return '0 H/s';
  let u = 0;
  while (v >= 1000 && u < units.length - 1) {
    v /= 1000;
    u++;
  }
  return (v < 10 && u > 0 ? v.toFixed(2) : String(Math.round(v))) + ' ' + units[u];
}

// The picture of an address: an 8 by 8 mirrored pattern in three colours derived from its text.
// A visual aid for comparing addresses, not a checksum. Returns SVG markup.
function identicon(address, size) {
  size = size || 36;
  const text = String(address || '').toLowerCase();
  const s = [0, 0, 0, 0];
  for (let i = 0; i < text.length; i++) s[i % 4] = (Math.imul(s[i % 4], 31) + text.charCodeAt(i)) | 0;
  const next = () => {
    const t = s[0] ^ (s[0] << 11);
    s[0] = s[1];
    s[1] = s[2];
    s[2] = s[3];
    s[3] = s[3] ^ (s[3] >> 19) ^ t ^ (t >> 8);
    return (s[3] >>> 0) / 4294967296;
  };
  const colour = () => {
    const h = Math.floor(next() * 360);
    const sat = Math.floor(next() * 50) + 45;
    const light = Math.floor((next() + next() + next() + next()) * 14) + 22;
    return 'hsl(' + h + ',' + sat + '%,' + light + '%)';
  };
  const fg = colour();
  const bg = colour();
  const spot = colour();
  const cell = size / 8;
  let rects = '';
  for (let y = 0; y < 8; y++) {
    const half = [];
    for (let x = 0; x < 4; x++) half.push(Math.floor(next() * 2.3));
    const row = half.concat(half.slice().reverse());
    for (let x = 0; x < 8; x++) {
      if (!row[x]) continue;
      rects += '<rect x="' + +(x * cell).toFixed(3) + '" y="' + +(y * cell).toFixed(3) + '" width="' +
        +(cell + 0.3).toFixed(3) + '" height="' + +(cell + 0.3).toFixed(3) + '" fill="' + (row[x] === 1 ? fg : spot) + '"/>';
    }
  }
  return '<svg class="idn" width="' + size + '" height="' + size + '" viewBox="0 0 ' + size + ' ' + size +
    '" aria-hidden="true" style="border-radius:' + Math.round(size / 5) + 'px"><rect width="' + size +
    '" height="' + size + '" fill="' + bg + '"/>' + rects + '</svg>';
}

// Kinds of activity rows: label and icon tint.
const KIND = {
  mined: { label: 'Mined', tint: 'amber' },
  received: { label: 'Received', tint: 'accent' },
  sent: { label: 'Sent', tint: 'blue' },
  self: { label: 'To yourself', tint: 'violet' },
};

// Blocks a mined reward still has to wait, or 0 when it is spendable or the tip is unknown.
function maturingLeft(row, tip, maturity) {
  if (row.kind !== 'mined' || row.pending || !tip) return 0;
  const age = tip - (row.height || 0);
  return age >= 0 && age < maturity ? maturity - age : 0;
}

// Pending rows first (the status's when it has a balance, being fresher), then the confirmed ones.
function mergeRows(rows, status) {
  const list = rows || [];
  const done = list.filter(r => !r.pending);
  // A payment the list already shows in a block is no longer waiting, whatever an older status says.
  const confirmed = new Set(done.map(r => r.txid).filter(Boolean));
  const pending = (status && status.balance ? status.balance.pending || [] : list.filter(r => r.pending))
    .filter(r => !r.txid || !confirmed.has(r.txid));
  return pending.concat(done);
}

// Rows of the chosen chip ("all", "received", "sent" with self, "mined") matching the filter
// text: a part of the counterparty, transaction id or block hash, or exactly the block height.
function filterRows(rows, chip, query) {
  const q = String(query || '').trim().toLowerCase();
  return rows.filter(r => {
    if (chip === 'sent' && r.kind !== 'sent' && r.kind !== 'self') return false;
    if (chip !== 'all' && chip !== 'sent' && r.kind !== chip) return false;
    if (!q) return true;
    return [r.other, r.txid, r.block].some(v => v && String(v).toLowerCase().includes(q)) ||
      String(r.height) === q;
  });
}

// What an activity list covers, for the "Covering" line.
function scopeText(out, full) {
  if (full) return 'whole chain to block ' + grp(out.tip);
  if (out.complete) return 'whole chain';
  return 'blocks ' + grp(out.from) + '–' + grp(out.tip);
}

const CSV_HEADER = 'time,block,type,counterparty,amount_qel,fee_qel,net_qel,txid,status';

// The export's file name: "qel-activity-" and the first 8 hex digits of the address.
function csvName(address) {
  return 'qel-activity-' + String(address || '').slice(2, 10) + '.csv';
}

// Fields are written bare. Only a text that would break the line or shift the columns (a node
// can put anything in a counterparty or a transaction id) is quoted, with its quotes doubled, so a
// reader still gets it back unchanged.
function csvField(v) {
  const t = String(v);
  return /[",\r\n]/.test(t) ? '"' + t.replace(/"/g, '""') + '"' : t;
}

// One activity row as a CSV line (no line end); pending rows have no time and no block.
function csvLine(r) {
  const pending = !!r.pending;
  return [
    pending ? '' : new Date(Number(r.time) * 1000).toISOString(),
    pending ? '' : String(r.height || 0),
    r.kind,
    r.other || '',
    r.amount_a.qel,
    r.fee_a.qel,
    (r.negative ? '-' : '') + r.net.qel,
    r.txid || '',
    pending ? 'pending' : 'confirmed',
  ].map(csvField).join(',');
}

// The whole export; every line, the last too, ends with CR LF.
function toCSV(rows) {
  return [CSV_HEADER].concat((rows || []).map(csvLine)).map(l => l + '\r\n').join('');
}

if (typeof module !== 'undefined') {
  module.exports = {
    enc, shown, sentence, esc, short, grp, addrHTML, bigAmt, ago, since, fmtTime, fmtHash, identicon, KIND, maturingLeft,
    mergeRows, filterRows, scopeText, CSV_HEADER, csvName, csvLine, toCSV,
  };
}
