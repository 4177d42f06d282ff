#pragma once
// IMediaSeeking for a source, in media time: it keeps duration, start, stop and rate
// under the owner's lock and calls ChangeStart, ChangeStop or ChangeRate (required)
// after the lock is left. An object of its own whose references and queries go to the
// owner (a filter or a pin), which answers IMediaSeeking through it.

#include "base/CriticalSection.h"
#include "com/ComObject.h"
#include "graph/Seeking.h"

namespace kel::graph {

class SourceSeeking : public kel::com::ComObject<IMediaSeeking> {
public:
    SourceSeeking(IUnknown* owner, kel::base::CriticalSection& lock,
                  DWORD capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                       AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos |
                                       AM_SEEKING_CanGetDuration);

    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT CheckCapabilities(DWORD* capabilities) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

    // Set by the owner under its lock.
    void setDuration(REFERENCE_TIME duration);
    REFERENCE_TIME duration() const;
    REFERENCE_TIME start() const;
    REFERENCE_TIME stop() const;
    double rate() const;

protected:
    virtual HRESULT ChangeStart() = 0;
    virtual HRESULT ChangeStop() = 0;
    virtual HRESULT ChangeRate() = 0;

    kel::base::CriticalSection& m_lock;
    DWORD m_capabilities;
    REFERENCE_TIME m_duration = 0;
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_stop = 0;
    double m_rate = 1.0;
};

}  // namespace kel::graph
