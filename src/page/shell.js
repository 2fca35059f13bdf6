// The frame around every page: boot, navigation, the status poll with the header pills and
// banners, the modal dialog, toasts, the passphrase dialog and copying.
//
// Shared with the page scripts (each page adds its builder to PAGES):
//   S, ST, statusErr, page, recentCache       state; S is the last `state` reply, ST the last `status`
//   PAGES.name = function (host) { ... }      builds a page: fill `host`, or return an element
//   go(name, anchor), poll(), refreshState(), showApp()
//   openModal(html|element, {wide, onClose, sticky}), closeModal(), setModalBusy(on)
//   withPass({title, sub, action, danger, extra, wide}, async bytes => result)
//   toast(message, 'ok'|'err'), copy(text, successMessage), copySecret(text, what), $(selector, root), h(html)
//   showWalletGone()                          called by the transport when the program has gone

let S = null;
let ST = null;
let statusErr = null;
let statusAt = 0;  // when ST arrived (milliseconds), 0 before the first status
let page = 'overview';
let lastHeight = 0;
let seenIncoming = new Set();
let lastPendingKey = '';
let recentCache = null;

const TITLES = {
  overview: 'Overview',
  send: 'Send',
  receive: 'Receive',
  activity: 'Activity',
  offline: 'Offline signing',
  settings: 'Settings',
};
const PAGES = {};

// A wallet switch makes every status or list still on its way stale; they compare this number.
let walletGen = 0;
let pollTimer = null;
// Settles when the first status of the shown wallet is in (or failed): what comes after it (the
// recent list) does not compete with it for the node.
let firstStatus = Promise.resolve();

function $(selector, root) {
  return (root || document).querySelector(selector);
}

// One element from a piece of HTML (callers escape what they did not write themselves).
function h(html) {
  const t = document.createElement('template');
  t.innerHTML = String(html).trim();
  return t.content.firstElementChild;
}

async function refreshState() {
  S = await api('state');
  return S;
}

// The program sends the first state with the page (one round trip less before the first paint);
// a page without it asks.
function takeBootState() {
  const s = window.QEL_STATE;
  delete window.QEL_STATE;
  return s && typeof s === 'object' && !Array.isArray(s) ? s : null;
}

const EARLY_STATUS_WAIT_MS = 120;

async function boot() {
  try {
    S = takeBootState();
    if (!S) await refreshState();
  } catch (e) {
    if (walletGone) return;  // the page already says so
    document.body.innerHTML = '<div class="fatal" role="alert"><p>' + esc(e.message || String(e)) + '</p></div>';
    return;
  }
  const ver = (S.version || 'dev') + (S.native ? '' : ' · browser');
  document.querySelectorAll('.brand-ver').forEach(el => { el.textContent = ver; });
  if (!S.wallet || !S.wallet.address) {
    if (typeof showWelcome === 'function') showWelcome();
  } else {
    // The first status is on its way: shown with the app rather than a moment after it, the
    // first screen is drawn once and whole. A slow node holds it back no more than a blink.
    await earlyStatusSettled(EARLY_STATUS_WAIT_MS);
    showApp();
    if (window.QEL_LINK) openStartLink(String(window.QEL_LINK));
  }
}

// The qel: link the program was started with (the desktop hands payment links to the wallet):
// the send page, filled from the link. A link that does not parse goes into the recipient field
// as it is, where the field's own check explains it. Nothing is sent without the review.
async function openStartLink(text) {
  let prefill = { to: text, amount: '' };
  try {
    const link = await api('parseLink', { text });
    await api('checkAddress', { address: link.address });
    prefill = { to: link.address, amount: link.amount || '' };
  } catch (e) { /* shown by the recipient check */ }
  sendPrefill = prefill;
  go('send');
}

function showApp() {
  $('#welcome').hidden = true;
  $('#app').hidden = false;
  walletGen++;
  recentCache = null;
  seenIncoming = new Set();
  lastPendingKey = '';
  lastHeight = 0;
  ST = null;
  statusAt = 0;
  statusErr = null;
  if (typeof actFull !== 'undefined') actFull = null;

  paintWalletChip();
  const net = $('#netpill');
  net.className = 'pill net ' + String(S.network || '').replace(/[^a-z0-9_-]/gi, '');
  net.textContent = S.network;
  net.title = 'QEL ' + S.network + ' (chain tag ' + S.chain_tag + ')';
  paintStatus();
  firstStatus = poll();
  go(page);
}

// The wallet chip in the side column: identicon, the wallet's name (or "Wallet") and address.
function paintWalletChip() {
  const address = S.wallet.address;
  $('#wchip').innerHTML = identicon(address, 34) +
    '<span class="wc-text"><span class="wc-label">' + esc(S.wallet.name || 'Wallet') + '</span><span class="wc-addr mono">' +
    esc(short(address)) + '</span></span>';
  $('#wchip').title = 'Wallets: ' + (S.wallet.name ? shown(S.wallet.name) + ' · ' : '') + address;
}

function go(name, anchor) {
  if (!TITLES[name]) return;
  page = name;
  document.querySelectorAll('#nav [data-page]').forEach(b => {
    if (b.dataset.page === name) b.setAttribute('aria-current', 'page');
    else b.removeAttribute('aria-current');
  });
  $('#title').textContent = TITLES[name];
  document.title = TITLES[name] + ' · QEL Wallet';
  const host = $('#page');
  host.innerHTML = '';
  host.className = 'page page-' + name;
  $('#content').scrollTop = 0;
  const build = PAGES[name];
  if (build) {
    const el = build(host);
    if (el instanceof Node) host.append(el);
  }
  if (anchor) {
    setTimeout(() => {
      const target = document.getElementById(anchor);
      if (target) target.scrollIntoView({ behavior: 'smooth', block: 'start' });
    }, 50);
  }
}

// One status refresh; it arms the next one 8 s after it finished, so timed polls never overlap.
// A direct call beside a running poll cancels the timer of whichever finished first.
async function poll() {
  clearTimeout(pollTimer);
  pollTimer = null;
  const gen = walletGen;
  let stale = false;
  try {
    const st = await (takeEarlyStatus() || api('status'));
    if (gen !== walletGen) return;
    ST = st;
    statusAt = Date.now();
    statusErr = null;
    const height = st.info ? st.info.height : 0;
    const pending = st.balance ? st.balance.pending || [] : [];
    const pendingKey = pending.map(r => r.txid).sort().join(' ');
    if (lastHeight !== 0 && height > lastHeight) flashHeight();
    // A new block or a changed pending set makes the recent list stale: fetch it again now, so a
    // payment is never shown both waiting and confirmed.
    if (lastHeight !== 0 && (height > lastHeight || pendingKey !== lastPendingKey)) {
      recentCache = null;
      stale = true;
    }
    lastPendingKey = pendingKey;
    for (const r of pending) {
      if (r.kind !== 'received' || seenIncoming.has(r.txid)) continue;
      if (lastHeight !== 0) toast('Incoming: ' + r.amount_a.display + ' QEL from ' + short(r.other), 'ok');
      seenIncoming.add(r.txid);
    }
    lastHeight = height;
  } catch (e) {
    if (walletGone) return;  // nothing more to ask: the page now says that the wallet has closed
    if (gen !== walletGen) return;
    statusErr = e.message || String(e);
  }
  paintStatus();
  if (page === 'overview' && typeof paintOverview === 'function') paintOverview();
  if (stale && (page === 'overview' || page === 'activity') && typeof loadRecent === 'function') {
    loadRecent(true).then(() => { if (page === 'activity') renderActivity(); });
  }
  clearTimeout(pollTimer);
  pollTimer = setTimeout(poll, 8000);
}

function flashHeight() {
  const el = $('#nodepill');
  if (!el) return;
  el.classList.remove('flash');
  void el.offsetWidth;  // restarts the animation
  el.classList.add('flash');
}

function tipAgeText() {
  return ST && ST.info ? since(ST.info.tip_time, Date.now() / 1000) : '';
}

// The node pill in the header and the banners above the page.
function paintStatus() {
  const pill = $('#nodepill');
  if (!pill) return;
  const dot = '<i class="dot" aria-hidden="true"></i>';
  let html;
  let title;
  let state;
  if (statusErr) {
    state = 'bad';
    html = dot + '<span>node unreachable</span>';
    title = statusErr;
  } else if (ST && ST.info) {
    state = 'ok';
    const peers = ST.info.peers;
    // In a narrow window the peers and then the tip age give way; the height is never cut.
    html = dot + '<span class="ph">block ' + esc(grp(ST.info.height)) + '</span><span class="sep pa"> · </span>' +
      '<span id="tipAge" class="pa">' + esc(tipAgeText()) + '</span><span class="sep pp"> · </span>' +
      '<span class="pp">' + esc(peers) + (peers === 1 ? ' peer' : ' peers') + '</span>';
    if (S.insecure) {
      html += '<span class="sep"> · </span><span class="insecure" title="' + esc(S.insecure_note) + '">http</span>';
    }
    title = S.node;
    if (ST.using && ST.using !== S.node) {
      html += '<span class="sep"> · via </span><span>' + esc(hostOf(ST.using)) + '</span>';
      title = S.node + ' is not answering; using ' + ST.using;
    }
  } else {
    state = 'wait';
    html = dot + '<span>connecting…</span>';
    title = S ? S.node : '';
  }
  pill.className = 'pill node ' + state + (pill.classList.contains('flash') ? ' flash' : '');
  pill.innerHTML = html;
  pill.title = shown(title);

  const banners = $('#banners');
  banners.innerHTML = '';
  let head = '';
  let text = '';
  if (statusErr) {
    head = "Can't reach the node.";
    text = statusErr;
  } else if (ST && ST.mismatch) {
    head = 'Network mismatch.';
    text = 'The node is on ' + ST.info.network + ' but this wallet is set to ' + S.network +
      '. Sending is blocked: pick a ' + S.network + ' node.';
  }
  if (head) {
    const b = h('<div class="banner err" role="alert"><div class="banner-text"><b>' + esc(head) + '</b> ' + esc(text) +
      '</div><button type="button" class="btn sm">Change node</button></div>');
    b.querySelector('button').addEventListener('click', () => go('settings'));
    banners.append(b);
  }
}

// "http://node.example:8545/rpc" → "node.example:8545".
function hostOf(url) {
  return String(url).replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').replace(/\/.*$/, '');
}

// The tip age in the pill, every second while it is there.
setInterval(() => {
  const el = document.getElementById('tipAge');
  if (el) el.textContent = tipAgeText();
}, 1000);

// ---- Modal dialog ----

let modalOnClose = null;
let modalBusy = false;
let modalSticky = false;
let modalReturn = null;

// The last element outside the dialog that had the focus: a dialog opened after a call in which
// its button was disabled (and so lost the focus) still gives the focus back there.
let lastFocus = null;
document.addEventListener('focusin', e => {
  if (!e.target.closest || !e.target.closest('#modal')) lastFocus = e.target;
});

function openModal(content, opts) {
  opts = opts || {};
  const scrim = $('#scrim');
  const m = $('#modal');
  if (scrim.hidden) {
    const active = document.activeElement;
    modalReturn = active && active !== document.body ? active : lastFocus;
  }
  m.className = 'modal' + (opts.wide ? ' wide' : '');
  m.innerHTML = '';
  if (content instanceof Node) m.append(content);
  else m.innerHTML = content;
  const heading = m.querySelector('h2, h3');
  if (heading) {
    if (!heading.id) heading.id = 'modalTitle';
    m.setAttribute('aria-labelledby', heading.id);
  } else {
    m.removeAttribute('aria-labelledby');
  }
  modalOnClose = opts.onClose || null;
  modalBusy = false;
  modalSticky = !!opts.sticky;
  scrim.hidden = false;
  $('#app').inert = true;
  $('#welcome').inert = true;
  setTimeout(() => {
    const first = m.querySelector('input:not([type=checkbox]):not([type=hidden]):not([disabled]), textarea');
    const target = first || m.querySelector('button:not([disabled]), [href], [tabindex]:not([tabindex="-1"])');
    if (target) target.focus();
  }, 30);
  return m;
}

// Offers text as a file download (browser mode; the window saves through the program instead).
function offerDownload(name, text, type) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 2000);
}

// In browser mode on a machine without a display the program has no file dialogs of its own:
// the browser's file picker and downloads take their place.
function browserFiles() {
  return !!S && !S.native && !S.file_dialogs;
}

// The browser's file picker: resolves with {name, text} of the chosen file, or null when the user
// cancelled; a file larger than maxBytes is refused with a message.
function pickFile(accept, maxBytes) {
  return new Promise((resolve, reject) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.hidden = true;
    const done = () => input.remove();
    input.addEventListener('cancel', () => { done(); resolve(null); });
    input.addEventListener('change', async () => {
      const file = input.files && input.files[0];
      done();
      if (!file) return resolve(null);
      if (file.size > maxBytes) return reject(new Error('"' + file.name + '" is too large for this (' + file.size + ' bytes).'));
      try {
        resolve({ name: file.name, text: await file.text() });
      } catch (e) {
        reject(new Error('Could not read "' + file.name + '": ' + (e.message || String(e))));
      }
    });
    document.body.append(input);
    input.click();
  });
}

function closeModal() {
  const scrim = $('#scrim');
  const m = $('#modal');
  m.querySelectorAll('input[type=password]').forEach(i => { i.value = ''; });
  scrim.hidden = true;
  m.innerHTML = '';
  modalBusy = false;
  modalSticky = false;
  $('#app').inert = false;
  $('#welcome').inert = false;
  const cb = modalOnClose;
  modalOnClose = null;
  if (modalReturn && document.contains(modalReturn)) modalReturn.focus();
  modalReturn = null;
  if (cb) cb();
}

// A dialog whose bridge call must not be abandoned (key stretching, creating, sending) marks itself
// busy: Escape and clicks on the scrim then leave it open.
function setModalBusy(on) {
  modalBusy = !!on;
  const m = $('#modal');
  if (m) m.classList.toggle('busy', modalBusy);  // absent once the page says that the wallet has closed
}

// Escape and the scrim close the dialog unless it is busy, or sticky (opened with `sticky`: it
// has a choice the user must make, such as the one after a wallet was created).
function modalDismissable() {
  return !modalBusy && !modalSticky;
}

function modalOpen() {
  return !$('#scrim').hidden;
}

// Tab and Shift+Tab stay inside the open dialog.
function trapTab(e) {
  const m = $('#modal');
  const items = Array.from(m.querySelectorAll(
    'button, [href], input, select, textarea, summary, [tabindex]:not([tabindex="-1"])'))
    .filter(el => !el.disabled && el.offsetParent !== null);
  if (!items.length) {
    e.preventDefault();
    return;
  }
  const first = items[0];
  const last = items[items.length - 1];
  if (!m.contains(document.activeElement)) {
    e.preventDefault();
    (e.shiftKey ? last : first).focus();
  } else if (e.shiftKey && document.activeElement === first) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && document.activeElement === last) {
    e.preventDefault();
    first.focus();
  }
}

// ---- Passphrase dialog ----

// Asks for the passphrase and hands its bytes to `fn`; resolves with fn's result, or null when the
// dialog is closed first. The bytes are zeroed whatever fn does; on failure the user may retry.
function withPass(opts, fn) {
  opts = opts || {};
  return new Promise(resolve => {
    const m = openModal(
      '<h2 class="m-title">' + esc(opts.title) + '</h2>' +
      (opts.sub ? '<p class="m-sub">' + esc(opts.sub) + '</p>' : '') +
      '<div class="wp-extra"></div>' +
      '<div class="field"><label for="wpPass">Passphrase</label>' +
      '<input id="wpPass" type="password" autocomplete="off" spellcheck="false"></div>' +
      '<div class="bar ind" hidden><i></i></div>' +
      '<p class="hint" id="wpHint" aria-live="polite"></p>' +
      '<div class="m-actions"><button type="button" class="btn ghost" id="wpCancel">Cancel</button>' +
      '<button type="button" class="btn ' + (opts.danger ? 'danger' : 'primary') + '" id="wpGo">' +
      esc(opts.action || 'Unlock') + '</button></div>',
      { wide: opts.wide, onClose: () => resolve(null) });
    const extra = $('.wp-extra', m);
    if (opts.extra instanceof Node) extra.append(opts.extra);
    else if (opts.extra) extra.innerHTML = opts.extra;
    else extra.remove();
    const field = $('#wpPass', m);
    const hint = $('#wpHint', m);
    const bar = $('.bar', m);
    const buttons = [$('#wpCancel', m), $('#wpGo', m)];
    const lock = on => {
      field.disabled = on;
      buttons.forEach(b => { b.disabled = on; });
    };
    const say = (text, kind) => {
      hint.textContent = sentence(text);
      hint.className = 'hint' + (kind ? ' ' + kind : '');
    };
    const run = async () => {
      if (!field.value) {
        say('Enter your passphrase.', 'err');
        field.focus();
        return;
      }
      const bytes = enc(field.value);
      field.value = '';
      setModalBusy(true);
      lock(true);
      bar.hidden = false;
      say('Unlocking: stretching the passphrase with scrypt (deliberately slow)…');
      let result;
      try {
        result = await fn(bytes);
      } catch (e) {
        bytes.fill(0);
        setModalBusy(false);
        bar.hidden = true;
        lock(false);
        field.focus();
        say(e.message || String(e), 'err');
        return;
      }
      bytes.fill(0);
      setModalBusy(false);
      modalOnClose = null;
      resolve(result);
    };
    buttons[0].addEventListener('click', closeModal);
    buttons[1].addEventListener('click', run);
    field.addEventListener('keydown', e => {
      if (e.key === 'Enter') {
        e.preventDefault();
        run();
      }
    });
  });
}

// ---- Toasts and copying ----

function toast(message, kind) {
  const stack = $('#toasts');
  if (!stack) return;  // the page was replaced (the wallet has closed)
  const t = document.createElement('div');
  t.className = 'toast' + (kind ? ' ' + kind : '');
  t.setAttribute('role', kind === 'err' ? 'alert' : 'status');
  t.textContent = sentence(message);
  stack.append(t);
  setTimeout(() => {
    t.classList.add('out');
    setTimeout(() => t.remove(), 300);
  }, kind === 'err' ? 7000 : 3500);
}

async function copy(text, success) {
  try {
    if (window.QEL_NATIVE) await api('clipboard', { text: String(text) });
    else await navigator.clipboard.writeText(String(text));
    toast(success || 'Copied', 'ok');
  } catch (e) {
    toast('Could not copy: ' + (e.message || String(e)), 'err');
  }
}

// A secret (the exported key) on the clipboard is cleared 60 seconds later. The window's program
// clears it whatever the page does. A browser lets a page write the clipboard only while the page
// has the focus, and not at all once it is closed: there the toast promises only that, and when
// the time comes and the page may not write, it says so and clears as soon as it gets the focus.
let clipboardDue = 0;  // when the browser's clipboard is to be cleared; 0 when nothing is due
let clipboardTimer = null;
let clipboardWarned = false;

async function copySecret(text, what) {
  try {
    if (window.QEL_NATIVE) await api('clipboard', { text: String(text) });
    else await navigator.clipboard.writeText(String(text));
  } catch (e) {
    toast('Could not copy: ' + (e.message || String(e)), 'err');
    return;
  }
  if (window.QEL_NATIVE) {
    toast(what + ' copied. The clipboard is cleared in 60 seconds.', 'ok');
    setTimeout(() => api('clipboard', { text: '' }).catch(() => {}), 60000);
    return;
  }
  toast(what + ' copied. This page clears the clipboard in 60 seconds if it is still open and in front; ' +
    'otherwise clear it yourself by copying something else.', 'ok');
  clipboardDue = Date.now() + 60000;
  clipboardWarned = false;
  clearTimeout(clipboardTimer);
  clipboardTimer = setTimeout(clearClipboard, 60000);
}

async function clearClipboard() {
  clipboardTimer = null;
  if (!clipboardDue || Date.now() < clipboardDue) return;
  try {
    if (!document.hasFocus()) throw new Error('not in front');
    await navigator.clipboard.writeText('');
  } catch (e) {
    if (!clipboardWarned) {
      clipboardWarned = true;
      toast('The clipboard still holds the key: this page may clear it only while it is in front. ' +
        'Come back to this tab, or copy something else to clear it.', 'err');
    }
    return;  // tried again when the page gets the focus
  }
  clipboardDue = 0;
  toast('The clipboard has been cleared.', 'ok');
}

window.addEventListener('focus', () => {
  if (clipboardDue && Date.now() >= clipboardDue) clearClipboard();
});

// ---- The wallet gone ----

// Called by the transport once the program that served this page no longer answers, or something
// else answers in its place: the whole page gives way to what to do, and nothing calls again.
function showWalletGone() {
  clearTimeout(pollTimer);
  pollTimer = null;
  document.title = 'Wallet closed · QEL Wallet';
  document.body.innerHTML = '<main class="fatal gone" role="alert"><div><h1>The wallet has closed.</h1>' +
    '<p>This page can no longer reach the wallet program that opened it, so it has stopped and sends nothing more.</p>' +
    '<p>To go on, start the wallet again (run <code>qel-wallet</code>, or choose QEL Wallet in your applications menu) ' +
    'and use the page it opens or the address it prints. You can close this tab.</p></div></main>';
}

// ---- Tooltips ----

// The "?" buttons carry their text in data-tip; one floating element shows it above the button
// (below when there is no room), moved sideways as needed so it is never cut by the window or by
// a card that clips its content.
function showTip(el) {
  let pop = $('#tipPop');
  if (!pop) {
    pop = document.createElement('div');
    pop.id = 'tipPop';
    pop.className = 'tip-pop';
    pop.setAttribute('aria-hidden', 'true');
    document.body.append(pop);
  }
  pop.textContent = el.dataset.tip;
  pop.hidden = false;
  const r = el.getBoundingClientRect();
  const p = pop.getBoundingClientRect();
  const vw = document.documentElement.clientWidth;
  const vh = document.documentElement.clientHeight;
  const margin = 8;
  const left = Math.min(Math.max(margin, r.left + r.width / 2 - p.width / 2), vw - p.width - margin);
  let top = r.top - p.height - 8;
  if (top < margin) top = Math.min(r.bottom + 8, vh - p.height - margin);
  pop.style.left = Math.max(margin, left) + 'px';
  pop.style.top = Math.max(margin, top) + 'px';
}

function hideTip() {
  const pop = $('#tipPop');
  if (pop) pop.hidden = true;
}

function wireTips() {
  const tipOf = e => e.target.closest && e.target.closest('.tip[data-tip]');
  document.addEventListener('mouseover', e => { const t = tipOf(e); if (t) showTip(t); });
  document.addEventListener('mouseout', e => { if (tipOf(e)) hideTip(); });
  document.addEventListener('focusin', e => { const t = tipOf(e); if (t && t.matches(':focus-visible')) showTip(t); else hideTip(); });
  document.addEventListener('focusout', e => { if (tipOf(e)) hideTip(); });
  document.addEventListener('scroll', hideTip, true);
  document.addEventListener('keydown', e => { if (e.key === 'Escape') hideTip(); });
}

// ---- Wiring ----

function wireShell() {
  wireTips();
  document.querySelectorAll('#nav [data-page]').forEach(b => {
    b.addEventListener('click', () => go(b.dataset.page));
  });
  $('#wchip').addEventListener('click', () => go('settings', 'wallets'));
  $('#scrim').addEventListener('mousedown', e => {
    if (e.target === e.currentTarget && modalDismissable()) closeModal();
  });
  document.addEventListener('keydown', e => {
    if (modalOpen()) {
      if (e.key === 'Escape') {
        e.preventDefault();
        if (modalDismissable()) closeModal();
        return;
      }
      if (e.key === 'Tab') trapTab(e);
    }
    if (e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey && /^[1-6]$/.test(e.key) && !$('#app').hidden) {
      e.preventDefault();
      go(Object.keys(TITLES)[Number(e.key) - 1]);
    }
  });
}

document.addEventListener('DOMContentLoaded', () => {
  wireShell();
  boot();
});
