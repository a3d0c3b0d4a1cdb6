// One Modbus request of a client, answered with libmodbus: reads from the
// image, writes through the line, exceptions for everything else.
#pragma once

#include <modbus/modbus.h>

#include <cstdint>

#include "config/Options.h"
#include "line/LineWorker.h"

namespace corvane::gateway {

// The mapping replies are built in: every address of the register map.
modbus_mapping_t* NewReplyMapping();

// Answers `request` (a whole frame of `length` bytes, as modbus_receive
// gives it). -1 when the reply could not be sent.
int AnswerRequest(modbus_t* ctx, modbus_mapping_t* reply, const uint8_t* request, int length,
                  const LineConfig& config, LineWorker& line);

}  // namespace corvane::gateway
