// The message record that every frame carries.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "protokol/hata.hpp"

namespace protokol {

// One JSON-RPC 2.0 message: a request, a notification or a response.
//
// A raw JSON text (`Id`, `Params`, `Result`) holds one JSON value exactly as
// it stood in a received body, or as the JSON writer produced it; empty means
// absent, and a member received as null holds the four characters `null`.
// The fields are in wire order; empty members are left out when framed.
struct Mesaj {
    std::string JSONRPC;                // "jsonrpc"; framed as "2.0" whatever it holds
    std::string Id;                     // "id", raw JSON text
    std::string Method;                 // "method"
    std::string Params;                 // "params", raw JSON text
    std::string Result;                 // "result", raw JSON text
    std::shared_ptr<const Hata> Error;  // "error"; shared by copies, never changed

    friend bool operator==(const Mesaj& a, const Mesaj& b);
};

// Each field after its name, in one line, for logs and test failures:
// {JSONRPC:2.0 Id:7 Method:ping Params: Result: Error:<nil>}
std::string AlanlarlaYaz(const Mesaj& m);
std::ostream& operator<<(std::ostream& o, const Mesaj& m);

}  // namespace protokol
