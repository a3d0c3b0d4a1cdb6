// Every export of the library, once: its name and linkage, the outputs it
// writes (and those it may write on failure), and a way to call it, on a
// state object of the caller's own or through the shared library's symbol.
// The symbol check, the command tests, the fuzzers, the soak and the corpus
// generator (through corvane_export_catalogue's listing) all read this table.
//
// A row names the method and where each of its arguments comes from, in
// order: the call is built from that list, so a row that passes a byte
// output where the export takes an int does not compile, and the output mask
// is the list's outputs.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

#include "Corvane.h"
#include "CorvaneApp.h"

namespace corvane::catalogue {

inline constexpr int kUnset = -7;  // no reply decodes to these
inline constexpr unsigned char kUnsetByte = 0xEE;
inline constexpr int kListSize = 31;  // the scan's ID list holds 31

// Output slots, as bits of a mask: three ints, four bytes, the ID list.
inline constexpr unsigned kN0 = 1u << 0, kN1 = 1u << 1, kN2 = 1u << 2;
inline constexpr unsigned kC0 = 1u << 4, kC1 = 1u << 5, kC2 = 1u << 6, kC3 = 1u << 7;
inline constexpr unsigned kList = 1u << 8;
inline constexpr unsigned kAllSlots = kN0 | kN1 | kN2 | kC0 | kC1 | kC2 | kC3 | kList;

// Where a call's outputs go, one pointer per slot.
struct OutputPointers {
  int* n[3];
  unsigned char* c[4];
  int* list;

  // The same with the pointers of `slots` NULL.
  OutputPointers Without(unsigned slots) const {
    OutputPointers p = *this;
    for (int k = 0; k < 3; ++k)
      if (slots & (kN0 << k)) p.n[k] = nullptr;
    for (int k = 0; k < 4; ++k)
      if (slots & (kC0 << k)) p.c[k] = nullptr;
    if (slots & kList) p.list = nullptr;
    return p;
  }
};

// Every output any export writes, preset so that an untouched one shows.
struct Outputs {
  int n[3] = {kUnset, kUnset, kUnset};
  unsigned char c[4] = {kUnsetByte, kUnsetByte, kUnsetByte, kUnsetByte};
  std::array<int, kListSize> list = [] {
    std::array<int, kListSize> a;
    a.fill(kUnset);
    return a;
  }();
  bool operator==(const Outputs&) const = default;

  OutputPointers Pointers() { return {{&n[0], &n[1], &n[2]}, {&c[0], &c[1], &c[2], &c[3]}, list.data()}; }
  // The slots that no longer hold their preset; kList for any entry.
  unsigned Changed() const {
    unsigned changed = 0;
    for (int k = 0; k < 3; ++k)
      if (n[k] != kUnset) changed |= kN0 << k;
    for (int k = 0; k < 4; ++k)
      if (c[k] != kUnsetByte) changed |= kC0 << k;
    for (int v : list)
      if (v != kUnset) changed |= kList;
    return changed;
  }
};

// The arguments a row draws from.
struct Args {
  int id = 10;
  int channel = 0;  // the channel, or the status byte of the *_ChanelSts exports
  int v[4] = {};    // values in argument order; the port number of Set_PortNum_Config
  const char* file = nullptr;
};

// Where an argument comes from.
enum Arg : uint8_t { Id, Channel, Status = Channel, V0, V1, V2, V3, File, N0, N1, N2, C0, C1, C2, C3, List };

enum class Linkage { C, Cxx };

enum class Kind {
  Port,    // opens, closes or names the port
  Select,  // makes a module the current one and returns its ID; sends nothing
  Line,    // pings whichever modules answer: the presence check and the scans
  Module,  // addresses module nID, refused outside 1..31 before anything is sent
  File,    // the parameter file
};

using AppCall = int (*)(CCorvaneApp&, const Args&, const OutputPointers&);
using SymbolCall = int (*)(void* function, const Args&, const OutputPointers&);

struct Export {
  std::string_view name;
  Linkage linkage;
  Kind kind;
  unsigned writes;            // output slots, written on success
  unsigned writtenOnFailure;  // those of them it may write when it returns 0
  AppCall onApp;
  SymbolCall viaSymbol;       // on the address of the export's symbol
  std::string (*parameterCodes)();  // the parameter types as the C++ ABI mangles them
  std::array<Arg, 8> from;          // where each argument comes from, in order
  std::size_t argCount;

  int Call(CCorvaneApp& app, const Args& x, Outputs& o) const { return onApp(app, x, o.Pointers()); }

  // Works over the open line as it finds it (the port is neither opened,
  // closed nor named) and returns 0 or 1: what the fuzzer and the soak run.
  constexpr bool OnTheLine() const {
    return kind == Kind::Line || kind == Kind::Module || kind == Kind::File;
  }

  // The dynamic symbol: the name itself, or its mangled form for C++ linkage.
  std::string Symbol() const {
    if (linkage == Linkage::C) return std::string(name);
    return "_Z" + std::to_string(name.size()) + std::string(name) + parameterCodes();
  }

  // FNV-1a of the name folded to 16 bits: a key that stays with the export
  // however the table is ordered (the reply fuzzer's seeds choose by it).
  constexpr uint16_t Key() const {
    uint32_t h = 2166136261u;
    for (char ch : name) h = (h ^ static_cast<uint8_t>(ch)) * 16777619u;
    return static_cast<uint16_t>(h);
  }
};

namespace detail {

template <class T>
const char* Code() {
  if constexpr (std::is_same_v<T, int>) return "i";
  else if constexpr (std::is_same_v<T, int*>) return "Pi";
  else if constexpr (std::is_same_v<T, unsigned char*>) return "Ph";
  else if constexpr (std::is_same_v<T, const char*>) return "PKc";
  else static_assert(sizeof(T) == 0, "a parameter type the catalogue cannot mangle");
}

template <class>
struct Method;
template <class... P>
struct Method<int (CCorvaneApp::*)(P...)> {
  using Free = int(P...);
  static std::string Codes() {
    if constexpr (sizeof...(P) == 0) return "v";
    else return (std::string(Code<P>()) + ...);
  }
};

template <Arg a>
auto Pass(const Args& x, const OutputPointers& o) {
  if constexpr (a == Id) return x.id;
  else if constexpr (a == Channel) return x.channel;
  else if constexpr (a >= V0 && a <= V3) return x.v[a - V0];
  else if constexpr (a == File) return x.file;
  else if constexpr (a >= N0 && a <= N2) return o.n[a - N0];
  else if constexpr (a >= C0 && a <= C3) return o.c[a - C0];
  else return o.list;
}

constexpr unsigned SlotOf(Arg a) {
  if (a >= N0 && a <= N2) return kN0 << (a - N0);
  if (a >= C0 && a <= C3) return kC0 << (a - C0);
  return a == List ? kList : 0;
}

template <auto method, Arg... args>
int OnApp(CCorvaneApp& app, const Args& x, const OutputPointers& o) {
  return (app.*method)(Pass<args>(x, o)...);
}

template <auto method, Arg... args>
int ViaSymbol(void* function, const Args& x, const OutputPointers& o) {
  using Free = typename Method<decltype(method)>::Free;
  return reinterpret_cast<Free*>(function)(Pass<args>(x, o)...);
}

template <auto method, class Declared, Arg... args>
constexpr Export Row(std::string_view name, Linkage linkage, Kind kind, unsigned onFailure) {
  using M = Method<decltype(method)>;
  static_assert(std::is_same_v<Declared, typename M::Free>,
                "the export in Corvane.h and the method take different arguments");
  return {name,
          linkage,
          kind,
          (SlotOf(args) | ... | 0u),
          onFailure,
          &OnApp<method, args...>,
          &ViaSymbol<method, args...>,
          &M::Codes,
          {args...},
          sizeof...(args)};
}

}  // namespace detail

#define CORVANE_EXPORT(linkage, kind, onFailure, name, ...)                                      \
  ::corvane::catalogue::detail::Row<&CCorvaneApp::name, decltype(::name) __VA_OPT__(, )         \
                                    __VA_ARGS__>(#name, Linkage::linkage, Kind::kind, onFailure)

// In the order of Corvane.h.
inline constexpr Export kExports[] = {
    CORVANE_EXPORT(C, Port, 0, KQ_MVD_ComPort_Connect),
    CORVANE_EXPORT(C, Port, 0, KQ_MVD_Light_Disconnect),
    CORVANE_EXPORT(C, Port, 0, KQ_MVD_Light_Set_PortNum_Config, V0),
    CORVANE_EXPORT(C, Port, 0, KQ_MVD_Light_Get_PortNum_Config, N0),

    CORVANE_EXPORT(C, Line, 0, KQ_MVD_Slave_ConnectSts),
    CORVANE_EXPORT(C, Line, 0, KQ_MVD_Light_Get_SlaveIP, N0),
    // The count is written whatever the outcome.
    CORVANE_EXPORT(C, Line, kN0, KQ_MVD_Light_Get_AllSlaveIP, List, N0),
    CORVANE_EXPORT(C, Select, 0, KQ_MVD_Light_Slave_Connect, Id),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Slave_Init, Id),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Set_SlaveIP, Id, V0),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Set_CommMod, Id, V0),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Set_Baudrate, Id, V0),

    CORVANE_EXPORT(C, File, 0, KQ_MVD_LoadLightParam, Id, File),
    CORVANE_EXPORT(C, File, 0, KQ_MVD_SaveLightParam, Id, File),

    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Set_Intensity, Id, Channel, V0),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Get_Intensity, Id, Channel, N0),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Set_AllIntensity, Id, V0, V1, V2, V3),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_SetChStsOnOff, Id, Channel, V0),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Set_AllChStsOnOff, Id, V0),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Get_AllChStsOnOff, Id, N0),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_SelChn, Id, Channel),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Set_Intensity_ChanelSts, Id, Status, V0, V1, V2, V3),

    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Set_TriggerDelay, Id, Channel, V0),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Get_TriggerDelay, Id, Channel, N0),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Set_StrobeDuration, Id, Channel, V0),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Get_StrobeDuration, Id, Channel, N0),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_SetCHMode, Id, Channel, V0),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_GetCHMode, Id, Channel, N0),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Set_CurrentOut, Id, Channel, V0),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Get_CurrentOut, Id, Channel, N0),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Set_AllCurrentOut, Id, V0, V1, V2, V3),
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Set_CurrentOut_ChanelSts, Id, Status, V0, V1, V2, V3),

    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_SaveParamToFlash, Id),
    // Board number, board version and revision, year, month, day, batch.
    CORVANE_EXPORT(C, Module, 0, KQ_MVD_Light_Get_ManuInfo, Id, N0, C0, C1, N1, C2, C3, N2),
    // The PLD version is written as soon as the first of its two exchanges passed.
    CORVANE_EXPORT(C, Module, kC2, KQ_MVD_Light_Get_CurrentVer, Id, C0, C1, C2),

    CORVANE_EXPORT(Cxx, Module, 0, KQ_MVD_Light_Get_Baudrate, Id, N0),
    CORVANE_EXPORT(Cxx, Module, 0, KQ_MVD_Light_Get_CommMod, Id, N0),
};

#undef CORVANE_EXPORT

// The row of the export of that name; a name not in the table is a fault of
// the caller and ends the process.
inline const Export& Named(std::string_view name) {
  for (const Export& e : kExports)
    if (e.name == name) return e;
  std::fprintf(stderr, "no export named %.*s\n", static_cast<int>(name.size()), name.data());
  std::abort();
}

}  // namespace corvane::catalogue
