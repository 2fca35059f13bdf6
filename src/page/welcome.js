// Welcome screen, the create/import dialog, the "wallet is ready" dialog, backups, and the
// new-passphrase fields with their strength meter. Loaded by Node's test runner too (for
// `strength`), so nothing here touches the document until a function is called.

const PASS_MIN = 8;

// Score 0..4 of a passphrase: an estimate of its bits from length and character pool, with the
// classic weak starts and one-character repeats knocked down and word lists lifted up.
function strength(p) {
  if (!p) return 0;
  let pool = 0;
  if (/[a-z]/.test(p)) pool += 26;
  if (/[A-Z]/.test(p)) pool += 26;
  if (/[0-9]/.test(p)) pool += 10;
  if (/[^a-zA-Z0-9]/.test(p)) pool += 20;
  let bits = p.length * Math.log2(Math.max(pool, 2));
  const low = p.toLowerCase();
  if (/^(.)\1+$/s.test(p) || low.startsWith('password') || low.startsWith('12345678') || low.startsWith('qwerty')) {
    bits = 10;
  }
  if (/\s/.test(p) && p.trim().split(/\s+/).length >= 4) bits = Math.max(bits, 60);
  if (bits < 35) return 1;
  if (bits < 50) return 2;
  if (bits < 70) return 3;
  return 4;
}

const STRENGTH_LABEL = ['', 'weak', 'fair', 'good', 'strong'];

// The new-passphrase fields: passphrase with its meter, the repetition, and the advice.
function passFields() {
  return `<div class="field"><label for="np1">Passphrase <span class="pw-label" data-pw="label"></span></label>
    <input id="np1" type="password" data-pw="p1" autocomplete="new-password" spellcheck="false" autocapitalize="off">
    <div class="pw-meter" data-pw="meter" aria-hidden="true"><i></i><i></i><i></i><i></i></div></div>
  <div class="field"><label for="np2">Repeat it</label>
    <input id="np2" type="password" data-pw="p2" autocomplete="new-password" spellcheck="false" autocapitalize="off"></div>
  <div class="hint">At least ${PASS_MIN} characters. Four or five unrelated words are strong and easy to remember.</div>`;
}

// Attaches the meter to the fields inside `root` and returns the validator: on success the
// passphrase bytes (both fields emptied), on failure null with the reason shown through `fail`.
function wirePassFields(root, fail) {
  const p1 = root.querySelector('[data-pw="p1"]');
  const p2 = root.querySelector('[data-pw="p2"]');
  const bars = root.querySelectorAll('[data-pw="meter"] i');
  const label = root.querySelector('[data-pw="label"]');
  p1.addEventListener('input', () => {
    const s = strength(p1.value);
    const cls = ['', 'weak', 'fair', 'good', 'strong'][s];
    bars.forEach((b, i) => { b.className = i < s ? cls : ''; });
    label.textContent = STRENGTH_LABEL[s];
    label.className = 'pw-label ' + cls;
  });
  return function validate() {
    if (p1.value.length < PASS_MIN) { fail('Use at least 8 characters.'); return null; }
    if (p1.value !== p2.value) { fail('The two passphrases do not match.'); return null; }
    const bytes = enc(p1.value);
    p1.value = '';
    p2.value = '';
    p1.dispatchEvent(new Event('input'));
    return bytes;
  };
}

// Shows a dialog's hint line; `bad` paints it red.
function wlHint(root, text, bad) {
  const line = root.querySelector('[data-hint]');
  line.textContent = sentence(text || '');
  line.className = 'hint' + (bad ? ' err' : '');
}

function wlWipe(bytes) {
  if (bytes) bytes.fill(0);
}

// The brand mark of the side column, drawn larger here.
function logoHTML() {
  const logo = document.querySelector('.brand .logo');
  return logo ? logo.outerHTML.replace(/width="34" height="34"/, 'width="56" height="56"') : '';
}

function showWelcome() {
  let w = document.getElementById('welcome');
  if (!w) {
    w = document.createElement('div');
    w.id = 'welcome';
    document.body.appendChild(w);
  }
  const app = document.getElementById('app');
  if (app) app.hidden = true;
  w.hidden = false;
  const wallets = (S.wallets || []).map((x, i) => `
    <button class="wl-choice" data-wallet="${i}">
      ${identicon(x.address, 40)}
      <span>${x.name ? `<b>${esc(x.name)}</b> <span class="mono dim">${esc(short(x.address))}</span>` : `<b class="mono">${esc(short(x.address))}</b>`}<small class="mono">${esc(x.path)}</small></span>
    </button>`).join('');
  w.innerHTML = `
  <main class="wl-wrap">
    <section class="wl-left">
      <div class="wl-logo">${logoHTML()}</div>
      <h1>Your QEL,<br>on your machine.</h1>
      <p class="wl-lead">A wallet where the key never leaves this computer. Every transaction is signed here, so no node, pool or website can ever spend your coins.</p>
      <ul class="wl-facts">
        <li>Standard keystore file, the same format as common Ethereum wallets; the command line (<span class="mono">qel-wallet</span>) uses the same files</li>
        <li>Offline signing for keys that never touch the network</li>
        <li>No account, no company, no recovery service: you hold the key</li>
      </ul>
    </section>
    <section class="wl-right">
      <h2>Get started</h2>
      <button class="wl-choice" data-act="wCreate"><span><b>Create a new wallet</b><small>A fresh key, protected by a passphrase you choose.</small></span></button>
      <button class="wl-choice" data-act="wImport"><span><b>Import a private key</b><small>Use a key you already have, e.g. from Qovra or <span class="mono">qel-wallet export</span>.</small></span></button>
      <button class="wl-choice" data-act="wOpen"><span><b>Open a wallet file</b><small>A wallet.json copied from another machine, a backup, or another keystore-compatible wallet.</small></span></button>
      ${wallets ? `<h2>Wallets found on this computer</h2>${wallets}` : ''}
      <p class="wl-foot">Files live in <span class="mono">${esc(S.data_dir)}</span></p>
    </section>
  </main>`;
  w.querySelectorAll('[data-wallet]').forEach((b) => {
    b.addEventListener('click', () => {
      const x = S.wallets[+b.dataset.wallet];
      api('useWallet', { path: x.path }).then((st) => { S = st; showApp(); }, (e) => toast(e.message, 'err'));
    });
  });
}

const ACTS = {
  wCreate: () => createFlow('', false),
  wImport: () => createFlow('', true),
  wOpen: openWalletFile,
};

// "Open a wallet file": a chosen file becomes the open wallet; a cancelled dialog does nothing.
// In browser mode without a display the browser picks the file, and the program keeps a copy of
// it in the data folder.
function openWalletFile() {
  const chosen = browserFiles()
    ? pickFile('.json,application/json', 64 * 1024).then((f) => (f ? api('openWalletData', f) : null))
    : api('openWalletFile');
  chosen.then((st) => {
    if (st) { S = st; showApp(); }
  }, (e) => toast(e.message, 'err'));
}

if (typeof document !== 'undefined') {
  document.addEventListener('click', (ev) => {
    const t = ev.target.closest && ev.target.closest('[data-act]');
    if (t && ACTS[t.dataset.act]) ACTS[t.dataset.act]();
  });
}

// The create or import dialog for a target path ('' means the bridge's current wallet path).
function createFlow(path, importing) {
  const box = h(`<div>
    <h2 class="m-title">${importing ? 'Import a private key' : 'Create a new wallet'}</h2>
    <p class="m-sub">${importing
      ? 'The key is encrypted with your passphrase and saved as a standard keystore file. It is never sent anywhere.'
      : 'A new key is generated on this computer and saved encrypted with your passphrase.'}</p>
    ${importing ? `<div class="field"><label for="ikey">Private key (64 hex characters)</label>
      <input id="ikey" type="password" class="mono" data-key autocomplete="off" spellcheck="false" autocapitalize="off"></div>` : ''}
    ${passFields()}
    <div class="bar" hidden data-bar><i></i></div>
    <div class="hint" data-hint></div>
    <div class="m-actions"><button type="button" class="btn ghost" data-cancel>Cancel</button>
      <button class="btn primary" data-go>${importing ? 'Import' : 'Create wallet'}</button></div>
  </div>`);
  const keyField = box.querySelector('[data-key]');
  const goBtn = box.querySelector('[data-go]');
  const bar = box.querySelector('[data-bar]');
  const validate = wirePassFields(box, (m) => wlHint(box, m, true));
  box.querySelector('[data-cancel]').addEventListener('click', () => closeModal());
  const run = () => {
    let key = '';
    if (importing) {
      key = keyField.value.trim().replace(/^0x/i, '');
      if (!/^[0-9a-fA-F]{64}$/.test(key)) {
        key = '';
        wlHint(box, 'A private key is 64 hex characters (0-9, a-f).', true);
        return;
      }
    }
    const pass = validate();
    if (!pass) { key = ''; return; }
    if (keyField) keyField.value = '';
    setModalBusy(true);
    goBtn.disabled = true;
    bar.hidden = false;
    wlHint(box, 'Encrypting with scrypt…');
    const req = { pass, key, path };
    key = '';
    api('create', req).then((st) => {
      req.key = '';
      wlWipe(pass);
      S = st;
      setModalBusy(false);
      // The welcome screen under the dialog lists the wallet just made.
      if (!$('#welcome').hidden) showWelcome();
      createdDone();
    }, (e) => {
      req.key = '';
      wlWipe(pass);
      setModalBusy(false);
      goBtn.disabled = false;
      bar.hidden = true;
      wlHint(box, e.message, true);
    });
  };
  goBtn.addEventListener('click', run);
  box.addEventListener('keydown', (ev) => { if (ev.key === 'Enter' && !goBtn.disabled) run(); });
  openModal(box);
}

// "Your wallet is ready": the address, the backup warning, and a box the user must tick.
// The wallet exists and is the bridge's open wallet from here on, so Escape and clicks beside
// the dialog do not close it: the only way on is "Open my wallet".
function createdDone() {
  const w = S.wallet || {};
  const box = h(`<div>
    <h2 class="m-title">Your wallet is ready</h2>
    <p class="m-sub">This is your QEL address. Share it to get paid, or mine to it.</p>
    <div class="addrbox">${identicon(w.address, 44)}<div>${addrHTML(w.address)}</div></div>
    <div class="redbox"><b>Back it up now.</b> The wallet file is <span class="mono">${esc(w.path)}</span>. If this computer dies, or you forget the passphrase, the coins are gone. There is no reset and no recovery.</div>
    <label class="check"><input type="checkbox" data-ok> I understand nobody can recover this wallet for me.</label>
    <div class="m-actions"><button class="btn" data-backup>Save a backup copy…</button>
      <button class="btn primary" data-open disabled>Open my wallet</button></div>
  </div>`);
  const open = box.querySelector('[data-open]');
  box.querySelector('[data-ok]').addEventListener('change', (ev) => { open.disabled = !ev.target.checked; });
  box.querySelector('[data-backup]').addEventListener('click', doBackup);
  open.addEventListener('click', () => { closeModal(); showApp(); });
  openModal(box, { sticky: true });
}

// In browser mode without a display the backup is a download of the encrypted wallet file.
function doBackup() {
  if (browserFiles()) {
    api('backupData').then((f) => {
      offerDownload(f.name, f.text, 'application/json');
      toast('Backup downloaded as ' + f.name, 'ok');
    }, (e) => toast(e.message, 'err'));
    return;
  }
  api('backup').then((p) => { if (p) toast('Backup saved to ' + p, 'ok'); }, (e) => toast(e.message, 'err'));
}

if (typeof module !== 'undefined') module.exports = { strength };
