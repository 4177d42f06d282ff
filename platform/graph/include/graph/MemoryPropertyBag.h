#pragma once
// A property bag in memory: names with VARIANT copies, in the order first written.

#include <string>
#include <vector>

#include "com/ComObject.h"
#include "graph/Properties.h"

namespace kel::graph {

class MemoryPropertyBag : public kel::com::ComObject<IPropertyBag> {
public:
    explicit MemoryPropertyBag(IUnknown* outer = nullptr);
    ~MemoryPropertyBag() override;

    HRESULT Read(const char16_t* name, VARIANT* value) override;
    HRESULT Write(const char16_t* name, const VARIANT* value) override;

    std::vector<std::u16string> names() const;

private:
    struct Entry {
        std::u16string name;
        VARIANT value;
    };
    std::vector<Entry> m_entries;
};

}  // namespace kel::graph
