// A plugin written with vscode-jsonrpc, for our example bridge to drive:
// answers the handshake, echoes "yankila", refuses "hata_ver", answers
// "geri_cagir" with what its own call "kopru/ayar" to the bridge got, waits
// in "yavas" until the bridge cancels it, and sends the notification "olay".
// Ends when its input ends.
'use strict';
const rpc = require('vscode-jsonrpc/node');

const baglanti = rpc.createMessageConnection(
  new rpc.StreamMessageReader(process.stdin),
  new rpc.StreamMessageWriter(process.stdout));

baglanti.onRequest('tesmir/merhaba', (params) => {
  if (params.protokol !== 2 || typeof params.bridge !== 'string') {
    throw new rpc.ResponseError(-32602, 'beklenmeyen el sikisma: ' + JSON.stringify(params));
  }
  setImmediate(() => baglanti.sendNotification('olay', { mesaj: 'hazirim' }));
  return { protokol: 2, eklenti: 'node-eklenti' };
});
baglanti.onRequest('yankila', (params) => params);
baglanti.onRequest('geri_cagir', async () => ({ kopru: await baglanti.sendRequest('kopru/ayar') }));
baglanti.onRequest('hata_ver', () => new rpc.ResponseError(-32000, 'istenen hata'));
// "yavas" waits until the bridge cancels it ($/cancelRequest) or 5 s pass.
let iptalGoruldu = false;
baglanti.onRequest('yavas', (params, token) => new Promise((coz) => {
  const sure = setTimeout(() => coz('bitti'), 5000);
  token.onCancellationRequested(() => {
    iptalGoruldu = true;
    clearTimeout(sure);
    coz(new rpc.ResponseError(-32800, 'iptal edildi'));
  });
}));
baglanti.onRequest('iptal_gordu', () => iptalGoruldu);
baglanti.onClose(() => process.exit(0));
process.stdin.on('end', () => process.exit(0));
baglanti.listen();
