# Passes when each handler or result type the typed methods cannot take
# fails to compile with the one message that names what to fix. In the
# table "@" stands for ";", which would split a CMake list.
#   cmake -DCXX=... -DINCLUDES="a;b" -DWORK=dir -P sekil_hatalari.cmake
set(basi "#include <protokol/yontemler.hpp>\nusing namespace protokol;\nstruct Kodsuz { int x; };\nvoid f(Yontemler& y) {\n")
set(durumlar
  "a generic lambda|y.Istek(\"m\", [](const auto&) { return 1@ })|a handler must be a function or a callable with one call operator"
  "an overloaded callable|struct O { int operator()(int) const { return 1@ } int operator()(double) const { return 2@ } }@ y.Istek(\"m\", O{})|a handler must be a function or a callable with one call operator"
  "a Cevap by reference|y.Istek(\"m\", [](const nlohmann::json&, IstekBaglami&, Cevap&) {})|third parameter must be Cevap, taken by value"
  "a Cevap by const reference|y.Istek(\"m\", [](const nlohmann::json&, IstekBaglami&, const Cevap&) {})|third parameter must be Cevap, taken by value"
  "a wrong second parameter|y.Istek(\"m\", [](const nlohmann::json&, int) { return 1@ })|second parameter must be IstekBaglami&"
  "four parameters|y.Istek(\"m\", [](const nlohmann::json&, IstekBaglami&, Cevap, int) {})|too many parameters"
  "params without from_json|y.Istek(\"m\", [](const Kodsuz&) { return 1@ })|params type has no from_json"
  "a result without to_json|y.Istek(\"m\", [](const nlohmann::json&) { return Kodsuz{1}@ })|result type has no to_json"
  "a notification with a Cevap|y.Bildirim(\"m\", [](const nlohmann::json&, IstekBaglami&, Cevap) {})|too many parameters"
  "Cagir<T> without from_json|Istemci* i = nullptr@ (void)Cagir<Kodsuz>(Baglam::Arka(), *i, \"m\")|T has no from_json"
  "Cagir with params without to_json|Istemci* i = nullptr@ (void)Cagir<nlohmann::json>(Baglam::Arka(), *i, \"m\", Kodsuz{1})|params type has no to_json")
set(bayraklar -std=c++20 -fsyntax-only)
foreach(d IN LISTS INCLUDES)
  list(APPEND bayraklar -I${d})
endforeach()
file(MAKE_DIRECTORY ${WORK})
set(kalan)
foreach(durum IN LISTS durumlar)
  string(REPLACE "|" ";" parca "${durum}")
  list(GET parca 0 ad)
  list(GET parca 1 govde)
  list(GET parca 2 beklenen)
  string(REPLACE "@" ";" govde "${govde}")
  string(MAKE_C_IDENTIFIER "${ad}" dosya)
  file(WRITE ${WORK}/${dosya}.cpp "${basi}    ${govde};\n}\n")
  execute_process(COMMAND ${CXX} ${bayraklar} ${WORK}/${dosya}.cpp RESULT_VARIABLE sonuc OUTPUT_VARIABLE cikti
                  ERROR_VARIABLE cikti)
  if(sonuc EQUAL 0)
    list(APPEND kalan "${ad}: compiled")
  elseif(NOT cikti MATCHES "${beklenen}")
    list(APPEND kalan "${ad}: failed without \"${beklenen}\":\n${cikti}")
  else()
    # The message is the one error: nothing after it buries it.
    string(REGEX MATCHALL "error:" hatalar "${cikti}")
    list(LENGTH hatalar adet)
    if(NOT adet EQUAL 1)
      list(APPEND kalan "${ad}: ${adet} errors, not the one:\n${cikti}")
    endif()
  endif()
endforeach()
if(kalan)
  list(JOIN kalan "\n" metin)
  message(FATAL_ERROR "${metin}")
endif()
list(LENGTH durumlar n)
message(STATUS "${n} shapes refused, each with its message")
