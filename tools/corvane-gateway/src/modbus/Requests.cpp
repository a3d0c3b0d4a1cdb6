/*
 * Answers one framed Modbus request, choosing the path by its function code. Reads check the
 * range, fetch the values from the line's image and copy them into the reply mapping for libmodbus
 * to send. Writes are decoded into plain integers, checked against the register map and the
 * configuration, grouped into line writes and handed to the line. The helpers return 0 or an
 * exception code, and the answering functions turn a code into an exception reply.
 */
#include "modbus/Requests.h"

#include <algorithm>
#include <vector>

#include "corvane/facts.hpp"
#include "modbus/RegisterMap.h"

namespace corvane::gateway {

namespace {

// Translates a failed write for the client. kOk is listed to complete the switch; AnswerWrite does
// not call this for a success.
int ExceptionFor(WriteResult result) {
  switch (result) {
    case WriteResult::kNoAnswer:
      return MODBUS_EXCEPTION_GATEWAY_TARGET;
    case WriteResult::kNotHeld:
    case WriteResult::kIdTaken:
      return MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE;
    case WriteResult::kBusy:
    case WriteResult::kAbandoned:
      return MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY;
    // A lost line leaves the switch and gets the gateway path exception below, the same code
    // AnswerRead gives for a lost line.
    case WriteResult::kLineLost:
    case WriteResult::kOk:
      break;
  }
  return MODBUS_EXCEPTION_GATEWAY_PATH;
}

// The fields of a request after its MBAP header (unit ID included).
struct Request {
  modbus_t* ctx;
  const uint8_t* frame;
  int length;
  int header;  // bytes before the function code
  int unit() const { return frame[header - 1]; }
  int function() const { return frame[header]; }
  // Counts the bytes after the function code. With the 7-byte TCP header, Has(4) needs a length of
  // at least 12. Check it before Word, which does no bounds check.
  bool Has(int bytes) const { return length >= header + 1 + bytes; }
  // Offsets start after the function code: 0 is the address, and 2 is the count or the single
  // value.
  int Word(int offset) const { return MODBUS_GET_INT16_FROM_INT8(frame, header + 1 + offset); }
  int Exception(int code) const { return modbus_reply_exception(ctx, frame, static_cast<unsigned>(code)); }
};

int AnswerRead(const Request& request, modbus_mapping_t* reply, Table table, LineWorker& line) {
  if (!request.Has(4)) return request.Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
  int first = request.Word(0);
  int count = request.Word(2);
  // The limits differ because coils are packed eight to a byte while a register takes two bytes.
  int most = table == Table::kCoils ? MODBUS_MAX_READ_BITS : MODBUS_MAX_READ_REGISTERS;
  if (count < 1 || count > most) return request.Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
  if (!MapCovers(table, first, count)) return request.Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);

  std::vector<int> slots, values;
  for (int address = first; address < first + count; ++address) {
    const Register* row = FindRegister(table, address);
    int slot = row->value->slot;
    // The address's distance from the start of its row is added to the value's first slot, so
    // holding address 52 reads the switch slot plus 2. kNoSlot is passed on unchanged, as adding
    // an offset would turn it into some other number.
    slots.push_back(slot == kNoSlot ? kNoSlot : slot + address - row->first);
  }
  switch (line.image().Read(request.unit(), slots, values)) {
    case Image::Answer::kOk:
      break;
    case Image::Answer::kLineLost:
      return request.Exception(MODBUS_EXCEPTION_GATEWAY_PATH);
    case Image::Answer::kNotAnswering:
      return request.Exception(MODBUS_EXCEPTION_GATEWAY_TARGET);
  }
  for (int i = 0; i < count; ++i) {
    // The mapping starts at address 0 in each table, so the Modbus address is the array index.
    // Just the requested addresses are refreshed; the others keep what earlier requests left
    // there.
    int address = first + i;
    if (table == Table::kCoils) reply->tab_bits[address] = static_cast<uint8_t>(values[i]);
    else if (table == Table::kHolding) reply->tab_registers[address] = static_cast<uint16_t>(values[i]);
    else reply->tab_input_registers[address] = static_cast<uint16_t>(values[i]);
  }
  return modbus_reply(request.ctx, request.frame, request.length, reply);
}

// The values of a write request, or the exception its form earns.
int WriteValues(const Request& request, Table& table, std::vector<int>& values) {
  auto bad = MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
  if (!request.Has(4)) return bad;
  switch (request.function()) {
    case MODBUS_FC_WRITE_SINGLE_COIL: {
      int raw = request.Word(2);
      // Modbus defines two values for a single coil, 0xFF00 for on and 0 for off; anything else is
      // refused.
      if (raw != 0xFF00 && raw != 0) return bad;
      table = Table::kCoils;
      values = {raw ? 1 : 0};
      return 0;
    }
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
      table = Table::kHolding;
      values = {request.Word(2)};
      return 0;
    case MODBUS_FC_WRITE_MULTIPLE_COILS: {
      int count = request.Word(2);
      // The byte count is the fifth byte after the function code, so its presence is checked
      // before it is read.
      if (count < 1 || count > MODBUS_MAX_WRITE_BITS || !request.Has(5)) return bad;
      int bytes = request.frame[request.header + 5];
      // The byte count must match the rounded-up number of coils: 10 coils need (10 + 7) / 8 = 2
      // bytes. The second test makes sure those bytes were received before they are unpacked.
      if (bytes != (count + 7) / 8 || !request.Has(5 + bytes)) return bad;
      std::vector<uint8_t> bits(static_cast<size_t>(count));
      modbus_set_bits_from_bytes(bits.data(), 0, static_cast<unsigned>(count),
                                 request.frame + request.header + 6);
      table = Table::kCoils;
      values.assign(bits.begin(), bits.end());
      return 0;
    }
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS: {
      int count = request.Word(2);
      if (count < 1 || count > MODBUS_MAX_WRITE_REGISTERS || !request.Has(5)) return bad;
      int bytes = request.frame[request.header + 5];
      if (bytes != 2 * count || !request.Has(5 + bytes)) return bad;
      table = Table::kHolding;
      values.clear();
      // Data starts after address, count and byte count, five bytes in, so register 1 is read at
      // offset 7.
      for (int i = 0; i < count; ++i) values.push_back(request.Word(5 + 2 * i));
      return 0;
    }
  }
  return MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
}

// The request's writes as the line takes them, or the exception they earn.
// Every address first, then every value: a request that fails these sends
// nothing.
int ResolveWrites(Table table, int first, const std::vector<int>& values, const LineConfig& config,
                  std::vector<LineWrite>& writes) {
  for (size_t i = 0; i < values.size(); ++i) {
    const Register* row = FindRegister(table, first + static_cast<int>(i));
    // A maintenance register that is not allowed gets the same answer as an address outside the
    // map.
    if (!row || !row->writable() || (row->value->access == Access::kMaintenance && !config.allowMaintenance))
      return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
  }
  for (size_t i = 0; i < values.size(); ++i) {
    const Register* row = FindRegister(table, first + static_cast<int>(i));
    // The upper limit comes from the row, which can be narrower than the value's; the lower one is
    // the value's own.
    if (values[i] < row->value->min || values[i] > row->max) return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
  }
  size_t i = 0;
  while (i < values.size()) {
    const Register* row = FindRegister(table, first + static_cast<int>(i));
    const Value& value = *row->value;
    const int channel = first + static_cast<int>(i) - row->first;
    const size_t group = static_cast<size_t>(row->count());
    auto from = values.begin() + static_cast<long>(i);
    // A group goes out as one exchange when the write starts at its first channel and covers all
    // of it. Three values from holding address 1 start at channel 1 and become three single
    // writes. The size test must come before WritesAsOne, because the span would otherwise reach
    // past the end of the values.
    bool whole = row->group == GroupWrite::kOneExchange && channel == 0 && values.size() - i >= group &&
                 value.WritesAsOne(std::span<const int>(&*from, group));
    LineWrite write{&value, channel, whole ? static_cast<int>(group) : 1, {}};
    std::copy(from, from + write.count, write.values.begin());
    writes.push_back(write);
    // Moves on by what was taken, a whole group or one value, so that each value lands in exactly
    // one write.
    i += static_cast<size_t>(write.count);
  }
  return 0;
}

int AnswerWrite(const Request& request, modbus_mapping_t* reply, const LineConfig& config,
                LineWorker& line) {
  // A read-only line refuses a write before looking at its form.
  if (config.readOnly) return request.Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
  Table table{};
  std::vector<int> values;
  if (int code = WriteValues(request, table, values)) return request.Exception(code);
  std::vector<LineWrite> writes;
  // The first address is read here without a check of its own; WriteValues has already required
  // the four bytes that hold it.
  if (int code = ResolveWrites(table, request.Word(0), values, config, writes)) return request.Exception(code);
  WriteResult result = line.Write(request.unit(), writes, modbus_get_socket(request.ctx));
  if (result != WriteResult::kOk) return request.Exception(ExceptionFor(result));
  // Acknowledged: libmodbus builds the reply (it echoes into `reply`, which
  // covers every address).
  return modbus_reply(request.ctx, request.frame, request.length, reply);
}

}  // namespace

// The discrete input table gets size 0, as the map has none. The caller owns the mapping and frees
// it with modbus_mapping_free.
modbus_mapping_t* NewReplyMapping() {
  return modbus_mapping_new_start_address(0, static_cast<unsigned>(TableSpan(Table::kCoils)), 0, 0, 0,
                                          static_cast<unsigned>(TableSpan(Table::kHolding)), 0,
                                          static_cast<unsigned>(TableSpan(Table::kInput)));
}

int AnswerRequest(modbus_t* ctx, modbus_mapping_t* reply, const uint8_t* frame, int length,
                  const LineConfig& config, LineWorker& line) {
  Request request{ctx, frame, length, modbus_get_header_length(ctx)};
  // Has to come before function() is used, which reads the byte right after the header.
  if (length <= request.header) return 0;  // no function code: nothing to answer
  if (!corvane::is_module_id(request.unit()))
    return request.Exception(MODBUS_EXCEPTION_GATEWAY_PATH);
  switch (request.function()) {
    case MODBUS_FC_READ_COILS:
      return AnswerRead(request, reply, Table::kCoils, line);
    case MODBUS_FC_READ_HOLDING_REGISTERS:
      return AnswerRead(request, reply, Table::kHolding, line);
    case MODBUS_FC_READ_INPUT_REGISTERS:
      return AnswerRead(request, reply, Table::kInput, line);
    case MODBUS_FC_WRITE_SINGLE_COIL:
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
    case MODBUS_FC_WRITE_MULTIPLE_COILS:
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
      return AnswerWrite(request, reply, config, line);
    default:
      return request.Exception(MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
  }
}

}  // namespace corvane::gateway
