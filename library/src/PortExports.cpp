// The exports' port and its byte-level reads and writes, and the presence
// checks.
#include "CorvaneApp.h"
#include "RunCommand.h"

using namespace corvane;
using ReadSpeed = corvane_line::ReadSpeed;

int CCorvaneApp::OpenComPort() {
  return m_line.Open(DevicePath(m_nPortNum), m_nBaudrate) == CORVANE_OK ? 1 : 0;
}

void CCorvaneApp::ClosePort() { m_line.Close(); }

int CCorvaneApp::WritePort(const uint8_t* bytes, int count) { return m_line.Write(bytes, count); }

int CCorvaneApp::ReadReply(uint8_t* buffer, int length) {
  return m_line.ReadReply(buffer, length, ReadSpeed::Normal);
}

int CCorvaneApp::ReadReplyFast(uint8_t* buffer, int length) {
  return m_line.ReadReply(buffer, length, ReadSpeed::Fast);
}

// Both pings are sent to any ID, as they always have been.
int CCorvaneApp::PingModule(int nID) { return Ping(m_line, nID, ReadSpeed::Fast) == CORVANE_OK; }

int CCorvaneApp::KQ_MVD_Slave_ConnectSts() { return Ping(m_line, m_nDesID) == CORVANE_OK; }
