// Send page: the form with live checks, the review dialog that signs and sends, the sent dialog,
// the plan table (also used by offline signing) and the address book.

let sendPrefill = null;


// Writes a hint line: kind '' (neutral), 'ok' (green) or 'err' (red).
function sdHint(el, text, kind) {
  el.textContent = sentence(text);
  el.className = 'hint' + (kind ? ' ' + kind : '');
}

PAGES.send = function (el) {
  let sendAll = false;
  const bal = ST && ST.balance;
  const root = h(`<div class="send-grid">
    <section class="card send-form">
      <h2>Send QEL</h2>
      <div class="field">
        <label for="sTo">To <small>address or qel: payment link</small></label>
        <div class="inrow"><input id="sTo" class="mono" placeholder="0x…" spellcheck="false" autocomplete="off" autocapitalize="off">
          <button class="btn" data-paste>Paste</button></div>
        <div class="hint" data-to-hint></div>
        <div class="preview" data-preview hidden></div>
      </div>
      <div class="field">
        <label for="sAmt">Amount ${bal ? `<small class="right">${esc(bal.spendable.display)} available</small>` : ''}</label>
        <div class="inrow"><input id="sAmt" placeholder="0.00" inputmode="decimal" autocomplete="off">
          <button class="btn" data-max>Max</button></div>
        <div class="hint" data-amt-hint></div>
      </div>
      <details class="fee">
        <summary data-fee-line></summary>
        <div class="field"><label for="sFee">Fee in QEL <small>minimum ${esc(S.min_fee)}</small></label>
          <input id="sFee" autocomplete="off" inputmode="decimal"></div>
      </details>
      <p class="note">You will see everything again before anything is signed.</p>
      <button class="btn primary" data-review>Review</button>
    </section>
    <section class="card book">
      <h2>Address book</h2>
      <p class="note">QEL addresses have no checksum, so a typo sends coins nowhere. Saving people here and copy-pasting beats typing.</p>
      <div class="book-list" data-book></div>
      <div class="actions"><button class="btn" data-add>Add</button></div>
    </section>
  </div>`);
  const to = root.querySelector('#sTo');
  const amt = root.querySelector('#sAmt');
  const fee = root.querySelector('#sFee');
  const toHint = root.querySelector('[data-to-hint]');
  const amtHint = root.querySelector('[data-amt-hint]');
  const preview = root.querySelector('[data-preview]');
  const feeLine = root.querySelector('[data-fee-line]');
  const reviewBtn = root.querySelector('[data-review]');
  fee.value = S.fee;
  const paintFee = () => { feeLine.textContent = 'Fee: ' + (fee.value.trim() || S.fee) + ' QEL'; };
  paintFee();
  fee.addEventListener('input', paintFee);

  // The recipient check: resolves to the canonical address, or null (hint and mark explain).
  let checkNo = 0;
  async function checkTo() {
    const mine = ++checkNo;
    const text = to.value.trim();
    to.classList.remove('err');
    if (!text) {
      sdHint(toHint, '');
      preview.hidden = true;
      return null;
    }
    try {
      if (/^qel:/i.test(text)) {
        const link = await api('parseLink', { text });
        if (link.amount && !amt.value.trim()) {
          amt.value = link.amount;
          checkAmt();
        }
      }
      const addr = await api('checkAddress', { address: text });
      if (mine !== checkNo) return addr;
      const own = S.wallet && S.wallet.address && S.wallet.address.toLowerCase() === addr.toLowerCase();
      const entry = (S.book || []).find((b) => b.address.toLowerCase() === addr.toLowerCase());
      if (own) sdHint(toHint, 'This is your own address.');
      else if (entry) sdHint(toHint, '✓ ' + entry.name, 'ok');
      else sdHint(toHint, '✓ Valid address format. Check it matches what the recipient gave you.', 'ok');
      preview.innerHTML = identicon(addr, 30) + `${addrHTML(addr)}`;
      preview.hidden = false;
      return addr;
    } catch (e) {
      if (mine === checkNo) {
        to.classList.add('err');
        sdHint(toHint, e.message, 'err');
        preview.hidden = true;
      }
      return null;
    }
  }
  let toTimer = 0;
  to.addEventListener('input', () => {
    clearTimeout(toTimer);
    toTimer = setTimeout(checkTo, 250);
  });

  function checkAmt() {
    sendAll = false;
    amt.classList.remove('err');
    sdHint(amtHint, '');
    const text = amt.value.trim();
    if (!text) return;
    api('checkAmount', { amount: text }).then(() => {}, (e) => {
      if (amt.value.trim() !== text) return;
      amt.classList.add('err');
      sdHint(amtHint, e.message, 'err');
    });
  }
  amt.addEventListener('input', checkAmt);
  // Enter in the amount or the fee starts the review, as in a form.
  [amt, fee].forEach((f) => f.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter' || reviewBtn.disabled) return;
    ev.preventDefault();
    reviewBtn.click();
  }));

  root.querySelector('[data-paste]').addEventListener('click', async () => {
    let text;
    try {
      text = await navigator.clipboard.readText();
    } catch (e) {
      to.focus();
      toast('Press Ctrl+V to paste');
      return;
    }
    to.value = (text || '').trim();
    clearTimeout(toTimer);
    checkTo();
  });

  root.querySelector('[data-max]').addEventListener('click', async () => {
    clearTimeout(toTimer);
    const addr = await checkTo();
    if (!addr) {
      to.classList.add('err');
      sdHint(toHint, 'Enter the address first.', 'err');
      return;
    }
    try {
      const plan = await api('plan', { to: addr, fee: fee.value, all: true });
      amt.value = plan.amount.qel;
      amt.classList.remove('err');
      sendAll = true;
      sdHint(amtHint, 'Everything spendable, minus the fee.');
    } catch (e) {
      sdHint(amtHint, e.message, 'err');
    }
  });

  reviewBtn.addEventListener('click', async () => {
    clearTimeout(toTimer);
    const addr = await checkTo();
    if (!addr) {
      if (!to.value.trim()) {
        to.classList.add('err');
        sdHint(toHint, 'Enter an address.', 'err');
      }
      return;
    }
    const req = { to: to.value.trim(), amount: amt.value, fee: fee.value, all: sendAll };
    reviewBtn.disabled = true;
    let plan = null;
    try {
      plan = await api('plan', req);
    } catch (e) {
      sdHint(amtHint, e.message, 'err');
    }
    reviewBtn.disabled = false;
    if (plan) reviewSend(plan, req);
  });

  const list = root.querySelector('[data-book]');
  paintBook(list, (address) => {
    to.value = address;
    clearTimeout(toTimer);
    checkTo();
    amt.focus();
  });
  root.querySelector('[data-add]').addEventListener('click', () => bookAdd(''));

  if (sendPrefill) {
    const p = sendPrefill;
    sendPrefill = null;
    to.value = p.to || '';
    if (p.amount) amt.value = p.amount;
    setTimeout(checkTo, 0);
  }
  el.appendChild(root);
  return root;
};

// The review table of a plan.
function planTable(plan) {
  const nf = plan.node_fee;
  const rows = [
    ['To', `<div class="plan-to">${identicon(plan.to, 40)}${addrHTML(plan.to)}</div>`],
    ['From', `<span class="mono small dim">${esc(plan.from)}</span>`],
    ['Amount', `${esc(plan.amount.display)} QEL`],
    ['Fee', `${esc(plan.fee.qel)} QEL`],
  ];
  if (nf) {
    rows.push(['Node fee', `${esc(nf.amount.qel)} QEL + ${esc(nf.miner_fee.qel)} miner fee, to ${esc(nf.name || nf.node)}
      <div class="mono small dim">${esc(nf.address)}</div>`]);
  }
  rows.push(['Total', `<b>${esc(plan.total.display)} QEL</b>${plan.after ? ` · ${esc(plan.after.display)} left after` : ''}`]);
  rows.push(['Network', `<span class="pill net ${esc(plan.network)}">${esc(plan.network)}</span> ${esc(plan.chain_tag)} · nonce ${esc(String(plan.nonce))}`]);
  const warn = (plan.warnings || []).map((w) => `<div class="warnbox">⚠ ${esc(w)}</div>`).join('');
  return `<dl class="lines plan">${rows.map(([k, v]) => `<dt>${k}</dt><dd>${v}</dd>`).join('')}</dl>${warn}`;
}

// What the user saw: the bridge refuses to sign when a fresh plan differs from it.
function planConfirm(plan) {
  return { to: plan.to, amount: plan.amount.units, fee: plan.fee.units, total: plan.total.units };
}

function reviewSend(plan, req) {
  const confirm = planConfirm(plan);
  withPass({
    title: 'Confirm and send',
    sub: 'Check the address against what the recipient gave you. Sent transactions cannot be reversed.',
    action: 'Sign & send',
    wide: true,
    extra: `<div class="plan-big">${bigAmt(plan.amount.display)}</div>${planTable(plan)}`,
  }, (pass) => api('send', { req, pass, confirm })).then((r) => {
    if (!r) return;
    closeModal();
    sentDone(r);
  });
}

function sentDone(r) {
  const plan = r.plan;
  const box = h(`<div>
    <h2 class="m-title">Sent ${esc(plan.amount.display)} QEL</h2>
    <p class="m-sub">It is in the mempool and will be in a block in about a minute.</p>
    <dl class="lines">
      <dt>To</dt><dd class="mono">${esc(plan.to)}</dd>
      <dt>Transaction</dt><dd><button type="button" class="copyable" data-copy="${esc(r.txid)}">${esc(r.txid)}</button></dd>
      ${r.fee_txid ? `<dt>Node fee tx</dt><dd><button type="button" class="copyable" data-copy="${esc(r.fee_txid)}">${esc(r.fee_txid)}</button></dd>` : ''}
    </dl>
    <div class="m-actions"><button class="btn" data-act-page="activity">Activity</button>
      <button class="btn primary" data-act-page="overview">Done</button></div>
  </div>`);
  box.querySelectorAll('[data-copy]').forEach((b) => b.addEventListener('click', () => copy(b.dataset.copy)));
  box.querySelectorAll('[data-act-page]').forEach((b) => b.addEventListener('click', () => {
    closeModal();
    go(b.dataset.actPage);
  }));
  openModal(box);
  recentCache = null;
  poll();
}

// Paints the saved addresses into `list`; `pick` gets the address of a clicked entry.
function paintBook(list, pick) {
  const book = S.book || [];
  if (!book.length) {
    list.innerHTML = '<div class="empty">No saved addresses yet.</div>';
    return;
  }
  list.innerHTML = book.map((b, i) => `<div class="book-item" data-i="${i}">
      <button type="button" class="book-pick">${identicon(b.address, 32)}
        <span class="book-text"><b>${esc(b.name)}</b><small class="mono">${esc(short(b.address))}</small></span></button>
      <button type="button" class="icon-btn" data-remove title="Remove" aria-label="Remove ${esc(b.name)}">×</button>
    </div>`).join('');
  list.querySelectorAll('.book-item').forEach((row) => {
    const entry = book[+row.dataset.i];
    row.querySelector('.book-pick').addEventListener('click', () => { if (pick) pick(entry.address); });
    row.querySelector('[data-remove]').addEventListener('click', () => {
      if (!window.confirm('Remove "' + shown(entry.name) + '" (' + short(entry.address) + ') from the address book?')) return;
      api('book', { op: 'remove', name: '', address: entry.address }).then((st) => {
        S = st;
        paintBook(list, pick);
        toast('Removed ' + shown(entry.name), 'ok');
      }, (e) => toast(e.message, 'err'));
    });
  });
}

// The save-address dialog, optionally with the address filled in.
function bookAdd(address) {
  const box = h(`<div>
    <h2 class="m-title">Save an address</h2>
    <p class="m-sub">Paste it from the person you are paying. Never retype it.</p>
    <div class="field"><label for="bName">Name</label><input id="bName" placeholder="e.g. Pool payout, Alice" autocomplete="off"></div>
    <div class="field"><label for="bAddr">Address</label><input id="bAddr" class="mono" spellcheck="false" autocomplete="off" autocapitalize="off"></div>
    <div class="hint" data-hint></div>
    <div class="m-actions"><button type="button" class="btn ghost" data-cancel>Cancel</button><button class="btn primary" data-save>Save</button></div>
  </div>`);
  const name = box.querySelector('#bName');
  const addr = box.querySelector('#bAddr');
  addr.value = address || '';
  box.querySelector('[data-cancel]').addEventListener('click', () => closeModal());
  const save = async () => {
    const hint = box.querySelector('[data-hint]');
    // The same address under another name: say so, and replace it only when the user agrees.
    let canonical = '';
    try {
      canonical = await api('checkAddress', { address: addr.value });
    } catch (e) {
      sdHint(hint, e.message, 'err');
      return;
    }
    const known = (S.book || []).find((b) => b.address.toLowerCase() === canonical.toLowerCase());
    const wanted = name.value.trim();
    if (known && known.name !== wanted &&
        !window.confirm('This address is already saved as "' + shown(known.name) + '". Save it as "' +
          (shown(wanted) || short(canonical)) + '" instead?')) {
      sdHint(hint, 'This address is already saved as "' + known.name + '".', 'err');
      return;
    }
    api('book', { op: 'add', name: name.value, address: addr.value }).then((st) => {
      S = st;
      closeModal();
      toast('Saved', 'ok');
      if (page === 'send') go('send');
    }, (e) => sdHint(hint, e.message, 'err'));
  };
  box.querySelector('[data-save]').addEventListener('click', save);
  box.addEventListener('keydown', (ev) => { if (ev.key === 'Enter') save(); });
  openModal(box);
}
