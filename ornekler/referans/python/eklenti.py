#!/usr/bin/env python3
# A reference plugin in Python 3, standard library only. It speaks the wire
# format by hand, as belgeler/tel.md describes it, so that an author writing
# a plugin in a language of their own can see every byte's reason.
#
#   python3 eklenti.py      (the bridge starts it, with pipes to its stdin and stdout)
#
# Methods:
#   tesmir/merhaba -> {"protokol": 2, "eklenti": "python-referans"}, then the
#                     notification "olay" {"mesaj": "hazirim"}
#   topla          -> a + b for the params {"a": number, "b": number}
#   yankila        -> its params, unchanged (null when there are none)
#   hata_ver       -> the error object -32000 "istenen hata"
#   geri_cagir     -> calls the bridge's "kopru/ayar" and answers
#                     {"kopru": <what the bridge answered>}
#   yavas          -> "bitti" after 5 s, or the error object -32800 once the
#                     bridge cancels it ("$/cancelRequest")
#   iptal_gordu    -> whether a "yavas" was cancelled so far
#   anything else  -> the error object -32601 "metot bulunamadi: <method>"
#
# It exits when its standard input ends. Standard output carries frames
# only: anything else goes to standard error.
#
# How it is built: the main thread reads frames, one after the other, and
# never waits for anything else. Each request is handed to a pool of worker
# threads, so that a slow one holds up neither the others nor the responses
# to this plugin's own calls to the bridge (geri_cagir waits for one).
# Notifications are handled on the main thread, in the order they came.
# Every frame is written whole, under one lock, and flushed at once.

import concurrent.futures
import itertools
import json
import math
import os
import sys
import threading

PROTOKOL = 2               # the protocol version this plugin speaks
EKLENTI_ADI = "python-referans"
MAKS_GOVDE = 4194304       # the largest body, in bytes, either way
MAKS_BASLIK_SATIRI = 1024  # the longest header line, its CR LF included

# Error codes: JSON-RPC 2.0's own, and the one this system adds.
METOT_YOK = -32601        # method not found
GECERSIZ_PARAMS = -32602  # invalid params
IC_HATA = -32603          # internal error
IPTAL_EDILDI = -32800     # the request was cancelled


class RpcHatasi(Exception):
    """An error object: what a request is answered with when it fails, and
    what a call to the bridge raises when the bridge answered with one."""

    def __init__(self, kod, mesaj):
        super().__init__("%d %s" % (kod, mesaj))
        self.kod = kod
        self.mesaj = mesaj


class CerceveHatasi(Exception):
    """Bytes on standard input that are not a frame: the stream is broken."""


def log(metin):
    # Standard error is free for anything; standard output is not.
    print("python-referans: " + metin, file=sys.stderr, flush=True)


def ikili_kip():
    # On Windows a stream in text mode turns every LF into CR LF on the way
    # out (and back on the way in), which breaks Content-Length and the
    # header's line endings. Binary mode passes bytes as they are. (Python 3
    # may have done it already; doing it again is harmless.)
    if sys.platform == "win32":
        import msvcrt

        msvcrt.setmode(sys.stdin.fileno(), os.O_BINARY)
        msvcrt.setmode(sys.stdout.fileno(), os.O_BINARY)


def kodla(mesaj):
    """One message as the bytes of a body: compact JSON in UTF-8. Raises
    ValueError for what JSON cannot carry: allow_nan=False refuses NaN and
    the infinities, which json.dumps would otherwise write as NaN and
    Infinity, which are no JSON."""
    metin = json.dumps(mesaj, ensure_ascii=False, allow_nan=False, separators=(",", ":"))
    return metin.encode("utf-8")


def cerceve_oku(girdi):
    """Reads one frame from the binary stream `girdi` and returns its body
    (bytes). None when the input has ended. Raises CerceveHatasi for bytes
    that are not a frame.

    A frame is header lines, each ending in CR LF, then an empty line, then
    exactly Content-Length bytes of body:

        Content-Length: 50\\r\\n
        \\r\\n
        {"jsonrpc":"2.0","method":"olay","params":{"x":1}}
    """
    uzunluk = None
    while True:
        # At most MAKS_BASLIK_SATIRI bytes: a longer line is refused, not
        # read into memory however long it is.
        satir = girdi.readline(MAKS_BASLIK_SATIRI)
        if not satir.endswith(b"\n"):
            if len(satir) == MAKS_BASLIK_SATIRI:
                raise CerceveHatasi("a header line over %d bytes" % MAKS_BASLIK_SATIRI)
            return None  # the input ended (between frames, or inside one)
        satir = satir.rstrip(b"\r\n")
        if not satir:
            break  # the empty line: the header block is complete
        ad, iki_nokta, deger = satir.partition(b":")
        # Header names are compared without regard to letter case. Other
        # headers (Content-Type) are skipped.
        if iki_nokta and ad.strip().lower() == b"content-length":
            deger = deger.strip()
            if not deger.isdigit():
                raise CerceveHatasi("Content-Length is not a number: %r" % deger)
            uzunluk = int(deger)
    if uzunluk is None:
        raise CerceveHatasi("a header block without Content-Length")
    if uzunluk > MAKS_GOVDE:
        raise CerceveHatasi("Content-Length %d is over %d" % (uzunluk, MAKS_GOVDE))
    govde = girdi.read(uzunluk)  # blocks until all of it has come
    if len(govde) < uzunluk:
        return None  # the input ended inside the body
    return govde


class Istek:
    """One request of the bridge while it is being handled."""

    def __init__(self, baglanti, id_, metot):
        self.baglanti = baglanti
        self.id = id_                    # echoed as it came: 7 stays 7, "7" stays "7"
        self.metot = metot
        self.iptal = threading.Event()   # set by "$/cancelRequest", or at the end of the input
        self.yanitlandi = False
        self._kilit = threading.Lock()

    def yanitla(self, sonuc=None):
        self._ver({"result": sonuc})

    def hata(self, kod, mesaj):
        self._ver({"error": {"code": kod, "message": mesaj}})

    def _ver(self, uye):
        # Every request gets exactly one answer: a second one is not sent.
        with self._kilit:
            if self.yanitlandi:
                return
            self.yanitlandi = True
        yanit = {"jsonrpc": "2.0", "id": self.id}
        yanit.update(uye)
        try:
            self.baglanti.gonder(yanit)
        except (ValueError, RecursionError) as e:
            # The result is no JSON (NaN, an infinity) or makes the body too
            # large: the bridge still gets its one answer, an error object.
            self.baglanti.gonder({"jsonrpc": "2.0", "id": self.id,
                                  "error": {"code": IC_HATA, "message": "yanit gonderilemedi: %s" % e}})


class Bekleyen:
    """One call of ours to the bridge, waiting for its response."""

    def __init__(self):
        self.geldi = threading.Event()
        self.yanit = None  # the response message; None if the connection ended first


class Baglanti:
    def __init__(self, girdi, cikti, yontemler):
        self.girdi = girdi
        self.cikti = cikti
        self.yontemler = yontemler
        self.yazma_kilidi = threading.Lock()  # one frame at a time on standard output
        self.kilit = threading.Lock()         # guards the tables below
        self.bekleyenler = {}                 # id of our own call -> Bekleyen
        self.iptaller = {}                    # id (as JSON text) of a request being handled -> Istek
        self.kapali = False
        # Our own ids: 1, 2, 3... They are ours alone. The bridge numbers its
        # requests on its own, so its id 1 and ours are different messages.
        self.sonraki_id = itertools.count(1)
        # Up to 8 requests are handled at once; more wait their turn here,
        # while the main thread goes on reading.
        self.havuz = concurrent.futures.ThreadPoolExecutor(max_workers=8)

    # --- writing ---------------------------------------------------------

    def gonder(self, mesaj):
        """Writes one message as one frame. Raises ValueError when it cannot
        be sent (no JSON, or a body over 4 MiB). Returns False once standard
        output is gone."""
        govde = kodla(mesaj)
        if len(govde) > MAKS_GOVDE:
            raise ValueError("the body would be %d bytes, over %d" % (len(govde), MAKS_GOVDE))
        # Content-Length counts the body's bytes, not its characters: "ç" is
        # two bytes in UTF-8.
        cerceve = b"Content-Length: %d\r\n\r\n" % len(govde) + govde
        with self.yazma_kilidi:  # two threads' frames must never interleave
            try:
                self.cikti.write(cerceve)
                # Flush every frame: a frame left in a buffer is an answer
                # the bridge waits for in vain.
                self.cikti.flush()
            except OSError:
                # The bridge has gone (a broken pipe). Point the descriptor at
                # the null device so that no later flush fails again, at exit.
                nul = os.open(os.devnull, os.O_WRONLY)
                os.dup2(nul, self.cikti.fileno())
                os.close(nul)
                return False
        return True

    def bildir(self, metot, params=None):
        """Sends a notification: a message without "id", never answered."""
        mesaj = {"jsonrpc": "2.0", "method": metot}
        if params is not None:
            mesaj["params"] = params
        self.gonder(mesaj)

    def cagir(self, metot, params=None, sure=5.0):
        """Calls the bridge and waits at most `sure` seconds for its answer.
        Returns the result; raises RpcHatasi for the bridge's error object
        (-32601 if it does not know the method; -32001 if it is busy, when
        the call may be made again later), TimeoutError, or ConnectionError
        when the input ended first. Only from a worker thread: the main
        thread must be free to read the response."""
        id_ = next(self.sonraki_id)
        bekleyen = Bekleyen()
        with self.kilit:
            if self.kapali:
                raise ConnectionError("the connection has ended")
            self.bekleyenler[id_] = bekleyen
        mesaj = {"jsonrpc": "2.0", "id": id_, "method": metot}
        if params is not None:
            mesaj["params"] = params
        try:
            self.gonder(mesaj)
        except ValueError:
            with self.kilit:
                self.bekleyenler.pop(id_, None)
            raise
        if not bekleyen.geldi.wait(sure):
            with self.kilit:
                self.bekleyenler.pop(id_, None)  # a late answer is dropped
            # Tell the bridge we gave up. A bridge that does not know
            # "$/cancelRequest" drops it, as it drops any unknown notification.
            self.bildir("$/cancelRequest", {"id": id_})
            raise TimeoutError("no answer to %s within %g s" % (metot, sure))
        yanit = bekleyen.yanit
        if yanit is None:
            raise ConnectionError("the connection ended before the answer to " + metot)
        hata = yanit.get("error")
        if hata is not None:
            raise RpcHatasi(hata.get("code", IC_HATA), hata.get("message", ""))
        return yanit.get("result")

    # --- reading ---------------------------------------------------------

    def calis(self):
        """Reads and dispatches frames until the input ends. Returns the
        exit status: 0 at the end of the input, 1 for a broken stream."""
        durum = 0
        try:
            while True:
                govde = cerceve_oku(self.girdi)
                if govde is None:
                    break
                mesaj = json.loads(govde.decode("utf-8", errors="replace"))
                if not isinstance(mesaj, dict):
                    # An array would be a batch: no bridge of this system sends one.
                    raise CerceveHatasi("a body that is not a JSON object")
                self.dagit(mesaj)
        except (CerceveHatasi, ValueError, RecursionError) as e:
            # The library does the same: a malformed frame ends the connection.
            # (RecursionError: JSON nested deeper than Python's json reads.)
            log("not a frame on standard input (%s): stopping" % e)
            durum = 1
        self.kapat()
        return durum

    def dagit(self, mesaj):
        metot = mesaj.get("method")
        if isinstance(metot, str):
            if "id" in mesaj:
                # A request, even with "id": null. Registered here, before a
                # worker takes it, so that a "$/cancelRequest" read next finds it.
                istek = Istek(self, mesaj["id"], metot)
                with self.kilit:
                    self.iptaller[id_anahtari(istek.id)] = istek
                self.havuz.submit(self.istek_isle, istek, mesaj.get("params"))
            else:
                # A notification: no "id" member at all. Never answered.
                self.bildirim_isle(metot, mesaj.get("params"))
        elif "id" in mesaj:
            self.yanit_isle(mesaj)  # a response to one of our calls
        else:
            log("dropped a message that is neither a request, a notification nor a response")

    def istek_isle(self, istek, params):
        """Runs on a worker thread: finds the method and answers, exactly once."""
        try:
            f = self.yontemler.get(istek.metot)
            if f is None:
                raise RpcHatasi(METOT_YOK, "metot bulunamadi: " + istek.metot)
            sonuc = f(params, istek)
            istek.yanitla(sonuc)  # does nothing if the method answered by itself
        except RpcHatasi as h:
            istek.hata(h.kod, h.mesaj)
        except Exception as e:  # a fault of ours: the bridge still gets its answer
            log("%s failed: %r" % (istek.metot, e))
            istek.hata(IC_HATA, "ic hata: %s" % e)
        finally:
            with self.kilit:
                self.iptaller.pop(id_anahtari(istek.id), None)

    def bildirim_isle(self, metot, params):
        if metot == "$/cancelRequest":
            # {"id": X}: the bridge gave up on its request X. The handler
            # decides what to do; it still answers (yavas answers -32800).
            if isinstance(params, dict) and "id" in params:
                with self.kilit:
                    istek = self.iptaller.get(id_anahtari(params["id"]))
                if istek is not None:
                    istek.iptal.set()
            return
        # Notifications this plugin does not know are ignored, silently.

    def yanit_isle(self, mesaj):
        id_ = mesaj["id"]
        bekleyen = None
        if isinstance(id_, int):  # our ids are integers: anything else is none of ours
            with self.kilit:
                bekleyen = self.bekleyenler.pop(id_, None)
        if bekleyen is None:
            return  # not waited for (any more): dropped
        bekleyen.yanit = mesaj
        bekleyen.geldi.set()

    def kapat(self):
        """The input has ended: nobody will read our answers. Handlers are
        told to stop (their requests count as cancelled), our calls fail,
        and we wait for the workers before the process exits."""
        with self.kilit:
            self.kapali = True
            istekler = list(self.iptaller.values())
            bekleyenler = list(self.bekleyenler.values())
            self.bekleyenler.clear()
        for istek in istekler:
            istek.iptal.set()
        for bekleyen in bekleyenler:
            bekleyen.geldi.set()  # with no response: ConnectionError in cagir
        self.havuz.shutdown(wait=True, cancel_futures=True)


def id_anahtari(id_):
    """An id as one text, whatever its type: 7 -> "7", "7" -> "\\"7\\""."""
    return json.dumps(id_, sort_keys=True)


# --- the methods ---------------------------------------------------------
# Each takes the params (None when absent) and the Istek, and returns the
# result or raises RpcHatasi.

iptal_goruldu = threading.Event()


def merhaba(params, istek):
    # The bridge sends {"bridge": "<its version>", "protokol": 2}.
    if not isinstance(params, dict) or type(params.get("protokol")) is not int:
        raise RpcHatasi(GECERSIZ_PARAMS, 'gecersiz params: "protokol" tamsayi olmali')
    if params["protokol"] != PROTOKOL:
        # The bridge compares the versions: we answer with ours, and a bridge
        # that cannot speak it gives up and closes our input.
        log("the bridge speaks protocol %d, we speak %d" % (params["protokol"], PROTOKOL))
    istek.yanitla({"protokol": PROTOKOL, "eklenti": EKLENTI_ADI})
    # After the answer, our first notification.
    istek.baglanti.bildir("olay", {"mesaj": "hazirim"})


def sayi_mi(x):
    return isinstance(x, (int, float)) and not isinstance(x, bool)


def topla(params, istek):
    if not isinstance(params, dict) or not sayi_mi(params.get("a")) or not sayi_mi(params.get("b")):
        raise RpcHatasi(GECERSIZ_PARAMS, 'gecersiz params: a ve b sayi olmali')
    toplam = params["a"] + params["b"]
    if isinstance(toplam, float) and not math.isfinite(toplam):
        raise RpcHatasi(IC_HATA, "toplam sonlu bir sayi degil: JSON tasiyamaz")
    return toplam


def yankila(params, istek):
    return params


def hata_ver(params, istek):
    raise RpcHatasi(-32000, "istenen hata")


def geri_cagir(params, istek):
    # A call back to the bridge from inside a request: the worker waits,
    # the main thread reads the answer.
    try:
        ayar = istek.baglanti.cagir("kopru/ayar", sure=5.0)
    except (RpcHatasi, TimeoutError, ConnectionError) as e:
        raise RpcHatasi(IC_HATA, "kopru/ayar: %s" % e)
    return {"kopru": ayar}


def yavas(params, istek):
    if not istek.iptal.wait(5.0):
        return "bitti"
    iptal_goruldu.set()
    raise RpcHatasi(IPTAL_EDILDI, "iptal edildi")


def iptal_gordu(params, istek):
    return iptal_goruldu.is_set()


YONTEMLER = {
    "tesmir/merhaba": merhaba,
    "topla": topla,
    "yankila": yankila,
    "hata_ver": hata_ver,
    "geri_cagir": geri_cagir,
    "yavas": yavas,
    "iptal_gordu": iptal_gordu,
}


def main():
    if len(sys.argv) > 1:  # a bridge runs it with no arguments
        print("usage: python3 eklenti.py   the reference plugin: run it from a bridge, which speaks to it"
              " over stdin/stdout; its methods are listed at the top of this file")
        return 0 if sys.argv[1] in ("--help", "-h") else 2
    ikili_kip()
    baglanti = Baglanti(sys.stdin.buffer, sys.stdout.buffer, YONTEMLER)
    return baglanti.calis()


if __name__ == "__main__":
    sys.exit(main())
