// Offline signing page: sign with a hand-given nonce (no node needed) and carry the hex away, or
// check a signed hex and broadcast it. A signed-transaction file dropped on the window opens the
// broadcast half with its content.

let offTab = 'sign';


function offHint(el, text, kind) {
  el.textContent = sentence(text);
  el.className = 'hint' + (kind ? ' ' + kind : '');
}

PAGES.offline = function (el) {
  const root = h(`<div class="off-wrap">
    <div class="banner amber">Keep the key on a computer that never goes online. Sign there, carry the signed hex over on a USB stick or by QR, then broadcast it from any machine. The hex is the same format the command line's <span class="mono">qel-wallet sign</span> and <span class="mono">broadcast</span> use.</div>
    <div class="seg" role="tablist">
      <button role="tab" data-tab="sign">1 · Sign (offline machine)</button>
      <button role="tab" data-tab="bc">2 · Broadcast (online machine)</button>
    </div>
    <div data-area></div>
  </div>`);
  const area = root.querySelector('[data-area]');
  const paint = () => {
    root.querySelectorAll('[data-tab]').forEach((b) => {
      const on = b.dataset.tab === offTab;
      b.classList.toggle('on', on);
      b.setAttribute('aria-selected', on ? 'true' : 'false');
    });
    area.innerHTML = '';
    area.appendChild(offTab === 'bc' ? offBroadcast() : offSign());
  };
  root.querySelectorAll('[data-tab]').forEach((b) => b.addEventListener('click', () => {
    offTab = b.dataset.tab;
    paint();
  }));
  paint();
  el.appendChild(root);
  return root;
};

function offSign() {
  const nonce = ST && ST.balance ? String(ST.balance.nonce) : '';
  const box = h(`<div class="off-sign">
    <section class="card">
      <h2>Sign a transaction</h2>
      <div class="field"><label for="oTo">To</label><input id="oTo" class="mono" placeholder="0x…" spellcheck="false" autocomplete="off" autocapitalize="off"></div>
      <div class="grid3">
        <div class="field"><label for="oAmt">Amount (QEL)</label><input id="oAmt" placeholder="0.00" inputmode="decimal" autocomplete="off"></div>
        <div class="field"><label for="oFee">Fee (QEL)</label><input id="oFee" inputmode="decimal" autocomplete="off"></div>
        <div class="field"><label for="oNonce">Nonce</label><input id="oNonce" placeholder="ask node" inputmode="numeric" autocomplete="off"
          title="The sending address's next nonce. On the online machine, the Overview page or 'qel-wallet balance -json' shows it. Leave empty to ask the node (online only)."></div>
      </div>
      <div class="hint" data-hint></div>
      <p class="note">With a nonce filled in, nothing is sent over the network.</p>
      <button class="btn primary" data-sign>Review &amp; sign</button>
    </section>
    <div data-out></div>
  </div>`);
  const q = (s) => box.querySelector(s);
  q('#oFee').value = S.fee;
  q('#oNonce').value = nonce;
  const hint = q('[data-hint]');
  const out = q('[data-out]');
  q('[data-sign]').addEventListener('click', async () => {
    offHint(hint, '');
    const n = q('#oNonce').value.trim();
    if (n && !/^[0-9]+$/.test(n)) {
      offHint(hint, 'The nonce is a whole number.', 'err');
      return;
    }
    const req = { to: q('#oTo').value.trim(), amount: q('#oAmt').value, fee: q('#oFee').value };
    if (n) req.nonce = Number(n);
    let plan;
    try {
      plan = await api('plan', req);
    } catch (e) {
      offHint(hint, e.message, 'err');
      return;
    }
    const r = await withPass({
      title: 'Sign offline',
      sub: 'Nothing is sent. You get the signed hex to carry to an online machine.',
      action: 'Sign',
      wide: true,
      extra: planTable(plan),
    }, (pass) => api('sign', { req, pass, confirm: planConfirm(plan) }));
    if (!r) return;
    closeModal();
    if (r.warning) toast(r.warning, 'err');
    out.innerHTML = '';
    out.appendChild(offOutput(r, plan));
    out.scrollIntoView({ behavior: 'smooth', block: 'start' });
  });
  return box;
}

// The output card of a signed transaction: QR, hex, copy and save.
function offOutput(r, plan) {
  const card = h(`<section class="card off-out">
    <h2>Signed transaction</h2>
    <div class="off-out-grid">
      ${r.qr ? `<div class="qr-frame"><img src="${esc(r.qr)}" alt="QR code of the signed transaction" width="240" height="240"></div>` : ''}
      <div>
        <label for="oHex" class="sr-only">Signed hex</label>
        <textarea id="oHex" class="mono" readonly rows="6" spellcheck="false"></textarea>
        <div class="actions"><button class="btn" data-copy>Copy</button><button class="btn" data-save>Save .hex</button></div>
        <p class="mono small">tx ${esc(r.txid.slice(0, 16))}…</p>
        <p class="note">Nothing has been sent. Broadcast this on an online machine.</p>
      </div>
    </div>
  </section>`);
  card.querySelector('#oHex').value = r.hex;
  card.querySelector('[data-copy]').addEventListener('click', () => copy(r.hex, 'Signed hex copied'));
  card.querySelector('[data-save]').addEventListener('click', () => {
    const name = 'qel-tx-nonce' + plan.nonce + '.hex';
    if (!window.QEL_NATIVE) {
      offerDownload(name, r.hex + '\n', 'text/plain');
      return;
    }
    api('saveText', { name, text: r.hex + '\r\n', filter: 'Signed transaction (*.hex)|*.hex' }).then((p) => {
      if (p) toast('Saved ' + p, 'ok');
    }, (e) => toast(e.message, 'err'));
  });
  return card;
}

function offBroadcast() {
  const box = h(`<div class="off-bc">
    <section class="card">
      <h2>Broadcast a signed transaction</h2>
      <div class="field"><label for="oIn">Signed hex (258 characters)</label>
        <textarea id="oIn" class="mono" rows="5" placeholder="Paste here, or load a .hex file" spellcheck="false" autocomplete="off"></textarea></div>
      <div class="hint" data-hint></div>
      <div class="actions"><button class="btn" data-load>Load file…</button><button class="btn primary" data-bc disabled>Broadcast</button></div>
    </section>
    <section class="card" data-side>
      <h2>What it does</h2>
      <p class="note">Paste a transaction to check it before it goes out: who pays whom, how much, and which network it was signed for. Nothing is sent until you press Broadcast.</p>
    </section>
  </div>`);
  const input = box.querySelector('#oIn');
  const hint = box.querySelector('[data-hint]');
  const bc = box.querySelector('[data-bc]');
  let side = box.querySelector('[data-side]');
  const info = side;

  let checkNo = 0;
  function check() {
    const mine = ++checkNo;
    bc.disabled = true;
    offHint(hint, '');
    input.classList.remove('err');
    const text = input.value.trim();
    if (!text) { showSide(info); return; }
    api('decode', { hex: text }).then((d) => {
      if (mine !== checkNo) return;
      showSide(offDecoded(d));
      bc.disabled = !d.signature_ok;
    }, (e) => {
      if (mine !== checkNo) return;
      input.classList.add('err');
      offHint(hint, e.message, 'err');
      showSide(info);
    });
  }
  function showSide(card) {
    if (card !== side) { side.replaceWith(card); side = card; }
  }
  let timer = 0;
  input.addEventListener('input', () => { clearTimeout(timer); timer = setTimeout(check, 200); });
  box.offCheck = check;

  box.querySelector('[data-load]').addEventListener('click', () => {
    const loaded = browserFiles()
      ? pickFile('.hex,.txt,text/plain', 4096).then((f) => (f ? f.text.trim() : null))
      : api('loadTxFile');
    loaded.then((text) => {
      if (typeof text !== 'string') return;
      input.value = text;
      clearTimeout(timer);
      check();
    }, (e) => toast(e.message, 'err'));
  });

  bc.addEventListener('click', () => {
    bc.disabled = true;
    offHint(hint, 'Broadcasting…');
    api('broadcast', { hex: input.value }).then((r) => {
      hint.className = 'hint ok';
      hint.textContent = shown(r.held ? r.held + '. Transaction ' : 'Sent. Transaction ');
      const id = document.createElement('button');
      id.className = 'linkish mono';
      id.textContent = shown(r.txid.slice(0, 20)) + '…';
      id.title = 'Copy the transaction id';
      id.addEventListener('click', () => copy(r.txid));
      hint.appendChild(id);
      toast(r.held ? r.held : 'Broadcast', 'ok');
      recentCache = null;
      poll();
    }, (e) => {
      offHint(hint, e.message, 'err');
      bc.disabled = false;
    });
  });
  return box;
}

// The "Decoded" card of a checked transaction.
function offDecoded(d) {
  const mineAddr = S.wallet && S.wallet.address ? S.wallet.address.toLowerCase() : '';
  const nets = d.valid_for || [];
  const sig = d.signature_ok ? '✓ valid for ' + nets.join(', ') : '✗ invalid for every network';
  const other = d.signature_ok && !nets.includes(S.network);
  return h(`<section class="card decoded">
    <h2>Decoded</h2>
    <dl class="lines">
      <dt>From</dt><dd>${addrHTML(d.from)}${d.from.toLowerCase() === mineAddr ? ' <span class="badge mine">THIS WALLET</span>' : ''}</dd>
      <dt>To</dt><dd><div class="plan-to">${identicon(d.to, 30)}${addrHTML(d.to)}</div></dd>
      <dt>Amount</dt><dd>${esc(d.amount.display)} QEL + ${esc(d.fee.qel)} fee</dd>
      <dt>Nonce</dt><dd>${esc(String(d.nonce))}</dd>
      <dt>Signature</dt><dd class="${d.signature_ok ? 'sig-ok' : 'sig-bad'}">${esc(sig)}</dd>
      <dt>Tx id</dt><dd class="mono small">${esc(d.id)}</dd>
    </dl>
    ${other ? `<div class="warnbox">⚠ Signed for ${esc(nets.join('/'))}, but this wallet is set to ${esc(S.network)}. The node will refuse it unless it is on ${esc(nets.join('/'))}.</div>` : ''}
  </section>`);
}

// Whether a dropped file's text looks like one signed transaction (hex, maybe "0x", blanks).
function looksLikeTxFile(text) {
  return text.length >= 258 && text.length <= 270 && /^[\s0-9a-fA-Fx]+$/.test(text);
}

if (typeof window !== 'undefined' && typeof document !== 'undefined') {
  // Nothing dropped on the window ever replaces the page; a signed transaction opens the
  // broadcast half filled in.
  window.addEventListener('dragover', (ev) => ev.preventDefault());
  window.addEventListener('drop', (ev) => {
    ev.preventDefault();
    const file = ev.dataTransfer && ev.dataTransfer.files && ev.dataTransfer.files[0];
    if (!file || file.size > 4096) return;
    if (!S || !S.wallet || !S.wallet.address) return;
    file.text().then((text) => {
      if (!looksLikeTxFile(text)) return;
      offTab = 'bc';
      go('offline');
      setTimeout(() => {
        const input = document.getElementById('oIn');
        if (!input) return;
        input.value = text.trim();
        input.dispatchEvent(new Event('input'));
      }, 50);
    }, () => {});
  });
}

if (typeof module !== 'undefined') module.exports = { looksLikeTxFile };
