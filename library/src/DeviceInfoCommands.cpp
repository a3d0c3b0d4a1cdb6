// The module as a whole: flash store, manufacturing record, versions.
#include "Command.h"
#include "Corvane.h"

using namespace corvane;

namespace {

constexpr Command kSaveFlash = RegisterWrite(REG_SAVE_FLASH);
// 16 bytes: board number (2), version, revision, year - 2000, month, day,
// batch number (2), from byte 4 on.
constexpr Command kGetManuInfo = RegisterRead(REG_MANU_INFO, 16, Value::None, 0);
constexpr Command kGetPLDVersion = RegisterRead(REG_PLD_VERSION, 8, Value::Byte, 4);
// No register byte; reply bytes 3 and 4 are the version, so byte 3 is not
// checked against a code.
constexpr Command kGetSoftVersion{FC_SOFT_VERSION, kNoRegister, ReplyCheck{8, 0, false, true, 5}};

constexpr int kFirstYear = 2000;

}  // namespace

int CCorvaneApp::KQ_MVD_Light_SaveParamToFlash(int nID) { return Write(*this, nID, kSaveFlash); }

int CCorvaneApp::KQ_MVD_Light_Get_ManuInfo(int nID, int* BoardNumb, unsigned char* BoardVersion,
                                           unsigned char* BoardReversion, int* ManuYear,
                                           unsigned char* ManuMonth, unsigned char* ManuDay,
                                           int* BatchNumb) {
  uint8_t r[kMaxFrameBytes];
  if (!Send(*this, nID, kGetManuInfo, r)) return 0;
  *BoardNumb = WordAt(r, 4);
  *BoardVersion = r[6];
  *BoardReversion = r[7];
  *ManuYear = kFirstYear + r[8];
  *ManuMonth = r[9];
  *ManuDay = r[10];
  *BatchNumb = WordAt(r, 11);
  return 1;
}

int CCorvaneApp::KQ_MVD_Light_Get_CurrentVer(int nID, unsigned char* BoardVersion,
                                             unsigned char* BoardReversion,
                                             unsigned char* PLDVersion) {
  // PLDVersion is written as soon as its exchange passed, even if the
  // software version then fails.
  if (!Read(*this, nID, kGetPLDVersion, PLDVersion)) return 0;
  uint8_t r[kMaxFrameBytes];
  if (!Send(*this, nID, kGetSoftVersion, r)) return 0;
  *BoardVersion = r[3];
  *BoardReversion = r[4];
  return 1;
}
