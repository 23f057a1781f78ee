// SPDX-License-Identifier: MIT
// The threads one conversion or load may use. Whoever starts the work chooses it once (a
// host's entry point, the tool for each model of a batch) and hands it down; no step below
// chooses a count of its own, so a batch's shares hold all the way through.
#pragma once

#include "platform/thread/parallel.h"

namespace tavrin::platform {

struct ThreadBudget {
  // The threads of the steps that keep a core busy (the load, the index file beside the
  // scene file), the calling thread among them: at least 1. With 1 everything is done on
  // the calling thread.
  unsigned threads = 1;
  // The workers of the texture reductions; 1 reduces each image on the calling thread.
  unsigned texture_workers = 1;

  // The machine to itself: a thread per core, and two reduction workers per core. Each
  // reduction is one decode that cannot be split: with somewhat more images than cores, one
  // worker per core would leave most cores idle in a last round, while two let the scheduler
  // share the cores out so that the images finish together (24 of 4096² on 15 cores: the
  // reductions' wait 0.117 -> 0.105 s).
  static ThreadBudget WholeMachine() { return {Cores(), 2 * Cores()}; }
  // A share of the machine (`threads` of its cores, at least 1) for everything.
  static ThreadBudget Share(unsigned threads) {
    const unsigned n = threads > 0 ? threads : 1;
    return {n, n};
  }
};

}  // namespace tavrin::platform
