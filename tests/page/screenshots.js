// Makes the README's pictures of the wallet page: the real program in browser mode against the
// test node, in headless Chromium. Usage: node tests/page/screenshots.js [output folder]
// (default docs/screenshots) [names of pictures to make, default all]. Needs a build (build/ or
// QEL_BUILD_DIR).
const path = require('node:path');
const fs = require('node:fs');
const { setup, available, WALLET, ROOT } = require('./support/fixture');
const { waitText, pollNow } = require('./support/page');

const SOMEONE = '0x7d3f0c9a4b21e85f6c0a9d2e1b4f3c5a6e8d0b19';

async function main() {
  const missing = available();
  if (missing) throw new Error(missing);
  const out = path.resolve(process.argv[2] || path.join(ROOT, 'docs/screenshots'));
  fs.mkdirSync(out, { recursive: true });

  // A wallet with some history: payments in and out in the built chain, two fresh rewards still
  // maturing and one payment waiting in the mempool.
  const env = await setup({ nodeArgs: ['--blocks', '2430', '--watch', WALLET.address, '--miner', SOMEONE] });
  try {
    await env.node.rpc('testnode_fund', { address: WALLET.address, amount: 1284375010000 });
    await env.node.rpc('testnode_mine', { blocks: 1, address: WALLET.address });
    await env.node.rpc('testnode_mine', { blocks: 3, address: SOMEONE });
    await env.node.rpc('testnode_mine', { blocks: 1, address: WALLET.address });
    await env.node.rpc('testnode_mine', { blocks: 2, address: SOMEONE });
    await env.node.rpc('testnode_pay', { to: WALLET.address, amount: 250000000 });

    const shots = [
      ['overview.png', 1200, 800, async page => {}],
      ['activity.png', 1200, 800, async page => {
        await page.keyboard.press('Control+4');
        await page.locator('#actList .row').first().waitFor();
      }],
      ['detail.png', 1200, 800, async page => {
        await page.keyboard.press('Control+4');
        const rows = await page.locator('#actList .row').allInnerTexts();
        await page.locator('#actList .row').nth(rows.findIndex(t => /^Received\s+from/.test(t))).click();
        await page.locator('#modal dt').first().waitFor();
      }],
      ['overview-small.png', 860, 580, async page => {}],
      ['send-review.png', 1200, 800, async page => {
        await page.keyboard.press('Control+2');
        await page.fill('#sTo', SOMEONE);
        await page.fill('#sAmt', '12.5');
        await page.click('[data-review]');
        await page.locator('#modal .plan').waitFor();
      }],
      ['send-review-small.png', 860, 580, async page => {
        await page.keyboard.press('Control+2');
        await page.fill('#sTo', SOMEONE);
        await page.fill('#sAmt', '12.5');
        await page.click('[data-review]');
        await page.locator('#modal .plan').waitFor();
      }],
      ['receive.png', 1200, 800, async page => {
        await page.keyboard.press('Control+3');
        await page.fill('#rAmt', '25');
        await page.fill('#rNote', 'Invoice 42');
        await page.locator('[data-linkbox]:not([hidden])').waitFor();
        await page.waitForFunction(() => document.querySelector('[data-qr]').src.startsWith('data:image/png'));
      }],
      ['offline.png', 1200, 800, async page => {
        await page.keyboard.press('Control+5');
        await page.fill('#oTo', SOMEONE);
        await page.fill('#oAmt', '3');
        await page.click('[data-sign]');
        await page.fill('#wpPass', WALLET.passphrase);
        await page.click('#wpGo');
        await page.locator('.off-out img').waitFor();
        await page.evaluate(() => document.querySelector('.off-out').scrollIntoView({ block: 'end' }));
      }],
      ['settings.png', 1200, 800, async page => {
        await page.keyboard.press('Control+6');
        await page.locator('.settings-wrap').waitFor();
      }],
    ];
    // Names after the folder (e.g. "send-review receive") make only those pictures.
    const only = process.argv.slice(3);
    for (const [name, width, height, prepare] of shots.filter(([n]) => !only.length || only.includes(n.replace(/\.png$/, '')))) {
      const page = await env.open({ width, height });
      await waitText(page, '#nodepill', /^block /);
      await pollNow(page);
      await page.locator('#ovList .row').first().waitFor();
      await prepare(page);
      await page.waitForTimeout(400);  // let the dialog's and the rows' entrance animations end
      await page.screenshot({ path: path.join(out, name) });
      await page.context().close();
      console.log(path.relative(ROOT, path.join(out, name)));
    }
  } finally {
    await env.teardown();
  }
}

main().catch(e => {
  console.error(e.message);
  process.exit(1);
});
