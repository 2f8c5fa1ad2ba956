// A client written with vscode-jsonrpc that drives our example plugin:
// handshake, calls (concurrent ones and a 3 MiB one), notifications both
// ways, an error reply and a cancelled request. Exits 0 when everything came back as sent.
//
//   node istemci.js PATH_TO_ornek_eklenti
'use strict';
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const rpc = require('vscode-jsonrpc/node');

async function main() {
  const eklenti = spawn(process.argv[2], [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const bitis = new Promise((coz) => eklenti.on('exit', (kod, sinyal) => coz({ kod, sinyal })));
  const baglanti = rpc.createMessageConnection(
    new rpc.StreamMessageReader(eklenti.stdout),
    new rpc.StreamMessageWriter(eklenti.stdin));
  const olay = new Promise((coz) => baglanti.onNotification('olay', coz));
  baglanti.listen();

  const merhaba = await baglanti.sendRequest('tesmir/merhaba', { bridge: 'node', protokol: 2 });
  assert.deepEqual(merhaba, { protokol: 2, eklenti: 'ornek' });
  assert.deepEqual(await olay, { mesaj: 'hazirim' });
  console.log('handshake and notification: ok');

  const deger = { x: [1, 2.5, { y: '<&> \u2028 ğüş' }], bos: null, dogru: true };
  assert.deepEqual(await baglanti.sendRequest('yankila', deger), deger);

  const hepsi = await Promise.all(
    Array.from({ length: 20 }, (_, k) => baglanti.sendRequest('yankila', { n: k })));
  hepsi.forEach((cevap, k) => assert.deepEqual(cevap, { n: k }));
  console.log('20 concurrent calls: ok');

  const buyuk = 'a'.repeat(3 << 20);
  const geri = await baglanti.sendRequest('yankila', { veri: buyuk });
  assert.equal(geri.veri.length, buyuk.length);
  console.log('3 MiB call: ok');

  await assert.rejects(baglanti.sendRequest('hata_ver'),
    (e) => e.code === -32000 && e.message === 'istenen hata');
  await assert.rejects(baglanti.sendRequest('yok'), (e) => e.code === -32601);
  console.log('error replies: ok');

  // A request cancelled with its token: our plugin sees "$/cancelRequest"
  // and answers -32800 at once instead of after its 5 s.
  const kaynak = new rpc.CancellationTokenSource();
  const yavas = baglanti.sendRequest('yavas', {}, kaynak.token);
  setTimeout(() => kaynak.cancel(), 50);
  const once = Date.now();
  await assert.rejects(yavas, (e) => e.code === -32800);
  assert.ok(Date.now() - once < 4000, 'the cancellation was not seen');
  assert.equal(await baglanti.sendRequest('iptal_gordu'), true);
  console.log('cancellation: ok');

  baglanti.sendNotification('selam', { kimden: 'node' });  // not answered
  assert.deepEqual(await baglanti.sendRequest('yankila', { son: true }), { son: true });

  eklenti.stdin.end();  // our plugin ends when its input ends
  const { kod, sinyal } = await bitis;
  assert.equal(sinyal, null);
  assert.equal(kod, 0);
  console.log('plugin exited cleanly');
  baglanti.dispose();
}

main().then(() => process.exit(0), (e) => {
  console.error(e);
  process.exit(1);
});
