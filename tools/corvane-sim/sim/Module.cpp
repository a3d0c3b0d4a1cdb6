#include "sim/Module.h"

#include <cstdarg>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "sim/FlashFile.h"

namespace corvane::sim {
namespace {

constexpr int kNoRegister = -1;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// 16-bit values arrive low byte first and leave high byte first.
int Le16(const uint8_t* d) { return d[0] | d[1] << 8; }
int Be16(const uint8_t* d) { return d[0] << 8 | d[1]; }

// A channel byte outside 0..3 names no channel: writes to it are acknowledged
// and change nothing (the library sends channel 4 in the mode commands), reads
// of it answer with zeros so that no caller waits for a reply that never comes.
ChannelState* ChannelOf(ModuleState& s, uint8_t ch) {
  return ch < kChannels ? &s.channels[ch] : nullptr;
}
ChannelState ChannelOrNone(const ModuleState& s, uint8_t ch) {
  return ch < kChannels ? s.channels[ch] : ChannelState{0, 0, 0, 0, 0, 0};
}

void SetSwitch(ModuleState& s, int ch, bool on) {
  s.channels[ch].switchState = on ? 1 : 0;
  if (on)
    s.status |= uint8_t(1u << ch);
  else
    s.status &= uint8_t(~(1u << ch));
}

// Registers 20 and 23 set the status byte as sent; the channels' switch
// states follow its low bits.
void StoreStatus(ModuleState& s, uint8_t status) {
  s.status = status;
  for (int ch = 0; ch < kChannels; ++ch) s.channels[ch].switchState = (status >> ch) & 1;
}

Frame WriteAck(const ModuleState& s) { return BuildFrame(s.id, RC_WRITE_ACK, {}); }

using Reply = std::optional<Frame>;
using Data = const uint8_t*;  // request bytes after the register (after the function when none)

// What a module does with one kind of request. `reply` describes the reply's
// content for the log (bytes from offset 3); writes are plain acknowledgements.
struct RequestKind {
  uint8_t function;
  int reg;
  int dataBytes;
  std::string (*describe)(Data d);
  Reply (*apply)(Module& m, Data d);
  std::string (*reply)(const uint8_t* r) = nullptr;
};

// The per-channel registers: written as channel, value (a 16-bit value low
// byte first), read as channel and answered "$ N ID register channel value"
// (a 16-bit value high byte first). Field is a member of ChannelState.
template <auto Field>
using ValueOf = std::remove_reference_t<decltype(std::declval<ChannelState&>().*Field)>;
template <auto Field>
constexpr bool kWord = sizeof(ValueOf<Field>) == 2;

const char* ChannelValueName(uint8_t reg) {
  switch (reg) {
    case REG_INTENSITY:
      return "intensity";
    case REG_CH_MODE:
      return "mode";
    case REG_TRIGGER_DELAY:
      return "trigger delay";
    case REG_STROBE_DURATION:
      return "strobe duration";
    default:
      return "current";
  }
}

template <auto Field>
int WrittenValue(Data d) {
  return kWord<Field> ? Le16(d + 1) : d[1];
}

template <uint8_t Reg, auto Field>
constexpr RequestKind ChannelWrite() {
  return {FC_WRITE, Reg, kWord<Field> ? 3 : 2,
          [](Data d) {
            return Format("set CH%d %s %d", d[0], ChannelValueName(Reg), WrittenValue<Field>(d));
          },
          [](Module& m, Data d) -> Reply {
            if (ChannelState* c = ChannelOf(m.State(), d[0]))
              c->*Field = ValueOf<Field>(WrittenValue<Field>(d));
            return WriteAck(m.State());
          }};
}

template <uint8_t Reg, auto Field>
constexpr RequestKind ChannelRead() {
  return {FC_READ,
          Reg,
          1,
          [](Data d) { return Format("read CH%d %s", d[0], ChannelValueName(Reg)); },
          [](Module& m, Data d) -> Reply {
            const int v = ChannelOrNone(m.State(), d[0]).*Field;
            if constexpr (kWord<Field>)
              return BuildFrame(m.State().id, Reg, {d[0], v >> 8, v & 0xFF});
            return BuildFrame(m.State().id, Reg, {d[0], v});
          },
          [](const uint8_t* r) {
            const int v = kWord<Field> ? Be16(r + 2) : r[2];
            return Format("CH%d %s %d", r[1], ChannelValueName(Reg), v);
          }};
}

const RequestKind kRequests[] = {
    {FC_PING, kNoRegister, 0, [](Data) { return std::string("ping"); },
     [](Module& m, Data) -> Reply { return BuildFrame(m.State().id, RC_PING_ACK, {}); },
     [](const uint8_t*) { return std::string("ping ack"); }},
    {FC_INIT, kNoRegister, 0, [](Data) { return std::string("initialise to factory defaults"); },
     [](Module& m, Data) -> Reply {
       m.RestoreFactoryDefaults();
       return BuildFrame(m.State().id, RC_INIT_ACK, {});
     },
     [](const uint8_t*) { return std::string("init ack"); }},
    {FC_SOFT_VERSION, kNoRegister, 0, [](Data) { return std::string("read software version"); },
     [](Module& m, Data) -> Reply {
       const ModuleIdentity& i = m.State().identity;
       return BuildFrame(m.State().id, i.softVersion, {i.softRevision});
     },
     [](const uint8_t* r) { return Format("software version %d.%02d", r[0], r[1]); }},
    {FC_SWITCH, kNoRegister, 2,
     [](Data d) {
       static const char* const kStates[] = {"off", "on", "strobe"};
       return d[1] <= 2 ? Format("switch CH%d %s", d[0], kStates[d[1]])
                        : Format("switch CH%d to state %d", d[0], d[1]);
     },
     [](Module& m, Data d) -> Reply {
       // States other than 0, 1 and 2 mean nothing to a module; it only echoes.
       ModuleState& s = m.State();
       if (d[0] < kChannels && d[1] <= 1) SetSwitch(s, d[0], d[1] == 1);
       if (d[0] < kChannels && d[1] == 2) {
         s.channels[d[0]].switchState = 2;
         ++s.strobePulses[d[0]];  // one pulse; the status stays as it was
       }
       return BuildFrame(s.id, RC_SWITCH_ECHO, {s.status});
     },
     [](const uint8_t* r) { return Format("switch echo, status 0x%02X", r[1]); }},

    ChannelWrite<REG_INTENSITY, &ChannelState::intensity>(),
    ChannelRead<REG_INTENSITY, &ChannelState::intensity>(),
    ChannelWrite<REG_CH_MODE, &ChannelState::mode>(),
    ChannelRead<REG_CH_MODE, &ChannelState::mode>(),
    ChannelWrite<REG_TRIGGER_DELAY, &ChannelState::triggerDelay>(),
    ChannelRead<REG_TRIGGER_DELAY, &ChannelState::triggerDelay>(),
    ChannelWrite<REG_STROBE_DURATION, &ChannelState::strobeDuration>(),
    ChannelRead<REG_STROBE_DURATION, &ChannelState::strobeDuration>(),
    ChannelWrite<REG_CURRENT_OUT, &ChannelState::current>(),
    ChannelRead<REG_CURRENT_OUT, &ChannelState::current>(),

    {FC_WRITE, REG_SLAVE_IP, 1, [](Data d) { return Format("change ID to %d", d[0]); },
     [](Module& m, Data d) -> Reply {
       // Acknowledged under the old ID; from then on the module answers to the new one.
       Frame ack = WriteAck(m.State());
       if (IsModuleId(d[0])) m.State().id = d[0];
       return ack;
     }},
    {FC_WRITE, REG_SAVE_FLASH, 0, [](Data) { return std::string("save settings to flash"); },
     [](Module& m, Data) -> Reply {
       // A module whose flash write failed does not claim success.
       if (!m.SaveToFlash()) return std::nullopt;
       return WriteAck(m.State());
     }},
    {FC_WRITE, REG_SEL_CHANNEL, 1, [](Data d) { return Format("select CH%d", d[0]); },
     [](Module& m, Data d) -> Reply {
       if (d[0] < kChannels) m.State().selectedChannel = d[0];
       return WriteAck(m.State());
     }},
    {FC_WRITE, REG_COMM_MODE, 1, [](Data d) { return Format("set communication mode %d", d[0]); },
     [](Module& m, Data d) -> Reply {
       m.State().commMode = d[0];
       return WriteAck(m.State());
     }},
    {FC_READ, REG_COMM_MODE, 0, [](Data) { return std::string("read communication mode"); },
     [](Module& m, Data) -> Reply {
       return BuildFrame(m.State().id, REG_COMM_MODE, {m.State().commMode});
     },
     [](const uint8_t* r) { return Format("communication mode %d", r[1]); }},
    {FC_WRITE, REG_BAUDRATE, 1,
     [](Data d) { return Format("set line speed code %d (%d bit/s)", d[0], LineSpeedOf(d[0])); },
     [](Module& m, Data d) -> Reply {
       // The ack leaves at the old speed (the line sends it at the host's
       // speed, which matched); the module listens at the new one after it.
       // A code without a speed is acknowledged and ignored.
       if (LineSpeedOf(d[0]) != 0) m.State().baudCode = d[0];
       return WriteAck(m.State());
     }},
    {FC_READ, REG_BAUDRATE, 0, [](Data) { return std::string("read line speed code"); },
     [](Module& m, Data) -> Reply {
       return BuildFrame(m.State().id, REG_BAUDRATE, {m.State().baudCode});
     },
     [](const uint8_t* r) { return Format("line speed code %d", r[1]); }},

    // Registers 18, 19, 20, 22 and 23 carry a fixed 0x00 before their data;
    // a module ignores its value.
    {FC_WRITE, REG_ALL_INTENSITY, 5,
     [](Data d) { return Format("set all intensities %d %d %d %d", d[1], d[2], d[3], d[4]); },
     [](Module& m, Data d) -> Reply {
       for (int ch = 0; ch < kChannels; ++ch) m.State().channels[ch].intensity = d[1 + ch];
       return WriteAck(m.State());
     }},
    {FC_READ, REG_ALL_CH_STATUS, 0, [](Data) { return std::string("read channel status"); },
     [](Module& m, Data) -> Reply {
       return BuildFrame(m.State().id, REG_ALL_CH_STATUS, {m.State().status});
     },
     [](const uint8_t* r) { return Format("channel status 0x%02X", r[1]); }},
    {FC_WRITE, REG_ALL_CH_SWITCH, 2,
     [](Data d) {
       return d[1] <= 1 ? Format("switch all channels %s", d[1] ? "on" : "off")
                        : Format("switch all channels to state %d", d[1]);
     },
     [](Module& m, Data d) -> Reply {
       if (d[1] <= 1)
         for (int ch = 0; ch < kChannels; ++ch) SetSwitch(m.State(), ch, d[1] == 1);
       return WriteAck(m.State());
     }},
    {FC_WRITE, REG_INTENSITY_STATUS, 6,
     [](Data d) {
       return Format("set all intensities %d %d %d %d, status 0x%02X", d[1], d[2], d[3], d[4],
                     d[5]);
     },
     [](Module& m, Data d) -> Reply {
       for (int ch = 0; ch < kChannels; ++ch) m.State().channels[ch].intensity = d[1 + ch];
       StoreStatus(m.State(), d[5]);
       return WriteAck(m.State());
     }},
    {FC_READ, REG_MANU_INFO, 0, [](Data) { return std::string("read manufacturing record"); },
     [](Module& m, Data) -> Reply {
       const ModuleIdentity& i = m.State().identity;
       return BuildFrame(
           m.State().id, REG_MANU_INFO,
           {i.boardNumber >> 8, i.boardNumber & 0xFF, i.boardVersion, i.boardRevision,
            i.yearSince2000, i.month, i.day, i.batchNumber >> 8, i.batchNumber & 0xFF});
     },
     [](const uint8_t* r) {
       return Format("board %d version %d.%02d, made %d-%02d-%02d, batch %d", Be16(r + 1), r[3],
                     r[4], 2000 + r[5], r[6], r[7], Be16(r + 8));
     }},
    {FC_WRITE, REG_ALL_CURRENT_OUT, 9,
     [](Data d) {
       return Format("set all currents %d %d %d %d", Le16(d + 1), Le16(d + 3), Le16(d + 5),
                     Le16(d + 7));
     },
     [](Module& m, Data d) -> Reply {
       for (int ch = 0; ch < kChannels; ++ch)
         m.State().channels[ch].current = uint16_t(Le16(d + 1 + 2 * ch));
       return WriteAck(m.State());
     }},
    {FC_WRITE, REG_CURRENT_STATUS, 10,
     [](Data d) {
       return Format("set all currents %d %d %d %d, status 0x%02X", Le16(d + 1), Le16(d + 3),
                     Le16(d + 5), Le16(d + 7), d[9]);
     },
     [](Module& m, Data d) -> Reply {
       for (int ch = 0; ch < kChannels; ++ch)
         m.State().channels[ch].current = uint16_t(Le16(d + 1 + 2 * ch));
       StoreStatus(m.State(), d[9]);
       return WriteAck(m.State());
     }},
    {FC_READ, REG_PLD_VERSION, 0, [](Data) { return std::string("read PLD version"); },
     [](Module& m, Data) -> Reply {
       return BuildFrame(m.State().id, REG_PLD_VERSION, {m.State().identity.pldVersion});
     },
     [](const uint8_t* r) { return Format("PLD version 0x%02X", r[1]); }},
};

// The kind of a request, matched by function, register and exact length.
const RequestKind* KindOf(const Request& r) {
  for (const RequestKind& k : kRequests) {
    if (k.function != r.function) continue;
    const int regBytes = k.reg == kNoRegister ? 0 : 1;
    if (regBytes && (r.body.empty() || r.body[0] != k.reg)) continue;
    if (static_cast<int>(r.body.size()) == regBytes + k.dataBytes) return &k;
  }
  return nullptr;
}

const uint8_t* DataOf(const RequestKind& k, const Request& r) {
  static const uint8_t kNone[1] = {0};
  const size_t at = k.reg == kNoRegister ? 0 : 1;
  return at < r.body.size() ? r.body.data() + at : kNone;
}

}  // namespace

int LineSpeedOf(int code) { return code >= 0 && code <= kLastSpeedCode ? kLineSpeeds[code] : 0; }

Module::Module(const ModuleConfig& config) : config_(config) {
  RestoreFactoryDefaults();
  state_.id = static_cast<uint8_t>(config.id);
  state_.baudCode = static_cast<uint8_t>(config.baudCode);
  state_.identity = config.identity;
  if (!config_.flashFile.empty()) ReadFlash(config_.flashFile, state_, &flashProblem_);
}

void Module::RestoreFactoryDefaults() {
  state_.channels.fill(ChannelState{});
  state_.status = 0;
  state_.selectedChannel = 0;
}

bool Module::SaveToFlash(std::string* error) {
  if (config_.flashFile.empty()) return true;  // nothing to persist to: settings live in RAM
  return WriteFlash(config_.flashFile, state_, error);
}

std::optional<Frame> Module::Handle(const Request& request) {
  const RequestKind* kind = KindOf(request);
  if (!kind) return std::nullopt;
  return kind->apply(*this, DataOf(*kind, request));
}

std::string Module::Describe(const Request& request) {
  if (const RequestKind* kind = KindOf(request)) return kind->describe(DataOf(*kind, request));
  std::string text = Format("unknown request: function 0x%02X", request.function);
  if (!request.body.empty()) text += Format(", %zu body bytes", request.body.size());
  return text;
}

std::string Module::DescribeReply(const Request& request, const Frame& reply) {
  const RequestKind* kind = KindOf(request);
  if (!kind || !kind->reply) return "ack";
  return kind->reply(reply.bytes + 3);
}

}  // namespace corvane::sim
