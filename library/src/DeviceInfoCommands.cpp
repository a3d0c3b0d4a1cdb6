// The module as a whole: flash store, manufacturing record, versions.
#include "Command.h"

using namespace corvane;

int CCorvaneApp::KQ_MVD_Light_SaveParamToFlash(int nID) { return Write(*this, nID, kSaveFlash); }

int CCorvaneApp::KQ_MVD_Light_Get_ManuInfo(int nID, int* BoardNumb, unsigned char* BoardVersion,
                                           unsigned char* BoardReversion, int* ManuYear,
                                           unsigned char* ManuMonth, unsigned char* ManuDay,
                                           int* BatchNumb) {
  if (!BoardNumb || !BoardVersion || !BoardReversion || !ManuYear || !ManuMonth || !ManuDay ||
      !BatchNumb)
    return 0;
  uint8_t r[kMaxFrameBytes];
  if (!Send(*this, nID, kGetManuInfo, r)) return 0;
  *BoardNumb = WordAt(r, 4);
  *BoardVersion = r[6];
  *BoardReversion = r[7];
  *ManuYear = kFirstManufacturingYear + r[8];
  *ManuMonth = r[9];
  *ManuDay = r[10];
  *BatchNumb = WordAt(r, 11);
  return 1;
}

int CCorvaneApp::KQ_MVD_Light_Get_CurrentVer(int nID, unsigned char* BoardVersion,
                                             unsigned char* BoardReversion,
                                             unsigned char* PLDVersion) {
  if (!BoardVersion || !BoardReversion || !PLDVersion) return 0;
  // PLDVersion is written as soon as its exchange passed, even if the
  // software version then fails.
  if (!Read(*this, nID, kGetPLDVersion, PLDVersion)) return 0;
  uint8_t r[kMaxFrameBytes];
  if (!Send(*this, nID, kGetSoftVersion, r)) return 0;
  *BoardVersion = r[3];
  *BoardReversion = r[4];
  return 1;
}
