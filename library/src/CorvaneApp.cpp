// The process-wide state object, the port exports and the parameter table.
#include "CorvaneApp.h"

#include <optional>
#include <string>

#include "ExportCommand.h"
#include "ParamFile.h"

using namespace corvane;

CCorvaneApp theApp;  // constructed when the library is loaded

CCorvaneApp::~CCorvaneApp() {
  // The port is left open: the operating system closes it at process end.
  m_line.Abandon();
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

int CCorvaneApp::KQ_MVD_LoadLightParam(int nID, const char* pFileName) {
  if (pFileName == nullptr) return 1;
  Tag_SlaveIPParam param;
  param.nSlaveIP = nID;
  FindSlaveParam(param);
  // An unreadable file or key gives the defaults, a value without digits 0.
  params::Texts texts;
  std::string why;
  params::ReadTexts(pFileName, nID, texts, why);
  const params::Loaded loaded = params::Unchecked(texts, nID);
  m_nPortNum = loaded.port;
  m_nBaudrate = loaded.baud;
  m_nDesID = static_cast<uint8_t>(loaded.module);
  StoreSlaveParam(param);
  return 1;
}

// A read that fails leaves its key out: a new file then lacks the key, and
// an existing one keeps its last real value. 0 when the file could not be
// written.
int CCorvaneApp::KQ_MVD_SaveLightParam(int nID, const char* pFileName) {
  if (pFileName == nullptr) return 1;
  m_nDesID = static_cast<uint8_t>(nID);
  auto read = [&](const Command& get, int channel, int* value) {
    return Read(*this, nID, get, value, channel) ? CORVANE_OK : CORVANE_ERR_NO_ANSWER;
  };
  std::string why;
  const params::Connection connection{m_nPortNum, m_nBaudrate, m_nDesID};
  return params::Save(pFileName, nID, connection, read, params::Unread::Skip, why) == CORVANE_OK
             ? 1
             : 0;
}
