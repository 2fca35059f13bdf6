// Decrypts a key file with the npm package ethers and checks the key it holds.
//   node check_ethers.mjs <key file> <passphrase> <expected private key hex>
// ethers is looked up in $QEL_ETHERS_DIR/node_modules (e.g. after
// `npm install --prefix "$QEL_ETHERS_DIR" ethers@6`), else from this folder upwards.
// Exit status: 0 the key matches, 1 it does not or ethers refused the file, 77 ethers is missing.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';

const [file, passphrase, expected] = process.argv.slice(2);
if (!file || passphrase === undefined || !expected) {
  console.error('usage: node check_ethers.mjs <key file> <passphrase> <expected private key hex>');
  process.exit(2);
}
const base = process.env.QEL_ETHERS_DIR ? path.join(path.resolve(process.env.QEL_ETHERS_DIR), 'package.json')
                                        : import.meta.url;
let ethers;
try {
  ethers = createRequire(base)('ethers');
} catch {
  console.error('ethers is not installed; skipping');
  process.exit(77);
}
try {
  const wallet = await ethers.Wallet.fromEncryptedJson(readFileSync(file, 'utf8'), passphrase);
  const got = wallet.privateKey.replace(/^0x/, '').toLowerCase();
  if (got !== expected.toLowerCase()) {
    console.error(`ethers decrypted another key: ${got}`);
    process.exit(1);
  }
  console.log(`ethers ${ethers.version} decrypted ${file} to address ${wallet.address}`);
} catch (err) {
  console.error(`ethers could not decrypt ${file}: ${err.message}`);
  process.exit(1);
}
