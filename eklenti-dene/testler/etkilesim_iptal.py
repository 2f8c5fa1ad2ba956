"""Drives eklenti-dene's interactive mode through a terminal (a pty), as a
person types, and checks that a call under way is cancelled by Ctrl-C and
by a "$/cancelRequest" typed while it waits, that the session goes on, and
that a second Ctrl-C stops waiting for a call the plugin leaves unanswered.

    etkilesim_iptal.py EKLENTI_DENE... -- KUSURLU...

The fixture plugin's "yavas" answers -32800 once cancelled, "bitti" after
1 s otherwise; with --kusur iptal-yanitsiz a cancelled one is never
answered. Exits 0 when every step saw what it expected, else 1 with the
screen so far.
"""

import os
import pty
import re
import select
import sys
import time


class Oturum:
    def __init__(self, komut):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvp(komut[0], komut)
        self.ekran = b""

    def yaz(self, metin):
        os.write(self.fd, metin.encode())

    def bekle(self, desen, sure=10.0):
        """Waits until `desen` (a regular expression) appears on the screen
        after what earlier waits consumed; returns the match."""
        son = time.monotonic() + sure
        while True:
            m = re.search(desen.encode(), self.ekran)
            if m:
                self.ekran = self.ekran[m.end():]
                return m
            kalan = son - time.monotonic()
            if kalan <= 0:
                raise AssertionError("did not see %r in:\n%s" % (desen, self.ekran.decode(errors="replace")))
            hazir, _, _ = select.select([self.fd], [], [], kalan)
            if hazir:
                try:
                    parca = os.read(self.fd, 4096)
                except OSError:
                    parca = b""
                if not parca:
                    raise AssertionError("the session ended before %r:\n%s" % (desen, self.ekran.decode(errors="replace")))
                self.ekran += parca

    def bitir(self):
        """Ctrl-D, and the exit status."""
        self.yaz("\x04")
        son = time.monotonic() + 20
        while time.monotonic() < son:
            pid, durum = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(durum)
            hazir, _, _ = select.select([self.fd], [], [], 0.1)
            if hazir:
                try:
                    self.ekran += os.read(self.fd, 4096)
                except OSError:
                    pass
        raise AssertionError("the session did not end after Ctrl-D")


def main():
    ayrac = sys.argv.index("--")
    dene, kusurlu = sys.argv[1:ayrac], sys.argv[ayrac + 1:]
    try:
        # Ctrl-C and a typed cancel, each for the call under way.
        o = Oturum(dene + ["etkilesim", "--"] + kusurlu)
        o.bekle(r"plugin: kusurlu \(protocol 2\)")
        o.bekle(r"Ctrl-C or !\$/cancelRequest cancels the call under way")
        o.yaz("yavas {}\n")
        o.bekle(r'-> \d+ \{"jsonrpc":"2.0","id":2,"method":"yavas"')
        o.yaz("\x03")
        o.bekle(r"cancelled yavas \(id 2\): its answer is still waited for \(Ctrl-C again stops waiting\)")
        o.bekle(r'-> \d+ \{"jsonrpc":"2.0","method":"\$/cancelRequest","params":\{"id":2\}\}')
        o.bekle(r'error -32800 "iptal edildi"')
        o.yaz("yavas {}\n")
        o.bekle(r'-> \d+ \{"jsonrpc":"2.0","id":3,"method":"yavas"')
        o.yaz("!$/cancelRequest\n")
        o.bekle(r"cancelled yavas \(id 3\): its answer is still waited for\r?\n")
        o.bekle(r'error -32800 "iptal edildi"')
        o.yaz("\x03")
        o.bekle(r"no call under way to cancel \(Ctrl-D ends the session\)")
        o.yaz("yankila [1]\n")
        o.bekle(r"\r?\n\[1\]\r?\n")
        durum = o.bitir()
        if durum != 1:  # the calls answered with an error
            raise AssertionError("exit status %d, expected 1" % durum)

        # A cancel the plugin never answers: a second Ctrl-C stops waiting.
        o = Oturum(dene + ["etkilesim", "--"] + kusurlu + ["--kusur", "iptal-yanitsiz"])
        o.bekle(r"plugin: kusurlu \(protocol 2\)")
        o.yaz("yavas {}\n")
        o.bekle(r'"method":"yavas"')
        o.yaz("\x03")
        o.bekle(r"cancelled yavas \(id 2\)")
        time.sleep(0.3)
        o.yaz("\x03")
        o.bekle(r"yavas \(id 2\): no longer waited for")
        o.yaz("yankila [2]\n")
        o.bekle(r"\r?\n\[2\]\r?\n")
        durum = o.bitir()
        if durum != 1:
            raise AssertionError("exit status %d, expected 1" % durum)
    except AssertionError as e:
        print(e)
        return 1
    print("every step as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
