/*
 * Keeps modules' last known values in an array indexed by module ID. Add marks a module present
 * with its values unread, Store fills them in, and Read serves them unless the line is lost or the
 * module silent too long. Each method takes the non-recursive mutex itself, so none may call
 * another, and two calls in a row can see different states.
 */
#include "line/Image.h"

namespace corvane::gateway {

Image::Answer Image::Read(int module, const std::vector<int>& slots, std::vector<int>& out) const {
  std::lock_guard lock(mutex_);
  if (lost_) return Answer::kLineLost;
  if (!Valid(module) || !modules_[module].present) return Answer::kNotAnswering;
  const Module& m = modules_[module];
  if (!m.answering && Clock::now() - m.heard > silentAfter_) return Answer::kNotAnswering;
  out.clear();
  for (int slot : slots) {
    int value = slot == kNoSlot ? 0 : modules_[module].values[slot];
    // One slot never read refuses the whole request, and out may by then be partly filled: it
    // counts only with kOk.
    if (value < 0) return Answer::kNotAnswering;
    out.push_back(value);
  }
  return Answer::kOk;
}

void Image::Add(int module) {
  std::lock_guard lock(mutex_);
  if (!Valid(module)) return;
  Module& m = modules_[module];
  m.present = true;
  m.answering = false;
  m.values.fill(-1);
  // The ID is known without a read, so this slot alone does not start as -1.
  m.values[kModuleId] = module;
}

bool Image::Has(int module) const {
  std::lock_guard lock(mutex_);
  return Valid(module) && modules_[module].present;
}

std::vector<int> Image::Modules() const {
  std::lock_guard lock(mutex_);
  std::vector<int> ids;
  for (int id = CORVANE_FIRST_MODULE_ID; id <= CORVANE_LAST_MODULE_ID; ++id)
    if (modules_[id].present) ids.push_back(id);
  return ids;
}

void Image::Store(int module, int slot, const int* values, int count) {
  std::lock_guard lock(mutex_);
  if (!Valid(module) || !modules_[module].present || slot == kNoSlot) return;
  for (int i = 0; i < count; ++i) modules_[module].values[slot + i] = values[i];
}

void Image::SetAnswering(int module, bool answering) {
  std::lock_guard lock(mutex_);
  if (Valid(module)) modules_[module].answering = answering;
}

void Image::Heard(int module) {
  std::lock_guard lock(mutex_);
  if (Valid(module)) modules_[module].heard = Clock::now();
}

bool Image::Answering(int module) const {
  std::lock_guard lock(mutex_);
  return Valid(module) && modules_[module].present && modules_[module].answering;
}

int Image::Unknown(int module, int slot, int count) const {
  std::lock_guard lock(mutex_);
  if (!Valid(module)) return slot;
  // With slot 4 and count 3 this checks 4, 5 and 6, and returns 5 if that is the first still
  // negative.
  for (int i = slot; i < slot + count; ++i)
    if (modules_[module].values[i] < 0) return i;
  return -1;
}

void Image::Renumber(int from, int to) {
  std::lock_guard lock(mutex_);
  // Equal IDs must stop here, or the reset of the old entry below would wipe the module just
  // copied.
  if (!Valid(from) || !Valid(to) || from == to) return;
  modules_[to] = modules_[from];
  modules_[to].values[kModuleId] = to;
  modules_[from] = Module{};
}

Image::Snapshot Image::Take(int module) const {
  std::lock_guard lock(mutex_);
  if (!Valid(module)) return {};
  const Module& m = modules_[module];
  return {m.present, m.answering, m.heard, m.values};
}

bool Image::SetLost(bool lost) {
  std::lock_guard lock(mutex_);
  bool changed = lost_ != lost;
  lost_ = lost;
  return changed;
}

bool Image::Lost() const {
  std::lock_guard lock(mutex_);
  return lost_;
}

}  // namespace corvane::gateway
