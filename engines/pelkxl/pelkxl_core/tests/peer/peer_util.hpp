#pragma once
// The shared peer-test helpers under their short name.
#include "test_support/peer.hpp"

namespace peer = test_support::peer;
