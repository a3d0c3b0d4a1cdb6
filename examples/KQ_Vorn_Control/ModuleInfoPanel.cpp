// Module information: board number, hardware, software and logic versions.
#include "Corvane.h"
#include "KQ_Vorn_ControlDlg.h"
#include "Resource.h"
#include "TextFormat.h"
#include "ui/Waiting.h"

namespace {

// Whole part plus hundredths: 2 and 5 give 2.05, 1 and 123 give 2.23. Kept
// in single precision as the module's tools show it; "%.2f" rounds it back.
float VersionNumber(unsigned char whole, unsigned char hundredths) {
  return static_cast<float>(whole + hundredths / 100.0);
}

}  // namespace

// The library writes the outputs only on success; after a failed read the
// edit is emptied, so no number from an earlier module or from nowhere is
// shown as this module's.
void CKQ_Vorn_ControlDlg::OnBnClickedModuleModel() {
  ui::WaitCursor wait;
  int BoardNumb = 0, ManuYear = 0, BatchNumb = 0;
  unsigned char BoardVersion = 0, BoardReversion = 0, ManuMonth = 0, ManuDay = 0;
  const int read = KQ_MVD_Light_Get_ManuInfo(m_nModuleID, &BoardNumb, &BoardVersion, &BoardReversion, &ManuYear,
                                             &ManuMonth, &ManuDay, &BatchNumb);
  std::string strData;
  if (read == 1) {
    strData += FormatText("板型号: SN%d \r\n", BoardNumb);
    strData += FormatText("PCB硬件版本:%.2f \r\n", VersionNumber(BoardVersion, BoardReversion));
  }
  SetDlgItemText(IDC_EDIT_MODULE_MODEL, strData);
}

// A read whose second exchange fails has written the logic version only;
// that half answer is not shown either.
void CKQ_Vorn_ControlDlg::OnBnClickedModuleVersion() {
  ui::WaitCursor wait;
  unsigned char BoardVersion = 0, BoardReversion = 0, PLDVersion = 0;
  const int read = KQ_MVD_Light_Get_CurrentVer(m_nModuleID, &BoardVersion, &BoardReversion, &PLDVersion);
  std::string strData;
  if (read == 1) {
    strData += FormatText("模块软件版本： %.2f \r\n", VersionNumber(BoardVersion, BoardReversion));
    strData += PLDVersion == 0 ? std::string("模块PLD版本：  DNP") : FormatText("模块PLD版本：  0x%x", PLDVersion);
  }
  SetDlgItemText(IDC_EDIT_MODULE_VERSION, strData);
}
