// Makes the README's pictures of the wallet page: the real program in browser mode against the
// test node, in headless Chromium. Usage: node tests/page/screenshots.js [output folder]
// (default docs/screenshots). Needs a build (build/ or QEL_BUILD_DIR).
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
        await page.locator('#actList .row', { hasText: /^Received from/ }).first().click();
        await page.locator('#modal dt').first().waitFor();
      }],
      ['overview-small.png', 860, 580, async page => {}],
    ];
    for (const [name, width, height, prepare] of shots) {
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
