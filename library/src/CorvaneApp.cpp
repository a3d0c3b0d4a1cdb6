// The process-wide state object, the port exports and the parameter table.
#include "CorvaneApp.h"

CCorvaneApp theApp;  // constructed when the library is loaded

CCorvaneApp::~CCorvaneApp() {
  // The port is left open: the operating system closes it at process end.
  m_line.Abandon();
  m_arrSlaveParam.clear();
  m_arrSlaveParam.shrink_to_fit();
}

int CCorvaneApp::KQ_MVD_ComPort_Connect() { return OpenComPort() ? 1 : 0; }

int CCorvaneApp::KQ_MVD_Light_Disconnect() {
  if (IsPortOpen()) ClosePort();
  return 1;
}

int CCorvaneApp::KQ_MVD_Light_Set_PortNum_Config(int nPortNum) {
  m_nPortNum = nPortNum;
  KQ_MVD_Light_Disconnect();
  return KQ_MVD_ComPort_Connect();
}

int CCorvaneApp::KQ_MVD_Light_Get_PortNum_Config(int* pPortNum) {
  if (pPortNum == nullptr) return 0;
  *pPortNum = m_nPortNum;
  return 1;
}

int CCorvaneApp::KQ_MVD_Light_Slave_Connect(int nID) {
  m_nDesID = static_cast<uint8_t>(nID);
  return m_nDesID;
}

void CCorvaneApp::FindSlaveParam(Tag_SlaveIPParam& param) const {
  for (const Tag_SlaveIPParam& p : m_arrSlaveParam) {
    if (p.nSlaveIP == param.nSlaveIP) {
      param = p;
      return;
    }
  }
}

void CCorvaneApp::StoreSlaveParam(const Tag_SlaveIPParam& param) {
  for (Tag_SlaveIPParam& p : m_arrSlaveParam) {
    if (p.nSlaveIP == param.nSlaveIP) {
      p = param;
      return;
    }
  }
  m_arrSlaveParam.push_back(param);
}
