// Scanning the line, initialising a module, and the module's ID,
// communication mode and line speed.
#include <algorithm>
#include <iterator>

#include "Command.h"
#include "Corvane.h"

using namespace corvane;

namespace {

constexpr int kFirstModuleId = 1;
constexpr int kLastModuleId = 31;

// Line speed of each code the module's line-speed register holds.
constexpr int kLineSpeeds[] = {2400, 9600, 38400, 115200};
constexpr int kLastSpeedCode = std::size(kLineSpeeds) - 1;

// The initialise acknowledgement may come from any module ID.
constexpr Command kInit{FC_INIT, kNoRegister, Reply(7, RC_INIT_ACK, false)};
constexpr Command kSetSlaveIP = RegisterWrite(REG_SLAVE_IP);  // new ID
constexpr Command kSetCommMode = RegisterWrite(REG_COMM_MODE);  // mode
constexpr Command kGetCommMode = RegisterRead(REG_COMM_MODE, 8, Value::Byte, 4);
constexpr Command kSetBaudrate = RegisterWrite(REG_BAUDRATE);  // code
// Only 7 of the 8 reply bytes are read (checksum at byte 5); the LF left
// behind is skipped by the next reply's search for "$".
constexpr Command kGetBaudrate{FC_READ, REG_BAUDRATE, ReplyCheck{7, REG_BAUDRATE, true, true, 5},
                               Value::Byte, 4};

}  // namespace

int CCorvaneApp::KQ_MVD_Light_Get_SlaveIP(int* pSlaveIP) {
  for (int id = kFirstModuleId; id <= kLastModuleId; ++id) {
    if (PingModule(id)) {
      *pSlaveIP = id;
      return 1;
    }
  }
  return 0;
}

int CCorvaneApp::KQ_MVD_Light_Get_AllSlaveIP(int* pIDList, int* pCount) {
  int count = 0;
  for (int id = kFirstModuleId; id <= kLastModuleId; ++id) {
    if (PingModule(id)) pIDList[count++] = id;
  }
  *pCount = count;
  return count > 0 ? 1 : 0;
}

int CCorvaneApp::KQ_MVD_Light_Slave_Init(int nID) {
  uint8_t reply[kMaxFrameBytes];
  if (!Send(*this, nID, kInit, reply)) return 0;
  // The defaults go to the current module, which need not be nID; their
  // results do not change the outcome.
  for (int channel = 0; channel < 4; ++channel) {
    KQ_MVD_Light_Set_Intensity(m_nDesID, channel, m_nDefIntensity);
    KQ_MVD_Light_SetChStsOnOff(m_nDesID, channel, m_nDefOnOff);
    KQ_MVD_Light_SetCHMode(m_nDesID, channel, m_nDefCHMode);
    KQ_MVD_Light_Set_TriggerDelay(m_nDesID, channel, m_nDefTriggerDelay);
    KQ_MVD_Light_Set_StrobeDuration(m_nDesID, channel, m_nDefStrobeDuration);
  }
  return 1;
}

int CCorvaneApp::KQ_MVD_Light_Set_SlaveIP(int nID, int nNewID) {
  // Sent to the old ID, which the acknowledgement must echo.
  if (!IsModuleId(nNewID)) return 0;
  if (!Write(*this, nID, kSetSlaveIP, nNewID)) return 0;
  m_nDesID = static_cast<uint8_t>(nNewID);
  return 1;
}

int CCorvaneApp::KQ_MVD_Light_Set_CommMod(int nID, int nMode) {
  // Only an upper bound: a negative mode is sent as its low 8 bits.
  return Write(*this, nID, kSetCommMode, std::min(nMode, 1));
}

int CCorvaneApp::KQ_MVD_Light_Get_CommMod(int nID, int* pMode) {
  return Read(*this, nID, kGetCommMode, pMode);
}

int CCorvaneApp::KQ_MVD_Light_Set_Baudrate(int nID, int nCode) {
  if (!IsModuleId(nID)) return 0;
  int code = std::clamp(nCode, 0, kLastSpeedCode);
  // The speed for the next opening changes before sending and stays changed
  // whatever the module answers.
  m_nBaudrate = kLineSpeeds[code];
  return Write(*this, nID, kSetBaudrate, code);
}

int CCorvaneApp::KQ_MVD_Light_Get_Baudrate(int nID, int* pCode) {
  return Read(*this, nID, kGetBaudrate, pCode);
}
