#pragma once
// Memory for parse nodes and values: fixed-size slots taken from blocks that are never given
// back, with a free list per thread. A parse run makes and drops tens of thousands of them;
// the general allocator then spends its time sorting freed chunks of every size.
// A slot freed on another thread than the one that took it joins that other thread's list.
// Under AddressSanitizer free slots are poisoned, so a use after free is still reported.
// detail::takeSlot and detail::giveSlot are declared with the allocator that uses them.

#include "syntaxengine/SlotAllocator.h"
