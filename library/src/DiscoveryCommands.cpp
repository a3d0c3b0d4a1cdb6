// Scanning the line, initialising a module, and the module's ID,
// communication mode and line speed.
#include <algorithm>

#include "ExportCommand.h"

using namespace corvane;

int CCorvaneApp::KQ_MVD_Light_Get_SlaveIP(int* pSlaveIP) {
  if (pSlaveIP == nullptr) return 0;
  for (int id = kFirstModuleId; id <= kLastModuleId; ++id) {
    if (PingModule(id)) {
      *pSlaveIP = id;
      return 1;
    }
  }
  return 0;
}

int CCorvaneApp::KQ_MVD_Light_Get_AllSlaveIP(int* pIDList, int* pCount) {
  if (pIDList == nullptr || pCount == nullptr) return 0;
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
  const ChannelDefaults defaults{m_nDefIntensity, m_nDefOnOff, m_nDefCHMode, m_nDefTriggerDelay,
                                 m_nDefStrobeDuration};
  if (IsModuleId(m_nDesID)) {
    for (int channel = 0; channel < kChannels; ++channel)
      WriteChannelDefaults(m_line, m_nDesID, channel, defaults);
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
  return Write(*this, nID, kSetCommMode, std::min<int>(nMode, CORVANE_MAX_COMM_MODE));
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
