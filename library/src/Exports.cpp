// The C entry points over the one process-wide state object.
//
// The state and the port are shared by every thread of the process, so each
// export holds one lock for its whole run; the lock is recursive so that an
// export reached again from inside one cannot deadlock. No exception leaves
// an export: one that escapes (memory exhausted) is the export's failure, 0.
#include <mutex>

#include "Corvane.h"
#include "CorvaneApp.h"

namespace {

std::recursive_mutex g_exportLock;

template <class Call>
int Serialised(Call call) noexcept {
  try {
    std::lock_guard<std::recursive_mutex> lock(g_exportLock);
    return call();
  } catch (...) {
    return 0;
  }
}

}  // namespace

int KQ_MVD_ComPort_Connect(void) {
  return Serialised([&] { return theApp.KQ_MVD_ComPort_Connect(); });
}
int KQ_MVD_Light_Disconnect(void) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Disconnect(); });
}
int KQ_MVD_Light_Set_PortNum_Config(int nPortNum) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Set_PortNum_Config(nPortNum); });
}
int KQ_MVD_Light_Get_PortNum_Config(int* pPortNum) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Get_PortNum_Config(pPortNum); });
}
int KQ_MVD_Slave_ConnectSts(void) {
  return Serialised([&] { return theApp.KQ_MVD_Slave_ConnectSts(); });
}
int KQ_MVD_Light_Slave_Connect(int nID) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Slave_Connect(nID); });
}

int KQ_MVD_Light_Get_SlaveIP(int* pSlaveIP) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Get_SlaveIP(pSlaveIP); });
}
int KQ_MVD_Light_Get_AllSlaveIP(int* pIDList, int* pCount) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Get_AllSlaveIP(pIDList, pCount); });
}
int KQ_MVD_Light_Slave_Init(int nID) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Slave_Init(nID); });
}
int KQ_MVD_Light_Set_SlaveIP(int nID, int nNewID) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Set_SlaveIP(nID, nNewID); });
}
int KQ_MVD_Light_Set_CommMod(int nID, int nMode) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Set_CommMod(nID, nMode); });
}
int KQ_MVD_Light_Set_Baudrate(int nID, int nCode) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Set_Baudrate(nID, nCode); });
}
int KQ_MVD_Light_Get_CommMod(int nID, int* pMode) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Get_CommMod(nID, pMode); });
}
int KQ_MVD_Light_Get_Baudrate(int nID, int* pCode) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Get_Baudrate(nID, pCode); });
}

int KQ_MVD_LoadLightParam(int nID, const char* pFileName) {
  return Serialised([&] { return theApp.KQ_MVD_LoadLightParam(nID, pFileName); });
}
int KQ_MVD_SaveLightParam(int nID, const char* pFileName) {
  return Serialised([&] { return theApp.KQ_MVD_SaveLightParam(nID, pFileName); });
}

int KQ_MVD_Light_Set_Intensity(int nID, int nChannel, int nIntensity) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Set_Intensity(nID, nChannel, nIntensity); });
}
int KQ_MVD_Light_Get_Intensity(int nID, int nChannel, int* pIntensity) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Get_Intensity(nID, nChannel, pIntensity); });
}
int KQ_MVD_Light_Set_AllIntensity(int nID, int nCH0, int nCH1, int nCH2, int nCH3) {
  return Serialised(
      [&] { return theApp.KQ_MVD_Light_Set_AllIntensity(nID, nCH0, nCH1, nCH2, nCH3); });
}
int KQ_MVD_Light_Set_Intensity_ChanelSts(int nID, int nStatus, int nCH0, int nCH1, int nCH2,
                                         int nCH3) {
  return Serialised([&] {
    return theApp.KQ_MVD_Light_Set_Intensity_ChanelSts(nID, nStatus, nCH0, nCH1, nCH2, nCH3);
  });
}
int KQ_MVD_Light_SetChStsOnOff(int nID, int nChannel, int nState) {
  return Serialised([&] { return theApp.KQ_MVD_Light_SetChStsOnOff(nID, nChannel, nState); });
}
int KQ_MVD_Light_Set_AllChStsOnOff(int nID, int nState) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Set_AllChStsOnOff(nID, nState); });
}
int KQ_MVD_Light_Get_AllChStsOnOff(int nID, int* pStatus) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Get_AllChStsOnOff(nID, pStatus); });
}
int KQ_MVD_Light_SelChn(int nID, int nChannel) {
  return Serialised([&] { return theApp.KQ_MVD_Light_SelChn(nID, nChannel); });
}

int KQ_MVD_Light_Set_TriggerDelay(int nID, int nChannel, int nDelay) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Set_TriggerDelay(nID, nChannel, nDelay); });
}
int KQ_MVD_Light_Get_TriggerDelay(int nID, int nChannel, int* pDelay) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Get_TriggerDelay(nID, nChannel, pDelay); });
}
int KQ_MVD_Light_Set_StrobeDuration(int nID, int nChannel, int nDuration) {
  return Serialised(
      [&] { return theApp.KQ_MVD_Light_Set_StrobeDuration(nID, nChannel, nDuration); });
}
int KQ_MVD_Light_Get_StrobeDuration(int nID, int nChannel, int* pDuration) {
  return Serialised(
      [&] { return theApp.KQ_MVD_Light_Get_StrobeDuration(nID, nChannel, pDuration); });
}
int KQ_MVD_Light_SetCHMode(int nID, int nChannel, int nMode) {
  return Serialised([&] { return theApp.KQ_MVD_Light_SetCHMode(nID, nChannel, nMode); });
}
int KQ_MVD_Light_GetCHMode(int nID, int nChannel, int* pMode) {
  return Serialised([&] { return theApp.KQ_MVD_Light_GetCHMode(nID, nChannel, pMode); });
}
int KQ_MVD_Light_Set_CurrentOut(int nID, int nChannel, int nCurrent) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Set_CurrentOut(nID, nChannel, nCurrent); });
}
int KQ_MVD_Light_Get_CurrentOut(int nID, int nChannel, int* pCurrent) {
  return Serialised([&] { return theApp.KQ_MVD_Light_Get_CurrentOut(nID, nChannel, pCurrent); });
}
int KQ_MVD_Light_Set_AllCurrentOut(int nID, int nCH0, int nCH1, int nCH2, int nCH3) {
  return Serialised(
      [&] { return theApp.KQ_MVD_Light_Set_AllCurrentOut(nID, nCH0, nCH1, nCH2, nCH3); });
}
int KQ_MVD_Light_Set_CurrentOut_ChanelSts(int nID, int nStatus, int nCH0, int nCH1, int nCH2,
                                          int nCH3) {
  return Serialised([&] {
    return theApp.KQ_MVD_Light_Set_CurrentOut_ChanelSts(nID, nStatus, nCH0, nCH1, nCH2, nCH3);
  });
}

int KQ_MVD_Light_SaveParamToFlash(int nID) {
  return Serialised([&] { return theApp.KQ_MVD_Light_SaveParamToFlash(nID); });
}
int KQ_MVD_Light_Get_ManuInfo(int nID, int* BoardNumb, unsigned char* BoardVersion,
                              unsigned char* BoardReversion, int* ManuYear,
                              unsigned char* ManuMonth, unsigned char* ManuDay, int* BatchNumb) {
  return Serialised([&] {
    return theApp.KQ_MVD_Light_Get_ManuInfo(nID, BoardNumb, BoardVersion, BoardReversion, ManuYear,
                                            ManuMonth, ManuDay, BatchNumb);
  });
}
int KQ_MVD_Light_Get_CurrentVer(int nID, unsigned char* BoardVersion, unsigned char* BoardReversion,
                                unsigned char* PLDVersion) {
  return Serialised([&] {
    return theApp.KQ_MVD_Light_Get_CurrentVer(nID, BoardVersion, BoardReversion, PLDVersion);
  });
}
