/*
 * Plays a shared serial line: a well-formed frame is offered to each module, and those whose
 * current ID and speed match handle it. Their replies merge into the bytes the host would see,
 * while the texts for the log build up alongside. Modules keep their state between calls, so a
 * request that changes an ID or a speed affects the next Receive.
 */
#include "sim/Line.h"

#include <algorithm>

#include "sim/FrameReader.h"

namespace corvane::sim {

Module* Line::Find(int id) {
  for (Module& m : modules_)
    if (m.State().id == id) return &m;
  return nullptr;
}

const Module* Line::Find(int id) const { return const_cast<Line*>(this)->Find(id); }

Line::Answer Line::Receive(const std::vector<uint8_t>& frame, int hostSpeed) {
  Answer answer;
  if (!WellFormed(frame.data(), frame.size())) {
    answer.request = "bad frame";
    return answer;
  }
  // WellFormed has ensured at least 7 bytes, so these offsets exist. The body lies between the
  // function and the last three bytes, and is empty in a 7-byte frame.
  Request request{frame[2], frame[3], {frame.begin() + 4, frame.end() - 3}};
  answer.request = "module " + std::to_string(request.id) + ": " + Module::Describe(request);

  std::vector<Frame> replies;
  std::string notes;
  for (Module& m : modules_) {
    if (m.State().id != request.id) {
      answer.others.push_back(m.State().id);
      continue;
    }
    // At another speed the module sees only garbled bytes and keeps quiet.
    if (m.LineSpeed() != hostSpeed) {
      notes += " (not understood: the module listens at " + std::to_string(m.LineSpeed()) +
               " bit/s, the host sends at " +
               (hostSpeed > 0 ? std::to_string(hostSpeed) + " bit/s)" : "another speed)");
      continue;
    }
    // Handle may give the module a new ID, so the texts use request.id, the one the host
    // addressed.
    if (std::optional<Frame> reply = m.Handle(request)) {
      replies.push_back(*reply);
      answer.replyText =
          "module " + std::to_string(request.id) + ": " + Module::DescribeReply(request, *reply);
    } else {
      notes += " (no answer)";
    }
  }
  if (replies.empty()) {
    answer.request += notes.empty() ? " (no such module)" : notes;
    return answer;
  }
  // Two modules that answer at once drive the line together: a low bit wins.
  std::vector<uint8_t> bytes(replies[0].bytes, replies[0].bytes + replies[0].size);
  // A shorter reply is padded with 0xFF, which leaves the other's bits alone; 0x0A and 0x03
  // together give 0x02.
  for (size_t i = 1; i < replies.size(); ++i) {
    const Frame& r = replies[i];
    if (static_cast<size_t>(r.size) > bytes.size()) bytes.resize(r.size, 0xFF);
    for (int b = 0; b < r.size; ++b) bytes[b] &= r.bytes[b];
  }
  if (replies.size() > 1)
    answer.replyText = std::to_string(replies.size()) + " modules with ID " +
                       std::to_string(request.id) + " answered at once: garbled";
  answer.reply = std::move(bytes);
  return answer;
}

}  // namespace corvane::sim
