// The library's state object: the exports' state and rules over a line of
// their own. The exports are thin wrappers over one process-wide instance;
// tests construct their own.
#pragma once

#include <cstdint>
#include <vector>

#include "ParamFile.h"
#include "LineFacts.h"
#include "RunCommand.h"

namespace corvane {
struct TestSeam;
}

// One record per module ID whose parameter section was loaded. Only nSlaveIP
// is interpreted; the other words are kept for the record's 28-byte layout.
struct Tag_SlaveIPParam {
  int32_t nReserved1 = 0;
  int32_t nReserved2 = 0;
  int32_t nSlaveIP = 0;
  int32_t nReserved4 = 0;
  int32_t nReserved5 = 0;
  int32_t nReserved6 = 0;
  int32_t nReserved7 = 0;
};
static_assert(sizeof(Tag_SlaveIPParam) == 28);

class CCorvaneApp {
 public:
  CCorvaneApp() = default;
  ~CCorvaneApp();
  CCorvaneApp(const CCorvaneApp&) = delete;
  CCorvaneApp& operator=(const CCorvaneApp&) = delete;

  // ---- State ----
  int32_t m_nPortNum = corvane::params::kDefaultPort;
  int32_t m_nBaudrate = corvane::params::kDefaultBaud;
  uint8_t m_nDesID = 10;  // current module
  uint8_t m_nDefIntensity = corvane::kInitDefaults.intensity;
  uint8_t m_nDefOnOff = corvane::kInitDefaults.onOff;
  uint16_t m_nDefTriggerDelay = corvane::kInitDefaults.triggerDelay;
  uint8_t m_nDefCHMode = corvane::kInitDefaults.mode;
  uint16_t m_nDefStrobeDuration = corvane::kInitDefaults.strobeDuration;
  std::vector<Tag_SlaveIPParam> m_arrSlaveParam;

  // ---- Transport ----
  bool IsPortOpen() const { return m_line.IsOpen(); }
  int OpenComPort();
  int WritePort(const uint8_t* bytes, int count);
  int ReadReply(uint8_t* buffer, int length);
  int ReadReplyFast(uint8_t* buffer, int length);

  // ---- Exchange ----
  // The line the exports' commands run on.
  corvane_line& ExportLine() { return m_line; }
  int PingModule(int nID);  // fast read; the echoed ID is not compared

  // ---- Parameter table ----
  void FindSlaveParam(Tag_SlaveIPParam& param) const;
  void StoreSlaveParam(const Tag_SlaveIPParam& param);

  // ---- The exports, same names and arguments ----
  int KQ_MVD_ComPort_Connect();
  int KQ_MVD_Light_Disconnect();
  int KQ_MVD_Light_Set_PortNum_Config(int nPortNum);
  int KQ_MVD_Light_Get_PortNum_Config(int* pPortNum);
  int KQ_MVD_Slave_ConnectSts();

  int KQ_MVD_Light_Get_SlaveIP(int* pSlaveIP);
  int KQ_MVD_Light_Get_AllSlaveIP(int* pIDList, int* pCount);
  int KQ_MVD_Light_Slave_Connect(int nID);
  int KQ_MVD_Light_Slave_Init(int nID);
  int KQ_MVD_Light_Set_SlaveIP(int nID, int nNewID);
  int KQ_MVD_Light_Set_CommMod(int nID, int nMode);
  int KQ_MVD_Light_Get_CommMod(int nID, int* pMode);
  int KQ_MVD_Light_Set_Baudrate(int nID, int nCode);
  int KQ_MVD_Light_Get_Baudrate(int nID, int* pCode);

  int KQ_MVD_LoadLightParam(int nID, const char* pFileName);
  int KQ_MVD_SaveLightParam(int nID, const char* pFileName);

  int KQ_MVD_Light_Set_Intensity(int nID, int nChannel, int nIntensity);
  int KQ_MVD_Light_Get_Intensity(int nID, int nChannel, int* pIntensity);
  int KQ_MVD_Light_Set_AllIntensity(int nID, int nCH0, int nCH1, int nCH2, int nCH3);
  int KQ_MVD_Light_SetChStsOnOff(int nID, int nChannel, int nState);
  int KQ_MVD_Light_Set_AllChStsOnOff(int nID, int nState);
  int KQ_MVD_Light_Get_AllChStsOnOff(int nID, int* pStatus);
  int KQ_MVD_Light_SelChn(int nID, int nChannel);
  int KQ_MVD_Light_Set_Intensity_ChanelSts(int nID, int nStatus, int nCH0, int nCH1, int nCH2,
                                           int nCH3);

  int KQ_MVD_Light_Set_TriggerDelay(int nID, int nChannel, int nDelay);
  int KQ_MVD_Light_Get_TriggerDelay(int nID, int nChannel, int* pDelay);
  int KQ_MVD_Light_Set_StrobeDuration(int nID, int nChannel, int nDuration);
  int KQ_MVD_Light_Get_StrobeDuration(int nID, int nChannel, int* pDuration);
  int KQ_MVD_Light_SetCHMode(int nID, int nChannel, int nMode);
  int KQ_MVD_Light_GetCHMode(int nID, int nChannel, int* pMode);
  int KQ_MVD_Light_Set_CurrentOut(int nID, int nChannel, int nCurrent);
  int KQ_MVD_Light_Get_CurrentOut(int nID, int nChannel, int* pCurrent);
  int KQ_MVD_Light_Set_AllCurrentOut(int nID, int nCH0, int nCH1, int nCH2, int nCH3);
  int KQ_MVD_Light_Set_CurrentOut_ChanelSts(int nID, int nStatus, int nCH0, int nCH1, int nCH2,
                                            int nCH3);

  int KQ_MVD_Light_SaveParamToFlash(int nID);
  int KQ_MVD_Light_Get_ManuInfo(int nID, int* BoardNumb, unsigned char* BoardVersion,
                                unsigned char* BoardReversion, int* ManuYear,
                                unsigned char* ManuMonth, unsigned char* ManuDay, int* BatchNumb);
  int KQ_MVD_Light_Get_CurrentVer(int nID, unsigned char* BoardVersion,
                                  unsigned char* BoardReversion, unsigned char* PLDVersion);

 private:
  friend struct corvane::TestSeam;

  void ClosePort();

  // The port and its exchange, with the rules the exports have always had.
  corvane_line m_line{corvane_line::kExportRules};
};

// The one instance the exports work on.
extern CCorvaneApp theApp;

using corvane::IsModuleId;
