#pragma once
// The Animation pin's scheduler: animation controls and animation packets of
// types 1, 2 and 4; type-3 packets give no sample. The first fill of the
// scheduler's life delivers the file's first animation chunk.

#include "kelschedule/CKELEventScheduler.h"

namespace kel::schedule {

using kel::base::HRESULT;

class CKELAnimationScheduler : public CKELEventScheduler {
public:
    explicit CKELAnimationScheduler(const kel::model::KelFile& file);

    HRESULT FillSample(SchedulerSample& sample) override;
    ScheduledEvent NextEvent() override;
    HRESULT WriteSample(const ScheduledEvent& event, SchedulerSample& sample) override;

private:
    bool m_firstFill = true;
};

}  // namespace kel::schedule
