// Activity rows (shared by the overview and the activity page), their detail dialog, and the
// activity page with its filters, totals, background full scan and CSV export.

let actFilter = 'all';
let actQuery = '';
let actFull = null;
let recentErr = '';

const KIND_ICON = {
  mined: '<path d="M12 3l8 4.5v9L12 21l-8-4.5v-9zM12 12l8-4.5M12 12v9M12 12L4 7.5"/>',
  received: '<path d="M17 7L7 17M16 17H7V8"/>',
  sent: '<path d="M7 17L17 7M8 7h9v9"/>',
  self: '<path d="M4 12a8 8 0 0 1 14-5.3M20 4v5h-5M20 12a8 8 0 0 1-14 5.3M4 20v-5h5"/>',
};

// The rows to show: the status's pending rows (fresher than any list) first, then the rest.
function mergePending(rows) {
  return mergeRows(rows, ST);
}

// The cached `recent` reply, fetched when empty or when forced. Paints the overview's list when the
// overview is shown; a failure goes into that list and gives null.
async function loadRecent(force) {
  if (recentCache && !force) return recentCache;
  const gen = walletGen;
  let reply;
  try {
    reply = await api('recent');
  } catch (e) {
    if (gen !== walletGen) return null;
    recentErr = e.message || String(e);
    const list = page === 'overview' && document.getElementById('ovList');
    if (list) list.innerHTML = '<div class="err-text" role="alert">' + esc(recentErr) + '</div>';
    return null;
  }
  if (gen !== walletGen) return null;
  recentErr = '';
  recentCache = reply;
  const list = page === 'overview' && document.getElementById('ovList');
  if (list) paintRows(list, mergePending(reply.rows).slice(0, 6));
  return recentCache;
}

function rowHTML(r, tip) {
  const k = KIND[r.kind] || { label: r.kind, tint: 'accent' };
  const left = maturingLeft(r, tip, S.maturity);
  let badges = '';
  if (r.pending) badges += '<span class="badge pending">PENDING</span>';
  if (left) badges += '<span class="badge maturing">MATURING · ' + left + (left === 1 ? ' block' : ' blocks') + '</span>';
  let sub;
  if (r.kind === 'mined') sub = 'block ' + grp(r.height) + ' · ' + (r.proof || '');
  else if (r.kind === 'received') sub = 'from ' + short(r.other);
  else sub = 'to ' + short(r.other);
  const sign = r.negative ? '−' : '+';
  return '<button type="button" class="row">' +
    '<span class="ric t-' + k.tint + '"><svg viewBox="0 0 24 24" aria-hidden="true">' + (KIND_ICON[r.kind] || '') + '</svg></span>' +
    '<span class="rmain"><span class="rtop"><span class="rkind">' + esc(k.label) + '</span>' + badges + '</span>' +
    '<span class="rsub">' + esc(sub) + '</span></span>' +
    '<span class="ramt"><span class="v' + (r.negative ? '' : ' pos') + '">' + sign + esc(r.net.display) + '</span>' +
    '<span class="when">' + esc(r.pending ? 'waiting for a block' : fmtTime(r.time)) + '</span></span>' +
    '</button>';
}

// Paints rows into a list; each row opens its detail dialog. `filtered`: the rows are what a
// chip or the filter text kept, so an empty list says that nothing matched.
function paintRows(list, rows, filtered) {
  if (!list) return;
  if (!rows.length) {
    list.innerHTML = filtered
      ? '<div class="empty"><b>Nothing matches the filter.</b>Choose All or change the filter text to see the rest.</div>'
      : '<div class="empty"><b>Nothing yet in the blocks scanned.</b>Mine to your address or ask someone to send you QEL.</div>';
    return;
  }
  const tip = ST && ST.info ? ST.info.height : 0;
  list.innerHTML = rows.map(r => rowHTML(r, tip)).join('');
  Array.from(list.children).forEach((el, i) => el.addEventListener('click', () => rowDetail(rows[i])));
}

function copyable(value, html) {
  return '<button type="button" class="copyable" data-copy="' + esc(value) + '" title="Copy">' + (html || esc(value)) + '</button>';
}

// The detail dialog of one row.
function rowDetail(r) {
  const k = KIND[r.kind] || { label: r.kind };
  const tip = ST && ST.info ? ST.info.height : 0;
  let conf = '';
  if (r.pending) conf = 'waiting in the mempool';
  else if (tip >= r.height) conf = grp(tip - r.height + 1) + ' confirmations';
  const sign = r.negative ? '−' : '+';
  const lines = [['Type', esc(k.label)], ['Amount', esc(r.amount_a.display + ' QEL')]];
  if (r.kind === 'sent' || r.kind === 'self') {
    lines.push(['Fee', esc(r.fee_a.qel + ' QEL')], ['Total', esc(r.net.display + ' QEL')]);
  }
  if (r.other) lines.push([r.kind === 'received' ? 'From' : 'To', copyable(r.other, addrHTML(r.other))]);
  if (!r.pending) {
    lines.push(['Block', esc(grp(r.height) + ' · ' + conf)], ['Time', esc(fmtTime(r.time))]);
  } else {
    lines.push(['Status', esc(conf)]);
  }
  if (r.txid) lines.push(['Transaction', copyable(r.txid)]);
  if (r.block) lines.push(['Block hash', copyable(r.block)]);
  if (r.kind === 'mined') lines.push(['Proof', esc(r.proof || '')]);
  if (r.nonce && r.kind !== 'mined' && r.kind !== 'received') lines.push(['Nonce', esc(String(r.nonce))]);

  let buttons = '';
  if (r.kind === 'received' && r.other) buttons += '<button type="button" class="btn" data-act="save">Save sender</button>';
  if (r.other && r.kind !== 'self') buttons += '<button type="button" class="btn" data-act="send">Send to this address</button>';
  buttons += '<button type="button" class="btn primary" data-act="close">Close</button>';

  const m = openModal(
    '<h2 class="m-title">' + esc(k.label + ' ' + sign + r.net.display + ' QEL') + '</h2>' +
    '<p class="m-sub">Click an address or hash to copy it.</p>' +
    '<dl class="lines">' + lines.map(l => '<dt>' + l[0] + '</dt><dd>' + l[1] + '</dd>').join('') + '</dl>' +
    '<div class="m-actions">' + buttons + '</div>', { wide: true });
  m.querySelectorAll('[data-copy]').forEach(b => b.addEventListener('click', () => copy(b.dataset.copy)));
  m.querySelector('[data-act=close]').addEventListener('click', closeModal);
  const save = m.querySelector('[data-act=save]');
  if (save) {
    save.addEventListener('click', () => {
      closeModal();
      if (typeof bookAdd === 'function') bookAdd(r.other);
    });
  }
  const send = m.querySelector('[data-act=send]');
  if (send) {
    send.addEventListener('click', () => {
      closeModal();
      sendPrefill = { to: r.other };
      go('send');
    });
  }
}

// ---- Activity page ----

const ACT_CHIPS = [['all', 'All'], ['received', 'Received'], ['sent', 'Sent'], ['mined', 'Mined']];

PAGES.activity = function (host) {
  host.innerHTML =
    '<section class="card act-top" aria-label="Activity summary">' +
    '<div><div class="label">Covering</div><div class="scope" id="actScope">last 200 blocks</div></div>' +
    '<div class="act-actions">' +
    '<button type="button" class="btn" id="actScan"><svg viewBox="0 0 24 24" aria-hidden="true"><path d="M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14zM20 20l-4-4"/></svg><span>Scan full history</span></button>' +
    '<button type="button" class="btn" id="actCsv"><svg viewBox="0 0 24 24" aria-hidden="true"><path d="M12 4v11M7 10l5 5 5-5M5 20h14"/></svg>Export CSV</button>' +
    '</div>' +
    '<div class="totals">' +
    [['actRecv', 'Received'], ['actMined', 'Mined'], ['actSent', 'Sent'], ['actFees', 'Fees']].map(([id, label]) =>
      '<div class="fig"><div class="label">' + label + '</div><div class="v" id="' + id + '">—</div></div>').join('') +
    '</div>' +
    '<div class="act-progress"><div class="bar" id="actBar" hidden><i></i></div><p class="hint" id="actHint" aria-live="polite"></p></div>' +
    '</section>' +
    '<section class="card act-list" aria-label="Activity list">' +
    '<div class="act-tools"><div class="chips" role="group" aria-label="Show">' +
    ACT_CHIPS.map(([k, label]) => '<button type="button" class="chip" data-chip="' + k + '" aria-pressed="' + (k === actFilter) + '">' + label + '</button>').join('') +
    '</div><div class="search"><svg viewBox="0 0 24 24" aria-hidden="true"><path d="M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14zM20 20l-4-4"/></svg>' +
    '<input type="search" id="actQ" placeholder="Filter by address or tx id" aria-label="Filter by address or tx id" spellcheck="false" autocomplete="off"></div></div>' +
    '<div class="rows" id="actList"><div class="loading">Loading…</div></div>' +
    '</section>';

  const q = $('#actQ', host);
  q.value = actQuery;
  q.addEventListener('input', () => {
    actQuery = q.value;
    renderActivity();
  });
  host.querySelectorAll('[data-chip]').forEach(b => b.addEventListener('click', () => {
    actFilter = b.dataset.chip;
    host.querySelectorAll('[data-chip]').forEach(c => c.setAttribute('aria-pressed', String(c === b)));
    renderActivity();
  }));
  const scan = scanControls(host);
  $('#actCsv', host).addEventListener('click', exportCSV);
  enterActivity(scan);
};

async function enterActivity(scan) {
  const gen = walletGen;
  if (!actFull) {
    let cached = null;
    try {
      cached = await api('cachedHistory');
    } catch (e) {
      cached = null;
    }
    if (gen !== walletGen) return;
    if (cached && !scan.busy()) scan.say('A previous full scan reached block ' + cached.tip + '. Scan again to update it.');
  }
  const recent = await loadRecent();
  if (gen !== walletGen) return;
  if (!recent && !actFull) {
    const list = scan.list;
    if (list.isConnected) list.innerHTML = '<div class="err-text" role="alert">' + esc(recentErr) + '</div>';
  }
  renderActivity();
  let st = null;
  try {
    st = await api('scanStatus');
  } catch (e) {
    st = null;
  }
  if (gen === walletGen && st && st.running && !scan.busy()) scan.attach();
}

// Draws the list, scope and totals from the full scan's result or else the recent list.
function renderActivity() {
  const list = document.getElementById('actList');
  if (!list) return;
  const src = actFull || recentCache;
  if (!src) return;
  $('#actScope').textContent = scopeText(src, !!actFull);
  const t = src.totals;
  $('#actRecv').innerHTML = esc(t.received.display) + ' <small>QEL</small>';
  $('#actMined').innerHTML = esc(t.mined.display) + ' <small>QEL</small>';
  $('#actSent').innerHTML = esc(t.sent.display) + ' <small>QEL</small>';
  $('#actFees').innerHTML = esc(t.fees.qel) + ' <small>QEL</small>';
  const all = mergePending(src.rows);
  const kept = filterRows(all, actFilter, actQuery);
  paintRows(list, kept, all.length > 0 && kept.length < all.length);
}

// The scan button, bar and hint of one build of the page, with the watcher that follows the
// background scan. A watcher stops when its page is gone; coming back attaches a new one.
function scanControls(host) {
  const btn = $('#actScan', host);
  const label = $('span', btn);
  const bar = $('#actBar', host);
  const hint = $('#actHint', host);
  let scanning = false;
  const c = {
    list: $('#actList', host),
    busy: () => scanning,
    say(text, kind) {
      hint.textContent = sentence(text);
      hint.className = 'hint' + (kind ? ' ' + kind : '');
    },
    running() {
      scanning = true;
      label.textContent = 'Stop';
      bar.hidden = false;
      bar.firstElementChild.style.width = '0%';
    },
    attach() {
      c.running();
      watch();
    },
  };
  const watch = async () => {
    if (!btn.isConnected) return;
    let s;
    try {
      s = await api('scanStatus');
    } catch (e) {
      if (btn.isConnected) setTimeout(watch, 300);
      return;
    }
    if (!btn.isConnected) return;
    if (s.total) {
      bar.firstElementChild.style.width = (s.done / s.total * 100).toFixed(1) + '%';
      c.say('Reading blocks: ' + grp(s.done) + ' of ' + grp(s.total));
    }
    if (s.running) {
      setTimeout(watch, 300);
      return;
    }
    scanning = false;
    label.textContent = 'Scan again';
    bar.hidden = true;
    if (s.result) {
      actFull = s.result;
      renderActivity();
    }
    if (s.error) c.say(s.error, 'err');
    else c.say('Done. The result is cached, so the next scan only reads new blocks.', 'ok');
  };
  btn.addEventListener('click', async () => {
    if (scanning) {
      api('scanCancel').catch(() => {});
      return;
    }
    c.running();
    c.say('Starting…');
    try {
      await api('scanStart');
    } catch (e) {
      scanning = false;
      bar.hidden = true;
      label.textContent = 'Scan full history';
      c.say(e.message || String(e), 'err');
      return;
    }
    watch();
  });
  return c;
}

// The shown source's own rows as a CSV file: a download in a browser, a save dialog in the window.
async function exportCSV() {
  const src = actFull || recentCache;
  if (!src) return;
  const text = toCSV(src.rows);
  const name = csvName(S.wallet.address);
  if (window.QEL_NATIVE) {
    try {
      const path = await api('saveText', { name: name, text: text, filter: 'CSV (*.csv)|*.csv' });
      if (path) toast('Saved ' + path, 'ok');
    } catch (e) {
      toast(e.message || String(e), 'err');
    }
    return;
  }
  offerDownload(name, text, 'text/csv');
}
