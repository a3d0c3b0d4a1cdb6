// The dialog on the simulated line with the library put where "连接端口" and
// "连接模块" would leave it, without going through those panels.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Corvane.h"
#include "DialogTestSupport.h"
#include "KQ_Vorn_ControlDlg.h"
#include "Resource.h"

namespace kqtest {

class PanelFixture : public SimDialogFixture {
 protected:
  explicit PanelFixture(std::vector<int> modules = {3, 10}) : SimDialogFixture(std::move(modules)) {}

  void TearDown() override {
    // Closing sends four switch commands to the dialog's module; one that
    // is silent would cost seconds per test.
    if (dlg) dlg->m_nModuleID = -1;
    RestoreLibraryDefaults();
    SimDialogFixture::TearDown();
  }

  // COM3 open at 9600 bit/s, `id` the library's current module and the
  // dialog's, the simulator's log cleared.
  void ConnectModule(int id) {
    // An earlier test may have loaded another speed; with the port closed the
    // speed is only stored (the command itself cannot go out).
    KQ_MVD_Light_Disconnect();
    KQ_MVD_Light_Set_Baudrate(10, 1);
    ASSERT_EQ(KQ_MVD_Light_Set_PortNum_Config(3), 1);
    KQ_MVD_Light_Slave_Connect(id);
    dlg->m_nModuleID = id;
    dlg->SetDlgItemInt(IDC_EDIT_MODULE_ID, id);
    line.ClearLog();
  }

  // The library's state as it is when loaded (port 1, 9600 bit/s, module 10,
  // port closed), for the tests that come after. While CORVANE_PORT_DIR
  // still names the test's folder, reopening port 1 finds nothing.
  static void RestoreLibraryDefaults() {
    KQ_MVD_Light_Disconnect();
    KQ_MVD_Light_Set_Baudrate(10, 1);
    KQ_MVD_Light_Set_PortNum_Config(1);
    KQ_MVD_Light_Disconnect();
    KQ_MVD_Light_Slave_Connect(10);
  }
};

}  // namespace kqtest
