// Parameter file and flash buttons.
#include <unistd.h>

#include <optional>
#include <string>

#include "Corvane.h"
#include "KQ_Vorn_ControlDlg.h"
#include "ModuleId.h"
#include "Resource.h"
#include "ui/Waiting.h"

namespace {

// "<working directory>/Option.ini". A working directory that does not fit the
// buffer (or no longer exists) gives nothing: a cut-off path would name
// another file.
std::optional<std::string> ParamFileName() {
  char sz[260];
  if (::getcwd(sz, sizeof sz) == nullptr) return std::nullopt;
  return std::string(sz) + "/Option.ini";
}

// The library takes any ID and would make it its current module; an ID no
// module can have is refused here, as is a path that does not fit.
bool CallOnParamFile(int (*fileCall)(int, const char*), int moduleId) {
  const std::optional<std::string> strFileName = ParamFileName();
  return strFileName && IsModuleId(moduleId) && fileCall(moduleId, strFileName->c_str()) == 1;
}

}  // namespace

// Loading sends nothing and changes no control: it sets the library's port,
// speed and current module.
void CKQ_Vorn_ControlDlg::OnBnClickedLoadFile() {
  m_nModuleID = GetDlgItemInt(IDC_EDIT_MODULE_ID);
  MessageBox(CallOnParamFile(KQ_MVD_LoadLightParam, m_nModuleID) ? "参数载入成功!" : "参数载入失败!");
}

void CKQ_Vorn_ControlDlg::OnBnClickedSaveFile() {
  m_nComPort = GetDlgItemInt(IDC_EDIT_PORT);
  const char* outcome;
  {
    ui::WaitCursor wait;  // the presence check and the 16 reads of the save
    if (KQ_MVD_Slave_ConnectSts() == 0)
      outcome = kModuleNotConnected;
    else  // the module m_nModuleID names, not the ID edit's
      outcome = CallOnParamFile(KQ_MVD_SaveLightParam, m_nModuleID) ? "参数保存成功!" : "参数保存失败!";
  }
  MessageBox(outcome);
}

// Neither presence test nor result: the library refuses an invalid ID
// without sending.
void CKQ_Vorn_ControlDlg::OnBnClickedSaveFlash() {
  m_nModuleID = GetDlgItemInt(IDC_EDIT_MODULE_ID);
  ui::WaitCursor wait;
  KQ_MVD_Light_SaveParamToFlash(m_nModuleID);
}
