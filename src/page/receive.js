// Receive page: the address as text and QR code, and "qel:" payment requests.

// Said in the window, where the picture cannot be saved by right-click; the screenshot keys are
// the system's (the program says which system it is on in QEL_WINDOWS).
function saveQrWindowText() {
  const keys = window.QEL_WINDOWS ? 'Win+Shift+S' : 'Print Screen';
  return 'Right-click is off in the app; use Copy address instead, or take a screenshot (' + keys + ').';
}

PAGES.receive = function (el) {
  const address = S.wallet.address;
  const t = document.createElement('template');
  t.innerHTML = `<div class="receive-grid">
    <section class="card rc-addr">
      <h2>Your address</h2>
      <div class="qr-frame"><img data-qr alt="QR code of your address" width="220" height="220" hidden></div>
      <div class="addr-big">${addrHTML(address)}</div>
      <p class="note">The same address works for payments and for mining payouts.</p>
      <div class="actions"><button class="btn primary" data-copy>Copy address</button><button class="btn" data-save>Save QR</button></div>
    </section>
    <section class="card rc-req">
      <h2>Request a payment</h2>
      <p>Make a <span class="mono">qel:</span> link or QR code with the amount filled in. This wallet's Send page and <span class="mono">qel-wallet send</span> both read it.</p>
      <div class="field"><label for="rAmt">Amount (optional)</label><input id="rAmt" placeholder="0.00" inputmode="decimal" autocomplete="off"></div>
      <div class="field"><label for="rNote">Note (optional)</label><input id="rNote" placeholder="e.g. Invoice 42" maxlength="60" autocomplete="off"></div>
      <div class="hint" data-hint></div>
      <div class="linkbox" data-linkbox hidden>
        <div class="mono" data-link></div>
        <button class="btn sm" data-copylink>Copy link</button>
        <p class="note">The QR on the left now holds this request.</p>
      </div>
      <h3>Before you share it</h3>
      <p class="note">Addresses have no checksum. Send it by copy-paste or QR, never by retyping. Mining rewards show as <i>maturing</i> for ${esc(String(S.maturity))} blocks before you can spend them.</p>
    </section>
  </div>`;
  const root = t.content.firstElementChild;
  const img = root.querySelector('[data-qr]');
  const amount = root.querySelector('#rAmt');
  const note = root.querySelector('#rNote');
  const hint = root.querySelector('[data-hint]');
  const linkbox = root.querySelector('[data-linkbox]');
  const linkText = root.querySelector('[data-link]');

  // Draws a QR code; a later drawing wins over an earlier one still under way.
  let drawNo = 0;
  function draw(text) {
    const mine = ++drawNo;
    api('qr', { text, size: 512 }).then((uri) => {
      if (mine !== drawNo) return;
      img.src = uri;
      img.hidden = false;
    }, (e) => toast(e.message, 'err'));
  }
  draw(address);

  root.querySelector('[data-copy]').addEventListener('click', () => copy(address, 'Address copied'));
  root.querySelector('[data-save]').addEventListener('click', () => {
    if (img.hidden || !img.src) return;
    if (window.QEL_NATIVE) {
      toast(saveQrWindowText());
      return;
    }
    const a = document.createElement('a');
    a.href = img.src;
    a.download = 'qel-address.png';
    document.body.appendChild(a);
    a.click();
    a.remove();
  });
  root.querySelector('[data-copylink]').addEventListener('click', () => copy(linkText.textContent, 'Payment link copied'));

  let timer = 0;
  let reqNo = 0;
  function request() {
    const mine = ++reqNo;
    const a = amount.value.trim();
    const n = note.value.trim();
    amount.classList.remove('err');
    hint.textContent = '';
    hint.className = 'hint';
    if (!a && !n) {
      linkbox.hidden = true;
      draw(address);
      return;
    }
    api('link', { address, amount: a, label: n }).then((link) => {
      if (mine !== reqNo) return;
      linkText.textContent = link;
      linkbox.hidden = false;
      draw(link);
    }, (e) => {
      if (mine !== reqNo) return;
      amount.classList.add('err');
      hint.textContent = shown(e.message);
      hint.className = 'hint err';
    });
  }
  const later = () => { clearTimeout(timer); timer = setTimeout(request, 250); };
  amount.addEventListener('input', later);
  note.addEventListener('input', later);

  el.appendChild(root);
  return root;
};

if (typeof module !== 'undefined') module.exports = { saveQrWindowText };
