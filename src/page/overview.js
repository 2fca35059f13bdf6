// The overview page: spendable balance with its parts, the chain's figures, the latest activity.

function ovFigure(id, label, tip) {
  return '<div class="fig"><div class="label">' + esc(label) +
    '<button type="button" class="tip" aria-label="' + esc(label + ': ' + tip) + '" data-tip="' + esc(tip) + '">?</button></div>' +
    '<div class="v" id="' + id + '">—</div></div>';
}

PAGES.overview = function (host) {
  const minutes = Math.round(S.maturity * S.spacing / 60);
  host.innerHTML =
    '<div class="ov-grid">' +
    '<section class="card hero" aria-label="Balance">' +
    '<div class="label">Spendable</div>' +
    '<div id="ovSpend"><div class="dash">—</div></div>' +
    '<div class="total" id="ovTotal"></div>' +
    '<div class="figs">' +
    ovFigure('ovImm', 'Maturing', 'Mining rewards unlock ' + S.maturity + ' blocks (about ' + minutes +
      ' minutes) after the block they were mined in.') +
    ovFigure('ovOut', 'Sending', 'Your sends that are waiting in the mempool for the next block. Already taken off Spendable.') +
    ovFigure('ovIn', 'Incoming', 'Payments to you waiting in the mempool. They become spendable once they are in a block.') +
    '</div>' +
    '<div class="actions">' +
    '<button type="button" class="btn primary" id="ovSend"><svg viewBox="0 0 24 24" aria-hidden="true"><path d="M6 18L18 6M9 6h9v9"/></svg>Send</button>' +
    '<button type="button" class="btn" id="ovRecv"><svg viewBox="0 0 24 24" aria-hidden="true"><path d="M18 6L6 18M15 18H6V9"/></svg>Receive</button>' +
    '<button type="button" class="btn ghost" id="ovCopy"><svg viewBox="0 0 24 24" aria-hidden="true"><path d="M9 9h11v11H9zM5 15H4V4h11v1"/></svg>Copy address</button>' +
    '</div></section>' +
    '<section class="card chain" aria-labelledby="ovChainH">' +
    '<div class="card-head"><h2 id="ovChainH">Chain</h2><span class="right netname" id="ovNet"></span></div>' +
    '<p class="asof" id="ovAsOf" hidden></p>' +
    '<dl>' +
    '<dt>Height</dt><dd id="ovHeight">—</dd>' +
    '<dt>Last block</dt><dd id="ovAge">—</dd>' +
    '<dt>Difficulty</dt><dd id="ovDiff">—</dd>' +
    '<dt>Network hashrate</dt><dd id="ovHash">—</dd>' +
    '<dt>Block reward</dt><dd id="ovReward">—</dd>' +
    '<dt>Supply</dt><dd id="ovSupply">—</dd>' +
    '<dt>Mempool</dt><dd id="ovPool">—</dd>' +
    '<dt>Peers</dt><dd id="ovPeers">—</dd>' +
    '</dl></section>' +
    '<section class="card recent" aria-labelledby="ovRecentH">' +
    '<div class="card-head"><h2 id="ovRecentH">Recent activity</h2><button type="button" class="btn sm right" id="ovAll">See all</button></div>' +
    '<div class="rows" id="ovList"><div class="loading">Loading…</div></div>' +
    '</section></div>';
  $('#ovSend', host).addEventListener('click', () => go('send'));
  $('#ovRecv', host).addEventListener('click', () => go('receive'));
  $('#ovCopy', host).addEventListener('click', () => copy(S.wallet.address, 'Address copied'));
  $('#ovAll', host).addEventListener('click', () => go('activity'));
  paintOverview();
  firstStatus.then(() => loadRecent());
};

function ovAgeText() {
  return ST && ST.info ? since(ST.info.tip_time, Date.now() / 1000) : '—';
}

// Repaints the overview from the last status and the recent list; nothing when it is not shown.
function paintOverview() {
  if (page !== 'overview' || !ST || !document.getElementById('ovSpend')) return;
  // With the node unreachable the figures are the last ones it gave: greyed, with their time.
  const stale = !!statusErr && statusAt > 0;
  document.querySelectorAll('.ov-grid .hero, .ov-grid .chain').forEach(c => c.classList.toggle('stale', stale));
  const asOf = $('#ovAsOf');
  asOf.hidden = !stale;
  asOf.textContent = stale ? 'The node is not answering: figures as of ' + fmtTime(statusAt / 1000) + '.' : '';
  const b = ST.balance;
  if (b) {
    $('#ovSpend').innerHTML = bigAmt(b.spendable.display);
    $('#ovTotal').textContent = b.immature.units !== '0' ? b.total.display + ' QEL including maturing rewards' : '';
    $('#ovImm').innerHTML = esc(b.immature.display) + ' <small>QEL</small>';
    $('#ovOut').innerHTML = esc(b.outgoing.display) + ' <small>QEL</small>';
    $('#ovIn').innerHTML = esc(b.incoming.display) + ' <small>QEL</small>';
  }
  const i = ST.info;
  if (i) {
    $('#ovNet').textContent = shown(i.network);
    $('#ovHeight').textContent = grp(i.height);
    $('#ovAge').textContent = ovAgeText();
    $('#ovDiff').textContent = grp(i.difficulty);
    $('#ovHash').textContent = fmtHash(i.hashrate);
    $('#ovPool').textContent = i.mempool + ' tx';
    $('#ovPeers').textContent = String(i.peers);
  }
  if (ST.reward) $('#ovReward').textContent = ST.reward.display + ' QEL';
  if (ST.supply) $('#ovSupply').textContent = ST.supply.display + ' QEL';
  if (recentCache) paintRows($('#ovList'), mergePending(recentCache.rows).slice(0, 6));
}

// "Last block" on the overview, every second while it is shown.
setInterval(() => {
  const el = document.getElementById('ovAge');
  if (el && ST && ST.info) el.textContent = ovAgeText();
}, 1000);
