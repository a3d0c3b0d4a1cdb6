// The module as a whole: flash store, manufacturing record, versions.
#include "ExportCommand.h"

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
  const corvane_manufacturing info = DecodeManufacturing(r);
  *BoardNumb = info.board_number;
  *BoardVersion = static_cast<unsigned char>(info.board_version);
  *BoardReversion = static_cast<unsigned char>(info.board_revision);
  *ManuYear = info.year;
  *ManuMonth = static_cast<unsigned char>(info.month);
  *ManuDay = static_cast<unsigned char>(info.day);
  *BatchNumb = info.batch_number;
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
  const SoftwareVersion software = DecodeSoftwareVersion(r);
  *BoardVersion = static_cast<unsigned char>(software.version);
  *BoardReversion = static_cast<unsigned char>(software.revision);
  return 1;
}
