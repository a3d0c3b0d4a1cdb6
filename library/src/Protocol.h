// The gateway's name for LineFacts.h, until it includes corvane/facts.hpp
// and corvane/line.h instead.
#pragma once

#include "LineFacts.h"
