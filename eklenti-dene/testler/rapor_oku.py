"""Reads back what eklenti-dene wrote with --junit FILE and --json, and
compares it with what the test expects.

    rapor_oku.py [--sirasiz] JUNIT JSON_LINES CASE...

Each CASE is NAME=STATUS or NAME=STATUS=MESSAGE, in the order the test
cases must come (in any order with --sirasiz, each once): STATUS is pass, fail, warn, skip or error; MESSAGE, for a
failure, the failure's message (the hint, when the fault has one). The
JUnit file must hold exactly these test cases, with counts that add up; each
JSON line must be an object, each record among them (one with "status")
with its "reason" and "hint", its status the same as its test case's and
its hint the failure's message; the last line alone holds "isolation"
(there is none when PROGRAM did not start).
Exits 0 when all holds, else 1 with what did not.
"""

import json
import sys
import xml.etree.ElementTree as ET


def durum(testcase):
    """The status of a JUnit test case, and its message."""
    for etiket, ad in (("failure", "fail"), ("error", "error"), ("skipped", "skip")):
        e = testcase.find(etiket)
        if e is not None:
            return ad, e.get("message", "")
    cikti = testcase.find("system-out")
    if cikti is not None and (cikti.text or "").startswith("WARN: "):
        return "warn", cikti.text
    return "pass", ""


def kayit_adi(j):
    """The name of the test case a JSON record stands for."""
    if "check" in j:
        return j["check"]
    if "step" in j:
        return j["step"] if j.get("line") is None else "line %d: %s" % (j["line"], j["step"])
    if "callers" in j:
        return "load of " + j["method"]
    if "method" in j:
        return j["method"] if j.get("plugin") is not None and j["method"] is not None else "handshake"
    return None


def main():
    args = sys.argv[1:]
    sirasiz = args[:1] == ["--sirasiz"]
    if sirasiz:
        args = args[1:]
    junit, json_yolu, vakalar = args[0], args[1], args[2:]
    hatalar = []
    beklenen = []
    for v in vakalar:
        parca = v.split("=", 2)
        beklenen.append((parca[0], parca[1], parca[2] if len(parca) > 2 else None))

    kok = ET.parse(junit).getroot()
    if kok.tag != "testsuites":
        hatalar.append("the root is <%s>, not <testsuites>" % kok.tag)
    takimlar = kok.findall("testsuite")
    if len(takimlar) != 1:
        hatalar.append("%d test suites, not 1" % len(takimlar))
    takim = takimlar[0]
    vakalar = takim.findall("testcase")
    gorulen = [(t.get("name"),) + durum(t) for t in vakalar]
    if sirasiz:
        gorulen.sort()
        beklenen.sort()
    adlar = [g[0] for g in gorulen]
    if adlar != [b[0] for b in beklenen]:
        hatalar.append("test cases %s, expected %s" % (adlar, [b[0] for b in beklenen]))
    junit_durumu = {}
    for (ad, d, mesaj), (bad, bd, bmesaj) in zip(gorulen, beklenen):
        junit_durumu[ad] = (d, mesaj)
        if d != bd:
            hatalar.append("%s: %s, expected %s" % (ad, d, bd))
        if bmesaj is not None and mesaj != bmesaj:
            hatalar.append("%s: message %r, expected %r" % (ad, mesaj, bmesaj))
        if d == "fail" and not mesaj:
            hatalar.append("%s: a failure without a message" % ad)
    for etiket, ad in (("tests", None), ("failures", "fail"), ("errors", "error"), ("skipped", "skip")):
        sayi = len(gorulen) if ad is None else sum(1 for g in gorulen if g[1] == ad)
        for e in (kok, takim):
            if e.get(etiket) != str(sayi):
                hatalar.append("<%s %s=%r>, counted %d" % (e.tag, etiket, e.get(etiket), sayi))

    with open(json_yolu, encoding="utf-8") as f:
        satirlar = [s for s in f.read().split("\n") if s]
    nesneler = []
    for s in satirlar:
        try:
            j = json.loads(s)
        except ValueError as e:
            hatalar.append("a line that is no JSON (%s): %r" % (e, s))
            continue
        if not isinstance(j, dict):
            hatalar.append("a line that is no object: %r" % s)
            continue
        nesneler.append(j)
    for k, j in enumerate(nesneler):
        if ("isolation" in j) != (k == len(nesneler) - 1):
            hatalar.append("\"isolation\" belongs in the last line alone: %r" % j)
        if "status" not in j:
            continue
        for uye in ("reason", "hint"):
            if uye not in j:
                hatalar.append("a record without %r: %r" % (uye, j))
        ad = kayit_adi(j)
        if ad not in junit_durumu:
            hatalar.append("a record of no test case (%r): %r" % (ad, j))
            continue
        d, mesaj = junit_durumu[ad]
        if j["status"] != d:
            hatalar.append("%s: %s in JSON, %s in JUnit" % (ad, j["status"], d))
        if d == "fail" and j.get("hint") is not None and j["hint"] != mesaj:
            hatalar.append("%s: hint %r in JSON, message %r in JUnit" % (ad, j["hint"], mesaj))
    # PROGRAM not started: the JUnit file says so, standard output nothing.
    if not nesneler and any(g[1] != "error" for g in gorulen):
        hatalar.append("no JSON line")

    for h in hatalar:
        print(h)
    if hatalar:
        return 1
    print("%d test cases and %d JSON lines as expected" % (len(gorulen), len(nesneler)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
