// Intensity and channel switching. Every write is acknowledged with 'a' and
// the echoed ID, except the single-channel switch (see its row).
#include <algorithm>

#include "ExportCommand.h"

using namespace corvane;

namespace {

int ClampIntensity(int nIntensity) { return std::clamp<int>(nIntensity, 0, CORVANE_MAX_INTENSITY); }

}  // namespace

int CCorvaneApp::KQ_MVD_Light_Set_Intensity(int nID, int nChannel, int nIntensity) {
  return Write(*this, nID, kSetIntensity, std::clamp(nChannel, 0, kChannels - 1), ClampIntensity(nIntensity));
}

int CCorvaneApp::KQ_MVD_Light_Get_Intensity(int nID, int nChannel, int* pIntensity) {
  if (!IsChannel(nChannel)) return 0;
  return Read(*this, nID, kGetIntensity, pIntensity, nChannel);
}

int CCorvaneApp::KQ_MVD_Light_Set_AllIntensity(int nID, int nCH0, int nCH1, int nCH2, int nCH3) {
  return Write(*this, nID, kSetAllIntensity, 0, ClampIntensity(nCH0), ClampIntensity(nCH1),
               ClampIntensity(nCH2), ClampIntensity(nCH3));
}

int CCorvaneApp::KQ_MVD_Light_Set_Intensity_ChanelSts(int nID, int nStatus, int nCH0, int nCH1,
                                                      int nCH2, int nCH3) {
  // Every value as its low 8 bits; the status byte travels last.
  return Write(*this, nID, kSetIntensityStatus, 0, nCH0, nCH1, nCH2, nCH3, nStatus);
}

int CCorvaneApp::KQ_MVD_Light_SetChStsOnOff(int nID, int nChannel, int nState) {
  // A negative state is not corrected: its low 8 bits are sent.
  return Write(*this, nID, kSwitchChannel, std::clamp(nChannel, 0, kChannels - 1), std::min<int>(nState, CORVANE_MAX_SWITCH));
}

int CCorvaneApp::KQ_MVD_Light_Set_AllChStsOnOff(int nID, int nState) {
  return Write(*this, nID, kSwitchAll, 0, std::clamp(nState, 0, 1));
}

int CCorvaneApp::KQ_MVD_Light_Get_AllChStsOnOff(int nID, int* pStatus) {
  return Read(*this, nID, kGetAllStatus, pStatus);
}

int CCorvaneApp::KQ_MVD_Light_SelChn(int nID, int nChannel) {
  if (!IsChannel(nChannel)) return 0;
  return Write(*this, nID, kSelectChannel, nChannel);
}
