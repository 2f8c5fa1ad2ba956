/*
 * Concatenates the JSON text from the loop index alone, so every call returns identical bytes.
 */
#include "belge.hpp"

namespace bench {

std::string BuyukBelge() {
    std::string s = "[";
    for (int k = 0; k < 10000; ++k) {
        if (k > 0) s += ',';
        const std::string n = std::to_string(k);
        // For k = 150, stok is 1050 % 1000 = 50, the third tag is yesil and aktif is true.
        s += R"({"id":)" + n + R"(,"ad":"oge-)" + n + R"(","fiyat":)" + n + ".25" + R"(,"stok":)" +
             std::to_string(k * 7 % 1000) + R"(,"etiketler":["kirmizi","mavi",")" +
             (k % 7 == 0 ? "a<b>&c" : "yesil") + R"("],"boyut":[[1,2],[3,4.5e2]],"aktif":)" +
             (k % 2 == 0 ? "true" : "false") + R"(,"not":"kisa bir aciklama metni )" + n + R"("})";
    }
    s += "]";
    return s;
}

}  // namespace bench
