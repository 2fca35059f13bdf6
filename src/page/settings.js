// Settings page: node, default fee, this wallet and the others, key export; the passphrase
// change and the show-private-key flow.

// The name of the graphical face the page runs in, for the footer.
function faceName() {
  if (!window.QEL_NATIVE) return 'browser mode';
  return window.QEL_WINDOWS ? 'WebView2 window' : 'WebKitGTK window';
}
// A fee from one coin up is the send review's "very high fee".
const HIGH_FEE = 1;


function stHint(el, text, kind) {
  el.textContent = sentence(text);
  el.className = 'hint' + (kind ? ' ' + kind : '');
}

PAGES.settings = function (el) {
  const w = S.wallet || {};
  const others = (S.wallets || []).filter((x) => x.path !== w.path);
  const presets = (S.presets || []).map((p, i) =>
    `<button class="chip" data-preset="${i}" title="${esc(p.url)}">${esc(p.label)}</button>`).join('');
  const root = h(`<div class="settings-wrap">
    <section class="card">
      <h2>Node</h2>
      <div class="field"><label for="stNode">Node URL</label>
        <div class="inrow"><input id="stNode" class="mono" spellcheck="false" autocomplete="off" autocapitalize="off">
          <button class="btn" data-test>Test</button><button class="btn primary" data-use>Use this node</button></div>
        <div class="hint" data-node-hint></div></div>
      ${presets ? `<div class="chips">${presets}</div>` : ''}
      ${S.insecure ? `<p class="note">ⓘ ${esc(S.insecure_note)}</p>` : ''}
    </section>
    <section class="card">
      <h2>Default fee</h2>
      <div class="field"><label for="stFee">Default fee</label>
        <div class="inrow"><input id="stFee" autocomplete="off" inputmode="decimal"><button class="btn" data-fee>Save</button></div>
        <div class="hint" data-fee-hint>Minimum on ${esc(S.network)}: ${esc(S.min_fee)} QEL.</div></div>
    </section>
    <section class="card" id="wallets">
      <div class="card-head"><h2>This wallet${w.name ? `: <span data-wname>${esc(w.name)}</span>` : ''}</h2>
        <button class="btn sm right" data-rename>${w.name ? 'Rename…' : 'Name it…'}</button></div>
      <div class="addrbox">${identicon(w.address, 40)}<div><div>${addrHTML(w.address)}</div><small class="mono dim">${esc(w.path)}</small></div></div>
      ${w.encrypted ? '' : `<div class="redbox"><b>No passphrase.</b> Anyone who can read this file can spend the coins.
        <button class="btn sm" data-addpass>Add a passphrase</button></div>`}
      <div class="actions"><button class="btn" data-backup>Back up wallet file…</button>
        ${w.encrypted ? '<button class="btn" data-passwd>Change passphrase</button>' : ''}
        <button class="btn" data-folder>Open folder</button></div>
      <h3>Other wallets</h3>
      <div class="wallet-list">${others.length ? others.map((x, i) => `<div class="wallet-item">
          ${identicon(x.address, 32)}
          <span>${x.name ? `<b>${esc(x.name)}</b> <span class="mono dim">${esc(short(x.address))}</span>` : `<b class="mono">${esc(short(x.address))}</b>`}<small class="mono dim">${esc(x.path)}</small></span>
          <button class="btn sm" data-switch="${i}">Switch</button></div>`).join('')
        : `<p class="note">No other wallet files in ${esc(S.data_dir)}.</p>`}</div>
      <div class="actions"><button class="btn" data-new>New wallet</button><button class="btn" data-import>Import key</button>
        <button class="btn" data-act="wOpen">Open file…</button></div>
    </section>
    <section class="card danger">
      <h2>Export private key</h2>
      <p>Shows the raw key, for importing into another wallet. Anyone who sees it owns your coins. The backup file above is safer: it stays encrypted.</p>
      <button class="btn danger" data-export>Show private key…</button>
    </section>
    <footer class="st-foot">QEL Wallet ${esc(S.version)} · data in <button class="copyable" data-dir>${esc(S.data_dir)}</button> · ${faceName()}</footer>
  </div>`);
  const q = (s) => root.querySelector(s);
  const nodeField = q('#stNode');
  const nodeHint = q('[data-node-hint]');
  nodeField.value = S.node;
  q('#stFee').value = S.fee;

  // Tests the node in the field: the question to ask before using it, or '' when it answered
  // and is on this wallet's network.
  async function testNode() {
    stHint(nodeHint, 'Testing…');
    try {
      const r = await api('testNode', { url: nodeField.value });
      const same = r.info.network === S.network;
      let text = (same ? '✓ ' : '⚠ ') + r.info.network + ' · block ' + grp(r.info.height) +
        ' · ' + r.info.peers + ' peers · ' + r.ms + ' ms';
      if (!same) text += ' — this wallet is set to ' + S.network;
      stHint(nodeHint, text, same ? 'ok' : 'err');
      return same ? '' : 'That node is on ' + shown(r.info.network) + ', not ' + S.network + '. Use it anyway?';
    } catch (e) {
      stHint(nodeHint, e.message, 'err');
      return 'That node did not answer (' + shown(e.message) + '). Use it anyway?';
    }
  }
  q('[data-test]').addEventListener('click', testNode);
  root.querySelectorAll('[data-preset]').forEach((b) => b.addEventListener('click', () => {
    nodeField.value = S.presets[+b.dataset.preset].url;
    testNode();
  }));
  q('[data-use]').addEventListener('click', async () => {
    const question = await testNode();
    const passed = !question;
    if (!passed && !window.confirm(question)) return;
    try {
      S = await api('setNode', { url: nodeField.value });
    } catch (e) {
      if (passed) stHint(nodeHint, e.message, 'err');
      return;
    }
    toast('Node saved', 'ok');
    go('settings');
    recentCache = null;
    poll();
  });

  q('[data-fee]').addEventListener('click', () => {
    const hint = q('[data-fee-hint]');
    api('setFee', { fee: q('#stFee').value }).then((st) => {
      S = st;
      // The same line the review shows for such a fee, so it is not first noticed on a send.
      if (Number(S.fee) >= HIGH_FEE) {
        stHint(hint, 'Saved. ⚠ That is a very high fee (' + S.fee + ' QEL). The usual fee is 0.0001.', 'warn');
      } else {
        stHint(hint, 'Saved.', 'ok');
      }
    }, (e) => stHint(hint, e.message, 'err'));
  });

  q('[data-backup]').addEventListener('click', doBackup);
  root.querySelectorAll('[data-passwd], [data-addpass]').forEach((b) => b.addEventListener('click', changePass));
  q('[data-folder]').addEventListener('click', () => {
    if (browserFiles()) showFolder();
    else api('openDataDir').catch((e) => toast(e.message, 'err'));
  });
  root.querySelectorAll('[data-switch]').forEach((b) => b.addEventListener('click', () => {
    api('useWallet', { path: others[+b.dataset.switch].path }).then((st) => {
      S = st;
      showApp();
      toast('Switched wallet', 'ok');
    }, () => {});
  }));
  const newWallet = (importing) => api('newWalletPath').then((p) => createFlow(p, importing), () => {});
  q('[data-new]').addEventListener('click', () => newWallet(false));
  q('[data-import]').addEventListener('click', () => newWallet(true));
  q('[data-export]').addEventListener('click', exportKey);
  q('[data-rename]').addEventListener('click', () => nameWallet(w));
  q('[data-dir]').addEventListener('click', () => copy(S.data_dir));

  el.appendChild(root);
  return root;
};

// A name for a wallet file, kept in the settings (the key file stays as it is) and shown
// wherever wallets are listed.
function nameWallet(w) {
  const box = h(`<div>
    <h2 class="m-title">Name this wallet</h2>
    <p class="m-sub">The name is kept in this computer's settings, not in the wallet file. Leave it empty for none.</p>
    <div class="field"><label for="wName">Name</label><input id="wName" maxlength="40" placeholder="e.g. Savings, Mining" autocomplete="off"></div>
    <div class="hint" data-hint></div>
    <div class="m-actions"><button type="button" class="btn ghost" data-cancel>Cancel</button><button class="btn primary" data-save>Save</button></div>
  </div>`);
  const field = box.querySelector('#wName');
  field.value = w.name || '';
  box.querySelector('[data-cancel]').addEventListener('click', () => closeModal());
  const save = () => {
    api('nameWallet', { path: w.path, name: field.value }).then((st) => {
      S = st;
      closeModal();
      paintWalletChip();
      go('settings', 'wallets');
    }, (e) => stHint(box.querySelector('[data-hint]'), e.message, 'err'));
  };
  box.querySelector('[data-save]').addEventListener('click', save);
  field.addEventListener('keydown', (ev) => { if (ev.key === 'Enter') save(); });
  openModal(box);
}

// "Open folder" where the program cannot show one (browser mode without a display): the path,
// to copy into a file manager or a terminal.
function showFolder() {
  const box = h(`<div>
    <h2 class="m-title">Data folder</h2>
    <p class="m-sub">The wallet files and settings are in this folder. Open it in your file manager or a terminal.</p>
    <div class="pathbox mono" data-path></div>
    <div class="m-actions"><button type="button" class="btn" data-copy>Copy path</button>
      <button type="button" class="btn primary" data-done>Close</button></div>
  </div>`);
  box.querySelector('[data-path]').textContent = shown(S.data_dir);
  box.querySelector('[data-copy]').addEventListener('click', () => copy(S.data_dir, 'Path copied'));
  box.querySelector('[data-done]').addEventListener('click', () => closeModal());
  openModal(box);
}

// Change the passphrase of an encrypted wallet, or give an unencrypted one its first.
function changePass() {
  const enc0 = !!(S.wallet && S.wallet.encrypted);
  const box = h(`<div>
    <h2 class="m-title">${enc0 ? 'Change passphrase' : 'Add a passphrase'}</h2>
    <p class="m-sub">${enc0 ? 'Backups made earlier keep opening with the old passphrase.'
      : 'The unencrypted file is kept as <span class="mono">.plaintext-backup</span>; delete it once you have checked the new one opens.'}</p>
    ${enc0 ? `<div class="field"><label for="cpOld">Current passphrase</label>
      <input id="cpOld" type="password" autocomplete="off" spellcheck="false" autocapitalize="off"></div>` : ''}
    ${passFields()}
    <div class="bar" hidden data-bar><i></i></div>
    <div class="hint" data-hint></div>
    <div class="m-actions"><button type="button" class="btn ghost" data-cancel>Cancel</button><button class="btn primary" data-save>Save</button></div>
  </div>`);
  const old = box.querySelector('#cpOld');
  const save = box.querySelector('[data-save]');
  const bar = box.querySelector('[data-bar]');
  const hint = box.querySelector('[data-hint]');
  const validate = wirePassFields(box, (m) => stHint(hint, m, 'err'));
  box.querySelector('[data-cancel]').addEventListener('click', () => closeModal());
  const run = () => {
    const fresh = validate();
    if (!fresh) return;
    const was = old ? enc(old.value) : [];
    if (old) old.value = '';
    setModalBusy(true);
    save.disabled = true;
    bar.hidden = false;
    stHint(hint, '');
    api('passwd', { old: was, new: fresh }).then((st) => {
      was.fill(0);
      fresh.fill(0);
      S = st;
      setModalBusy(false);
      closeModal();
      toast('Passphrase saved', 'ok');
      go('settings');
    }, (e) => {
      was.fill(0);
      fresh.fill(0);
      setModalBusy(false);
      save.disabled = false;
      bar.hidden = true;
      stHint(hint, e.message, 'err');
    });
  };
  save.addEventListener('click', run);
  box.addEventListener('keydown', (ev) => { if (ev.key === 'Enter' && !save.disabled) run(); });
  openModal(box);
}

// Show the private key: passphrase first, then the key blurred until held, for 60 seconds at most.
async function exportKey() {
  const reply = await withPass({
    title: 'Show private key',
    action: 'Show key',
    danger: true,
    sub: 'Anyone who sees this key can take every coin in the wallet. Make sure nobody is watching your screen and no screen-sharing is running.',
  }, (pass) => api('export', { pass }));
  if (!reply) return;
  let key = reply.key;
  reply.key = '';
  const box = h(`<div>
    <h2 class="m-title">Private key</h2>
    <p class="m-sub">Hold the button to reveal. It hides itself after 60 seconds.</p>
    <div class="keybox mono blur" data-key></div>
    <div class="m-actions"><button class="btn" data-hold>Hold to reveal</button><button class="btn" data-copy>Copy</button>
      <button class="btn primary" data-done>Done</button></div>
  </div>`);
  const shown = box.querySelector('[data-key]');
  shown.textContent = key;
  const hold = box.querySelector('[data-hold]');
  const blur = (on) => shown.classList.toggle('blur', on);
  hold.addEventListener('pointerdown', () => blur(false));
  ['pointerup', 'pointerleave', 'pointercancel', 'blur'].forEach((n) => hold.addEventListener(n, () => blur(true)));
  // Keyboard users hold Space or Enter on the button instead of the mouse button.
  const held = (ev) => ev.key === ' ' || ev.key === 'Enter';
  hold.addEventListener('keydown', (ev) => { if (held(ev)) { ev.preventDefault(); blur(false); } });
  hold.addEventListener('keyup', (ev) => { if (held(ev)) blur(true); });
  shown.addEventListener('click', () => {
    const r = document.createRange();
    r.selectNodeContents(shown);
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(r);
  });
  box.querySelector('[data-copy]').addEventListener('click', () => {
    if (!key) return;
    copySecret(key, 'Key');
  });
  box.querySelector('[data-done]').addEventListener('click', () => closeModal());
  const timer = setTimeout(() => { if (box.isConnected) closeModal(); }, 60000);
  openModal(box, {
    onClose: () => {
      clearTimeout(timer);
      shown.textContent = '';
      key = '';
      const sel = window.getSelection();
      if (sel) sel.removeAllRanges();
    },
  });
}

if (typeof module !== 'undefined') module.exports = { faceName };
