// The exports' port and exchange, on their line, and the presence check.
#include "CommandTable.h"
#include "CorvaneApp.h"

using namespace corvane;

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

int CCorvaneApp::Exchange(const Frame& request, const ReplyCheck& check, uint8_t* reply,
                          ReadSpeed speed) {
  return m_line.Exchange(request, check, reply, speed) == CORVANE_OK ? 1 : 0;
}

int CCorvaneApp::PingModule(int nID) {
  uint8_t reply[kMaxFrameBytes];
  return Exchange(BuildFrame(nID, kPing.function, {}), kPing.reply, reply, ReadSpeed::Fast);
}

int CCorvaneApp::KQ_MVD_Slave_ConnectSts() {
  uint8_t reply[kMaxFrameBytes];
  return Exchange(BuildFrame(m_nDesID, kPing.function, {}), kPing.reply, reply);
}
