#pragma once
// The standard filters as a server's filter table (class objects, class keys and mapper
// entries), and the byte-stream file types they read: the check bytes under
// "Media Type\{MEDIATYPE_Stream}\{subtype}" with the file source as "Source Filter".

#include <span>

#include "graph/FilterTemplates.h"

namespace kel::graphfilters {

using kel::base::HRESULT;
using kel::graph::FilterTemplate;

std::span<const FilterTemplate> standardFilterTemplates();

HRESULT registerStandardFileTypes() noexcept;
HRESULT unregisterStandardFileTypes() noexcept;

}  // namespace kel::graphfilters
