/*
 * Compares two messages field by field and renders one as unquoted, unescaped text, which the
 * stream operator prints.
 */
#include "protokol/mesaj.hpp"

#include <ostream>

namespace protokol {

bool operator==(const Mesaj& a, const Mesaj& b) {
    if (a.JSONRPC != b.JSONRPC || a.Id != b.Id || a.Method != b.Method || a.Params != b.Params ||
        a.Result != b.Result)
        return false;
    // Both lacking an error makes them equal, just one lacking it unequal; past this line both can
    // be dereferenced.
    if (!a.Error || !b.Error) return !a.Error && !b.Error;
    return a.Error->Kod == b.Error->Kod && a.Error->Mesaj == b.Error->Mesaj;
}

std::string AlanlarlaYaz(const Mesaj& m) {
    std::string s = "{JSONRPC:" + m.JSONRPC + " Id:" + m.Id + " Method:" + m.Method + " Params:" + m.Params +
                    " Result:" + m.Result + " Error:";
    // Kod 5 with Mesaj x gives {Kod:5 Mesaj:x}.
    if (m.Error)
        s += "{Kod:" + std::to_string(m.Error->Kod) + " Mesaj:" + m.Error->Mesaj + "}";
    else
        s += "<nil>";
    return s + "}";
}

std::ostream& operator<<(std::ostream& o, const Mesaj& m) { return o << AlanlarlaYaz(m); }

}  // namespace protokol
