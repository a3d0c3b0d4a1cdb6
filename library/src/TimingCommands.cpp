// Trigger delay, strobe duration, control mode and output current.
// 16-bit values go low byte first in a write and come back high byte first.
#include <algorithm>

#include "ExportCommand.h"

using namespace corvane;

namespace {

// A per-channel 16-bit setting and its read.
struct ChannelWord {
  const Command& set;
  const Command& get;
};
constexpr ChannelWord kTriggerDelay{kSetTriggerDelay, kGetTriggerDelay};
constexpr ChannelWord kStrobeDuration{kSetStrobeDuration, kGetStrobeDuration};
constexpr ChannelWord kCurrentOut{kSetCurrentOut, kGetCurrentOut};

// The mode commands accept a fifth channel number.
int ClampModeChannel(int nChannel) { return std::clamp(nChannel, 0, 4); }

// Values are not clamped: 65536 travels as 00 00 and -1 as FF 00.
int SetWord(CCorvaneApp& app, int nID, const ChannelWord& w, int nChannel, int nValue) {
  if (!IsChannel(nChannel)) return 0;
  return Write(app, nID, w.set, nChannel, LowByte(nValue), HighByte(nValue));
}

int GetWord(CCorvaneApp& app, int nID, const ChannelWord& w, int nChannel, int* pValue) {
  if (!IsChannel(nChannel)) return 0;
  return Read(app, nID, w.get, pValue, nChannel);
}

int SetFourWords(CCorvaneApp& app, int nID, const Command& c, int nCH0, int nCH1, int nCH2,
                 int nCH3, auto... trailer) {
  if (!IsModuleId(nID)) return 0;
  const int values[] = {nCH0, nCH1, nCH2, nCH3};
  return WriteFourWords(app.ExportLine(), nID, c, values, trailer...) == CORVANE_OK ? 1 : 0;
}

}  // namespace

int CCorvaneApp::KQ_MVD_Light_Set_TriggerDelay(int nID, int nChannel, int nDelay) {
  return SetWord(*this, nID, kTriggerDelay, nChannel, nDelay);
}
int CCorvaneApp::KQ_MVD_Light_Get_TriggerDelay(int nID, int nChannel, int* pDelay) {
  return GetWord(*this, nID, kTriggerDelay, nChannel, pDelay);
}
int CCorvaneApp::KQ_MVD_Light_Set_StrobeDuration(int nID, int nChannel, int nDuration) {
  return SetWord(*this, nID, kStrobeDuration, nChannel, nDuration);
}
int CCorvaneApp::KQ_MVD_Light_Get_StrobeDuration(int nID, int nChannel, int* pDuration) {
  return GetWord(*this, nID, kStrobeDuration, nChannel, pDuration);
}
int CCorvaneApp::KQ_MVD_Light_Set_CurrentOut(int nID, int nChannel, int nCurrent) {
  return SetWord(*this, nID, kCurrentOut, nChannel, nCurrent);
}
int CCorvaneApp::KQ_MVD_Light_Get_CurrentOut(int nID, int nChannel, int* pCurrent) {
  return GetWord(*this, nID, kCurrentOut, nChannel, pCurrent);
}

int CCorvaneApp::KQ_MVD_Light_SetCHMode(int nID, int nChannel, int nMode) {
  // A mode above 4 is refused; a negative one is sent as its low 8 bits.
  if (nMode > CORVANE_MAX_MODE) return 0;
  return Write(*this, nID, kSetCHMode, ClampModeChannel(nChannel), nMode);
}

int CCorvaneApp::KQ_MVD_Light_GetCHMode(int nID, int nChannel, int* pMode) {
  return Read(*this, nID, kGetCHMode, pMode, ClampModeChannel(nChannel));
}

int CCorvaneApp::KQ_MVD_Light_Set_AllCurrentOut(int nID, int nCH0, int nCH1, int nCH2, int nCH3) {
  return SetFourWords(*this, nID, kSetAllCurrentOut, nCH0, nCH1, nCH2, nCH3);
}

int CCorvaneApp::KQ_MVD_Light_Set_CurrentOut_ChanelSts(int nID, int nStatus, int nCH0, int nCH1,
                                                       int nCH2, int nCH3) {
  // The status byte travels last, after the four currents.
  return SetFourWords(*this, nID, kSetCurrentStatus, nCH0, nCH1, nCH2, nCH3, nStatus);
}
