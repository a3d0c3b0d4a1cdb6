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
#include "ExportCatalogue.h"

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

// The exports that send frames, from the catalogue, called with an
// Example's arguments: its integers go to the inputs in argument order, and
// the first int output (else the first byte output) lands in `value`.
using catalogue::Arg;
using catalogue::Export;
using catalogue::Kind;

bool SendsFrames(const Export& e) { return e.kind == Kind::Line || e.kind == Kind::Module; }
// Goes on to the next ID after a rejected reply.
bool Scans(const Export& e) { return e.kind == Kind::Line && e.writes != 0; }
bool IsInput(Arg a) { return a == catalogue::Id || a == catalogue::Channel || (a >= catalogue::V0 && a <= catalogue::V3); }

const Export* Find(const std::string& name) {
  for (const Export& e : catalogue::kExports)
    if (e.name == name && SendsFrames(e)) return &e;
  return nullptr;
}

size_t InputCount(const Export& e) {
  return static_cast<size_t>(std::count_if(e.from.begin(), e.from.begin() + e.argCount, IsInput));
}

int Call(const Export& e, CCorvaneApp& app, const std::vector<int>& example, int& value) {
  catalogue::Args x;
  size_t k = 0;
  for (size_t i = 0; i < e.argCount && k < example.size(); ++i) {
    Arg a = e.from[i];
    if (a == catalogue::Id)
      x.id = example[k++];
    else if (a == catalogue::Channel)
      x.channel = example[k++];
    else if (IsInput(a))
      x.v[a - catalogue::V0] = example[k++];
  }
  catalogue::Outputs o;
  int result = e.Call(app, x, o);
  value = (e.writes & catalogue::kN0) ? o.n[0] : o.c[0];
  return result;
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
    int result = Call(*Find(row.exportName), app, row.args, value);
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
    EXPECT_TRUE(Find(row.exportName)) << row.exportName << " sends no frames";
  }
  for (const Export& e : catalogue::kExports)
    if (SendsFrames(e)) {
      EXPECT_TRUE(documented.count(std::string(e.name))) << e.name << " has no row";
    }
}

TEST_F(ProtocolDoc, RequestsAreWhatTheLibrarySendsAndRepliesWhatItAccepts) {
  const std::vector<CommandRow> rows = CommandRows();
  ASSERT_FALSE(rows.empty());
  for (const CommandRow& row : rows) {
    SCOPED_TRACE(row.text);
    const Export* e = Find(row.exportName);
    if (!e) continue;  // reported above
    ASSERT_EQ(row.args.size(), InputCount(*e)) << "example arguments";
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
    } else if (!Scans(*e)) {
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
    const Export* e = Find(r[0]);
    ASSERT_TRUE(e);
    peer.Reply(FromHex(r[2]));
    CCorvaneApp app;
    ASSERT_EQ(app.KQ_MVD_Light_Set_PortNum_Config(peer.portNumber()), 1);
    int value = -1;
    EXPECT_EQ(Call(*e, app, ExampleArgs(r[1]), value), 1);
    app.KQ_MVD_Light_Disconnect();
    if (r[3] != "none") {
      EXPECT_EQ(value, std::stoi(r[3])) << "Value column";
    }
  }
}

}  // namespace
