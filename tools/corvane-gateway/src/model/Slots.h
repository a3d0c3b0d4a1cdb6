// The values a module holds, one slot each: the image keeps them, the rows
// of model/Values.cpp point into them.
#pragma once

namespace corvane::gateway {

enum Slot : int {
  kIntensity = 0,        // CH0..CH3
  kCurrent = 4,          // CH0..CH3, mA
  kTriggerDelay = 8,     // CH0..CH3, us
  kStrobeDuration = 12,  // CH0..CH3, us
  kMode = 16,            // CH0..CH3
  kSwitch = 20,          // CH0..CH3, 0 off or 1 on
  kManufacturing = 24,   // board number, version, revision, year, month, day, batch
  kVersions = 31,        // software version, software revision, PLD version
  kLineSpeed = 34,
  kCommMode = 35,
  kModuleId = 36,
  kSlotCount = 37,
  kNoSlot = -1  // reads as 0 (the write-only triggers)
};

}  // namespace corvane::gateway
