#pragma once
// The mixer in a graph with a source on each input, and the splice check that the tests and the
// fuzzer share: random packet streams cut into random samples, a random insert point and a random
// order of arrival.

#include <cstddef>
#include <cstdint>
#include <string>

#include "DwaFixtures.h"
#include "DwaMixer.h"

namespace dwatest {

struct MixChain : Chain {
    ComPtr<FeedSource> original;
    ComPtr<FeedSource> insert;
    ComPtr<kel::dwafilters::DwaMixer> mixer;
    HRESULT results[3] = {kel::base::E_FAIL, kel::base::E_FAIL, kel::base::E_FAIL};

    explicit MixChain(uint32_t insertPoint,
                      const MediaType& originalType = packetType(kel::dwaformat::kModeVariable),
                      const MediaType& insertType = packetType(kel::dwaformat::kModeVariable));
    FeedSource& source(int input) { return input == 0 ? *original : *insert; }
};

// Full-rate packets `from` .. `from + count - 1` of a stream tagged `tag`: each filled with the
// tag plus its index.
Bytes tagged(uint8_t tag, int from, int count);

// Empty when the mixer's output is the splice of the two streams that `data` describes, stamped by
// packet count; else what went wrong.
std::string checkRandomSplice(const uint8_t* data, size_t size);

}  // namespace dwatest
