// The one exchange every command runs, and the presence check built on it.
#include "CorvaneApp.h"

using namespace corvane;

int CCorvaneApp::Exchange(const Frame& request, const ReplyCheck& check, uint8_t* reply,
                          ReadSpeed speed) {
  if (WritePort(request.bytes, request.size) == 0) return 0;
  int count = speed == ReadSpeed::Fast ? ReadReplyFast(reply, check.length)
                                       : ReadReply(reply, check.length);
  return ReplyAccepted(reply, count, check, request.bytes[2]) ? 1 : 0;
}

// Ping replies are not compared with the ID: on a shared line any module's
// valid ping reply counts.
static constexpr ReplyCheck kPingReply = Reply(7, RC_PING_ACK, false);

int CCorvaneApp::PingModule(int nID) {
  uint8_t reply[kMaxFrameBytes];
  return Exchange(BuildFrame(nID, FC_PING, {}), kPingReply, reply, ReadSpeed::Fast);
}

int CCorvaneApp::KQ_MVD_Slave_ConnectSts() {
  uint8_t reply[kMaxFrameBytes];
  return Exchange(BuildFrame(m_nDesID, FC_PING, {}), kPingReply, reply);
}
