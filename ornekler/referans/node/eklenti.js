// A reference plugin in JavaScript for Node.js, on vscode-jsonrpc, which
// reads and writes the frames (belgeler/tel.md describes them) and matches
// responses to requests: the plugin itself only dispatches by method name.
//
//   node eklenti.js      (the bridge starts it, with pipes to its stdin and stdout)
//
// vscode-jsonrpc is an npm package: `npm install vscode-jsonrpc` beside your
// plugin. This tree has it in uyum/node_modules, which the tests give Node
// through NODE_PATH.
//
// Methods:
//   tesmir/merhaba -> {"protokol": 2, "eklenti": "node-referans"}, then the
//                     notification "olay" {"mesaj": "hazirim"}
//   topla          -> a + b for the params {"a": number, "b": number}
//   yankila        -> its params, unchanged (null when there are none)
//   hata_ver       -> the error object -32000 "istenen hata"
//   geri_cagir     -> calls the bridge's "kopru/ayar" and answers
//                     {"kopru": <what the bridge answered>}
//   yavas          -> "bitti" after 5 s, or the error object -32800 once the
//                     bridge cancels it ("$/cancelRequest")
//   iptal_gordu    -> whether a "yavas" was cancelled so far
//   anything else  -> the error object -32601 "metot bulunamadi: <method>"
//
// It exits when its standard input ends. Standard output carries frames
// only: never console.log, which writes there; console.error goes to
// standard error.
'use strict';
if (process.argv.length > 2) { // a bridge runs it with no arguments
  console.log('usage: node eklenti.js   the reference plugin: run it from a bridge, which speaks to it ' +
              'over stdin/stdout; its methods are listed at the top of this file');
  process.exit(['--help', '-h'].includes(process.argv[2]) ? 0 : 2);
}
const rpc = require('vscode-jsonrpc/node');

const PROTOKOL = 2; // the protocol version this plugin speaks
const EKLENTI_ADI = 'node-referans';
const MAKS_GOVDE = 4194304; // the largest body, in bytes, either way

// Error codes: JSON-RPC 2.0's own, and the one this system adds.
const METOT_YOK = -32601; // method not found
const GECERSIZ_PARAMS = -32602; // invalid params
const IC_HATA = -32603; // internal error
const IPTAL_EDILDI = -32800; // the request was cancelled

// The library's own complaints (a malformed message, say) go to standard
// error; by default it says nothing.
const gunluk = {
  error: (m) => console.error('node-referans: ' + m),
  warn: (m) => console.error('node-referans: ' + m),
  info: () => {},
  log: () => {},
};

// vscode-jsonrpc writes each frame whole as "Content-Length: N\r\n\r\n" and
// the body, N being its bytes in UTF-8. Node writes bytes to a pipe as
// they are, on Windows too: there is nothing to flush and no text mode.
const baglanti = rpc.createMessageConnection(
  new rpc.StreamMessageReader(process.stdin),
  new rpc.StreamMessageWriter(process.stdout),
  gunluk);

let iptalGoruldu = false;

function sayiMi(x) {
  return typeof x === 'number';
}

// Each method takes the params exactly as they came (undefined when absent)
// and a cancellation token, and returns the result (or a promise of it), or
// throws an rpc.ResponseError: the error object to answer with.
const yontemler = {
  'tesmir/merhaba': (params) => {
    // The bridge sends {"bridge": "<its version>", "protokol": 2}.
    if (params === null || typeof params !== 'object' || !Number.isInteger(params.protokol)) {
      throw new rpc.ResponseError(GECERSIZ_PARAMS, 'gecersiz params: "protokol" tamsayi olmali');
    }
    if (params.protokol !== PROTOKOL) {
      // The bridge compares the versions: we answer with ours, and a bridge
      // that cannot speak it gives up and closes our input.
      console.error(`node-referans: the bridge speaks protocol ${params.protokol}, we speak ${PROTOKOL}`);
    }
    // Our first notification, once the answer below has been written.
    setImmediate(() => baglanti.sendNotification('olay', { mesaj: 'hazirim' }));
    return { protokol: PROTOKOL, eklenti: EKLENTI_ADI };
  },

  topla: (params) => {
    if (params === null || typeof params !== 'object' || Array.isArray(params) ||
        !sayiMi(params.a) || !sayiMi(params.b)) {
      throw new rpc.ResponseError(GECERSIZ_PARAMS, 'gecersiz params: a ve b sayi olmali');
    }
    const toplam = params.a + params.b;
    // JSON has no infinity: JSON.stringify would silently write null.
    if (!Number.isFinite(toplam)) {
      throw new rpc.ResponseError(IC_HATA, 'toplam sonlu bir sayi degil: JSON tasiyamaz');
    }
    return toplam;
  },

  yankila: (params) => (params === undefined ? null : params),

  hata_ver: () => {
    throw new rpc.ResponseError(-32000, 'istenen hata');
  },

  // A call back to the bridge from inside a request. Its id is the
  // library's own (0, 1, 2...), apart from the bridge's ids.
  geri_cagir: async () => {
    const iptal = new rpc.CancellationTokenSource();
    let sure;
    const zamanAsimi = new Promise((_, reddet) => {
      sure = setTimeout(() => {
        iptal.cancel(); // sends "$/cancelRequest" for it to the bridge
        reddet(new Error('no answer within 5 s'));
      }, 5000);
    });
    try {
      const ayar = await Promise.race([baglanti.sendRequest('kopru/ayar', iptal.token), zamanAsimi]);
      return { kopru: ayar };
    } catch (e) {
      // The bridge's error object (-32601 if it does not know the method,
      // -32001 if it is busy) or our timeout.
      throw new rpc.ResponseError(IC_HATA, 'kopru/ayar: ' + e.message);
    } finally {
      clearTimeout(sure);
      iptal.dispose();
    }
  },

  // vscode-jsonrpc turns the bridge's "$/cancelRequest" {"id": X} into the
  // cancellation of request X's token. The request is still answered.
  yavas: (params, token) => new Promise((coz) => {
    const sure = setTimeout(() => coz('bitti'), 5000);
    token.onCancellationRequested(() => {
      iptalGoruldu = true;
      clearTimeout(sure);
      coz(new rpc.ResponseError(IPTAL_EDILDI, 'iptal edildi'));
    });
  }),

  iptal_gordu: () => iptalGoruldu,
};

// One handler for every request, so that params reach the methods exactly
// as they came: a handler registered per method would get an array's
// elements as separate arguments. The library writes the answer with the
// request's own id.
baglanti.onRequest(async (metot, params, token) => {
  if (!Object.prototype.hasOwnProperty.call(yontemler, metot)) {
    return new rpc.ResponseError(METOT_YOK, 'metot bulunamadi: ' + metot);
  }
  const sonuc = await yontemler[metot](params, token);
  if (sonuc instanceof rpc.ResponseError) return sonuc;
  // A body over 4 MiB would make the bridge close the connection: answer
  // with an error object instead. (The envelope around the result,
  // {"jsonrpc":"2.0","id":N,"result":...}, is 33 bytes and the id's: less
  // than 64 with the bridge's integer ids.)
  const metin = JSON.stringify(sonuc === undefined ? null : sonuc);
  if (Buffer.byteLength(metin, 'utf8') + 64 > MAKS_GOVDE) {
    return new rpc.ResponseError(IC_HATA, 'yanit gonderilemedi: govde 4194304 bayt sinirini asiyor');
  }
  return sonuc;
});

// Notifications are never answered; those we do not know are ignored.
baglanti.onNotification(() => {});

// The end of the input is the end of the plugin.
baglanti.onClose(() => process.exit(0));
process.stdin.on('end', () => process.exit(0));
baglanti.listen();
