// The one exchange every command runs, and the presence check built on it.
#include "CommandTable.h"
#include "CorvaneApp.h"

using namespace corvane;

int CCorvaneApp::Exchange(const Frame& request, const ReplyCheck& check, uint8_t* reply,
                          ReadSpeed speed) {
  if (WritePort(request.bytes, request.size) == 0) return 0;
  int count = speed == ReadSpeed::Fast ? ReadReplyFast(reply, check.length)
                                       : ReadReply(reply, check.length);
  return ReplyAccepted(reply, count, check, request.bytes[2]) ? 1 : 0;
}

int CCorvaneApp::PingModule(int nID) {
  uint8_t reply[kMaxFrameBytes];
  return Exchange(BuildFrame(nID, kPing.function, {}), kPing.reply, reply, ReadSpeed::Fast);
}

int CCorvaneApp::KQ_MVD_Slave_ConnectSts() {
  uint8_t reply[kMaxFrameBytes];
  return Exchange(BuildFrame(m_nDesID, kPing.function, {}), kPing.reply, reply);
}
