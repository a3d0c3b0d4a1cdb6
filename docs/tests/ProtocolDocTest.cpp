// Keeps docs/protocol.md in step with the library: its constants against
// Frame.h, its command rows against the frames the library writes to a
// pseudo-terminal and the replies it accepts, its worked replies against
// what the exports decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CommandTestSupport.h"
#include "DocTables.h"

using namespace corvane;
using namespace corvane::test;
using corvane::doc::Row;
using corvane::doc::Trim;

namespace {

// ---- The page's tables ----

std::vector<Row> Tables(const Row& header) { return doc::Tables(CORVANE_PROTOCOL_DOC, header); }

// The integers in "(10, 2, …)" of an Example cell; outputs ("…") are skipped.
std::vector<int> ExampleArgs(const std::string& example) {
  std::vector<int> args;
  size_t open = example.find('('), close = example.find(')');
  if (open == std::string::npos || close == std::string::npos) return args;
  std::string inside = example.substr(open + 1, close - open - 1);
  size_t at = 0;
  while (at < inside.size()) {
    size_t comma = inside.find(',', at);
    std::string arg = Trim(inside.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (!arg.empty() && (std::isdigit(static_cast<unsigned char>(arg[0])) || arg[0] == '-'))
      args.push_back(std::stoi(arg));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return args;
}

// ---- What the page is checked against ----

const std::map<std::string, int> kConstants = {
    {"FC_WRITE", FC_WRITE},
    {"FC_READ", FC_READ},
    {"FC_SWITCH", FC_SWITCH},
    {"FC_PING", FC_PING},
    {"FC_INIT", FC_INIT},
    {"FC_SOFT_VERSION", FC_SOFT_VERSION},
    {"RC_WRITE_ACK", RC_WRITE_ACK},
    {"RC_SWITCH_ECHO", RC_SWITCH_ECHO},
    {"RC_PING_ACK", RC_PING_ACK},
    {"RC_INIT_ACK", RC_INIT_ACK},
    {"REG_PLD_VERSION", REG_PLD_VERSION},
    {"REG_CH_MODE", REG_CH_MODE},
    {"REG_INTENSITY", REG_INTENSITY},
    {"REG_TRIGGER_DELAY", REG_TRIGGER_DELAY},
    {"REG_STROBE_DURATION", REG_STROBE_DURATION},
    {"REG_SLAVE_IP", REG_SLAVE_IP},
    {"REG_SAVE_FLASH", REG_SAVE_FLASH},
    {"REG_SEL_CHANNEL", REG_SEL_CHANNEL},
    {"REG_COMM_MODE", REG_COMM_MODE},
    {"REG_BAUDRATE", REG_BAUDRATE},
    {"REG_ALL_INTENSITY", REG_ALL_INTENSITY},
    {"REG_ALL_CH_STATUS", REG_ALL_CH_STATUS},
    {"REG_ALL_CH_SWITCH", REG_ALL_CH_SWITCH},
    {"REG_INTENSITY_STATUS", REG_INTENSITY_STATUS},
    {"REG_MANU_INFO", REG_MANU_INFO},
    {"REG_CURRENT_OUT", REG_CURRENT_OUT},
    {"REG_ALL_CURRENT_OUT", REG_ALL_CURRENT_OUT},
    {"REG_CURRENT_STATUS", REG_CURRENT_STATUS},
};

// Every export that sends frames, called with the Example's arguments; the
// first output (if any) lands in `value`.
using Args = const std::vector<int>&;
struct Export {
  size_t argCount;
  bool scan;  // goes on to the next ID after a rejected reply
  std::function<int(CCorvaneApp&, Args, int&)> call;
};

// An export whose arguments are all inputs.
template <class... Ints>
Export Inputs(int (CCorvaneApp::*f)(Ints...)) {
  return {sizeof...(Ints), false, [f](CCorvaneApp& x, Args a, int&) {
            return [&]<size_t... I>(std::index_sequence<I...>) {
              return (x.*f)(a[I]...);
            }(std::index_sequence_for<Ints...>{});
          }};
}
// A read: the inputs, then the int output.
Export Read(int (CCorvaneApp::*f)(int, int*)) {
  return {1, false, [f](CCorvaneApp& x, Args a, int& v) { return (x.*f)(a[0], &v); }};
}
Export Read(int (CCorvaneApp::*f)(int, int, int*)) {
  return {2, false, [f](CCorvaneApp& x, Args a, int& v) { return (x.*f)(a[0], a[1], &v); }};
}

const std::map<std::string, Export>& Exports() {
  using C = CCorvaneApp;
  static const std::map<std::string, Export> exports = {
      {"KQ_MVD_Slave_ConnectSts", Inputs(&C::KQ_MVD_Slave_ConnectSts)},
      {"KQ_MVD_Light_Get_SlaveIP", {0, true, [](C& x, Args, int& v) { return x.KQ_MVD_Light_Get_SlaveIP(&v); }}},
      {"KQ_MVD_Light_Get_AllSlaveIP",
       {0, true, [](C& x, Args, int& v) {
          int ids[kLastModuleId];
          return x.KQ_MVD_Light_Get_AllSlaveIP(ids, &v);
        }}},
      {"KQ_MVD_Light_Slave_Init", Inputs(&C::KQ_MVD_Light_Slave_Init)},
      {"KQ_MVD_Light_Set_SlaveIP", Inputs(&C::KQ_MVD_Light_Set_SlaveIP)},
      {"KQ_MVD_Light_Set_CommMod", Inputs(&C::KQ_MVD_Light_Set_CommMod)},
      {"KQ_MVD_Light_Get_CommMod", Read(&C::KQ_MVD_Light_Get_CommMod)},
      {"KQ_MVD_Light_Set_Baudrate", Inputs(&C::KQ_MVD_Light_Set_Baudrate)},
      {"KQ_MVD_Light_Get_Baudrate", Read(&C::KQ_MVD_Light_Get_Baudrate)},
      {"KQ_MVD_Light_Set_Intensity", Inputs(&C::KQ_MVD_Light_Set_Intensity)},
      {"KQ_MVD_Light_Get_Intensity", Read(&C::KQ_MVD_Light_Get_Intensity)},
      {"KQ_MVD_Light_Set_AllIntensity", Inputs(&C::KQ_MVD_Light_Set_AllIntensity)},
      {"KQ_MVD_Light_Set_Intensity_ChanelSts", Inputs(&C::KQ_MVD_Light_Set_Intensity_ChanelSts)},
      {"KQ_MVD_Light_SetChStsOnOff", Inputs(&C::KQ_MVD_Light_SetChStsOnOff)},
      {"KQ_MVD_Light_Set_AllChStsOnOff", Inputs(&C::KQ_MVD_Light_Set_AllChStsOnOff)},
      {"KQ_MVD_Light_Get_AllChStsOnOff", Read(&C::KQ_MVD_Light_Get_AllChStsOnOff)},
      {"KQ_MVD_Light_SelChn", Inputs(&C::KQ_MVD_Light_SelChn)},
      {"KQ_MVD_Light_Set_TriggerDelay", Inputs(&C::KQ_MVD_Light_Set_TriggerDelay)},
      {"KQ_MVD_Light_Get_TriggerDelay", Read(&C::KQ_MVD_Light_Get_TriggerDelay)},
      {"KQ_MVD_Light_Set_StrobeDuration", Inputs(&C::KQ_MVD_Light_Set_StrobeDuration)},
      {"KQ_MVD_Light_Get_StrobeDuration", Read(&C::KQ_MVD_Light_Get_StrobeDuration)},
      {"KQ_MVD_Light_SetCHMode", Inputs(&C::KQ_MVD_Light_SetCHMode)},
      {"KQ_MVD_Light_GetCHMode", Read(&C::KQ_MVD_Light_GetCHMode)},
      {"KQ_MVD_Light_Set_CurrentOut", Inputs(&C::KQ_MVD_Light_Set_CurrentOut)},
      {"KQ_MVD_Light_Get_CurrentOut", Read(&C::KQ_MVD_Light_Get_CurrentOut)},
      {"KQ_MVD_Light_Set_AllCurrentOut", Inputs(&C::KQ_MVD_Light_Set_AllCurrentOut)},
      {"KQ_MVD_Light_Set_CurrentOut_ChanelSts", Inputs(&C::KQ_MVD_Light_Set_CurrentOut_ChanelSts)},
      {"KQ_MVD_Light_SaveParamToFlash", Inputs(&C::KQ_MVD_Light_SaveParamToFlash)},
      {"KQ_MVD_Light_Get_ManuInfo",
       {1, false, [](C& x, Args a, int& v) {
          unsigned char version, revision, month, day;
          int year, batch;
          return x.KQ_MVD_Light_Get_ManuInfo(a[0], &v, &version, &revision, &year, &month, &day, &batch);
        }}},
      {"KQ_MVD_Light_Get_CurrentVer",
       {1, false, [](C& x, Args a, int& v) {
          unsigned char version, revision, pld;
          int result = x.KQ_MVD_Light_Get_CurrentVer(a[0], &version, &revision, &pld);
          v = version;
          return result;
        }}},
  };
  return exports;
}

// ---- One command row ----

struct CommandRow {
  std::string text;  // for messages
  std::string exportName;
  std::vector<int> args;
  size_t exchange;   // 0 for the export's first row, 1 for its second ...
  int function;
  std::optional<int> reg;
  Bytes request;
  int replyLength;   // bytes the module sends
  std::optional<int> code;  // required reply byte 3; none: not checked
  bool idChecked;
};

int Constant(const std::string& name) {
  auto it = kConstants.find(name);
  EXPECT_NE(it, kConstants.end()) << "unknown name " << name;
  return it == kConstants.end() ? -1 : it->second;
}

std::vector<CommandRow> CommandRows() {
  std::vector<CommandRow> rows;
  std::map<std::string, size_t> seen;
  for (const Row& r : Tables({"Export", "Example", "Function", "Register", "Request", "Reply", "Byte 3", "ID"})) {
    if (r.size() != 8) {
      ADD_FAILURE() << "command row with " << r.size() << " cells: " << r[0];
      continue;
    }
    CommandRow row;
    row.text = r[0] + r[1];
    row.exportName = r[0];
    row.args = ExampleArgs(r[1]);
    row.exchange = seen[r[0]]++;
    row.function = Constant(r[2]);
    if (r[3] != "none") row.reg = Constant(r[3]);
    row.request = FromHex(r[4]);
    row.replyLength = std::stoi(r[5]);
    if (r[6] != "not checked") row.code = Constant(r[6]);
    row.idChecked = r[7] == "yes";
    EXPECT_TRUE(r[7] == "yes" || r[7] == "no") << row.text;
    rows.push_back(row);
  }
  return rows;
}

// What the module sends: "$", N, ID, code, zero data, checksum, CR, LF.
Bytes ReplyOf(int length, int id, uint8_t code) {
  Bytes reply(length, 0);
  reply[0] = START_BYTE;
  reply[1] = static_cast<uint8_t>(length - 4);
  reply[2] = static_cast<uint8_t>(id);
  reply[3] = code;
  reply[length - 3] = XorOf(reply.data(), 1, length - 4);
  reply[length - 2] = CR;
  reply[length - 1] = LF;
  return reply;
}

// How the module answers the row under test.
enum class Variant { AsDocumented, OtherCode, OtherId };

class ProtocolDoc : public ::testing::Test {
 protected:
  // Answers every documented request as its row says (the row under test in
  // the given variant), and anything else as a willing module would.
  void Answer(std::vector<CommandRow> rows, const CommandRow& tested, Variant variant) {
    rows.insert(rows.begin(), tested);  // found first, also where requests repeat
    peer.SetResponder([rows, variant](const Bytes& request) -> Script {
      int id = request[2];
      for (size_t i = 0; i < rows.size(); ++i) {
        const CommandRow& row = rows[i];
        if (row.request != request) continue;
        uint8_t code = static_cast<uint8_t>(row.code.value_or(0x01));
        if (i == 0 && variant == Variant::OtherCode) code ^= 0x40;
        int replyId = i == 0 && variant == Variant::OtherId ? id + 1 : id;
        return {{0, ReplyOf(row.replyLength, replyId, code)}};
      }
      switch (request[3]) {
        case FC_WRITE: return {{0, Ack(id)}};
        case FC_SWITCH: return {{0, ReplyFrame(id, RC_SWITCH_ECHO, {request[5]})}};
        case FC_PING: return {{0, ReplyFrame(id, RC_PING_ACK, {})}};
        default: return {};
      }
    });
  }

  // Runs the row's export on a fresh library state; the frames it wrote.
  int Run(const CommandRow& row, std::vector<Bytes>* frames = nullptr) {
    CCorvaneApp app;
    EXPECT_EQ(app.KQ_MVD_Light_Set_PortNum_Config(peer.portNumber()), 1);
    peer.ClearReceived();
    int value = 0;
    int result = Exports().at(row.exportName).call(app, row.args, value);
    app.KQ_MVD_Light_Disconnect();
    if (frames) *frames = peer.Frames();
    return result;
  }

  PtyPeer peer;
};

TEST(ProtocolDocConstants, MatchTheCode) {
  std::set<std::string> documented;
  const Row headers[] = {{"Name", "Value", "Character", "What it does"},
                         {"Name", "Value", "Replies to"},
                         {"Name", "Value", "Direction", "Data"}};
  for (const Row& header : headers) {
    for (const Row& r : Tables(header)) {
      ASSERT_GE(r.size(), 2u);
      documented.insert(r[0]);
      EXPECT_EQ(std::stoi(r[1], nullptr, 16), Constant(r[0])) << r[0];
    }
  }
  for (const auto& [name, value] : kConstants) EXPECT_TRUE(documented.count(name)) << name << " is not documented";
}

TEST_F(ProtocolDoc, EveryExportThatSendsFramesHasItsRows) {
  std::set<std::string> documented;
  for (const CommandRow& row : CommandRows()) {
    documented.insert(row.exportName);
    EXPECT_TRUE(Exports().count(row.exportName)) << row.exportName << " sends no frames";
  }
  for (const auto& [name, e] : Exports()) EXPECT_TRUE(documented.count(name)) << name << " has no row";
}

TEST_F(ProtocolDoc, RequestsAreWhatTheLibrarySendsAndRepliesWhatItAccepts) {
  const std::vector<CommandRow> rows = CommandRows();
  ASSERT_FALSE(rows.empty());
  for (const CommandRow& row : rows) {
    SCOPED_TRACE(row.text);
    const Export* e = Exports().count(row.exportName) ? &Exports().at(row.exportName) : nullptr;
    if (!e) continue;  // reported above
    ASSERT_EQ(row.args.size(), e->argCount) << "example arguments";
    ASSERT_GE(row.request.size(), 7u);
    ASSERT_GE(row.replyLength, 7) << "Reply column";
    EXPECT_EQ(row.request[3], row.function) << "Function column";
    if (row.reg) {
      EXPECT_EQ(row.request[4], *row.reg) << "Register column";
    }

    Answer(rows, row, Variant::AsDocumented);
    std::vector<Bytes> frames;
    EXPECT_EQ(Run(row, &frames), 1) << "the documented reply is refused";
    ASSERT_GT(frames.size(), row.exchange) << "too few frames sent";
    EXPECT_EQ(Hex(frames[row.exchange]), Hex(row.request)) << "Request column";

    // Byte 3 and ID columns: what the library really checks.
    Answer(rows, row, Variant::OtherCode);
    if (!row.code) {
      EXPECT_EQ(Run(row), 1) << "byte 3 is said to be unchecked";
    } else if (!e->scan) {
      EXPECT_EQ(Run(row), 0) << "byte 3 is said to be checked";
    }
    Answer(rows, row, Variant::OtherId);
    EXPECT_EQ(Run(row), row.idChecked ? 0 : 1) << "ID column";
  }
}

TEST_F(ProtocolDoc, WorkedRepliesDecodeToTheValueShown) {
  const auto rows = Tables({"Export", "Example", "Reply", "Value"});
  ASSERT_FALSE(rows.empty());
  for (const Row& r : rows) {
    SCOPED_TRACE(r[0] + r[1]);
    ASSERT_EQ(r.size(), 4u);
    ASSERT_TRUE(Exports().count(r[0]));
    peer.Reply(FromHex(r[2]));
    CCorvaneApp app;
    ASSERT_EQ(app.KQ_MVD_Light_Set_PortNum_Config(peer.portNumber()), 1);
    int value = -1;
    EXPECT_EQ(Exports().at(r[0]).call(app, ExampleArgs(r[1]), value), 1);
    app.KQ_MVD_Light_Disconnect();
    if (r[3] != "none") {
      EXPECT_EQ(value, std::stoi(r[3])) << "Value column";
    }
  }
}

}  // namespace
