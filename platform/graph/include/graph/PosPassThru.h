#pragma once
// IMediaSeeking of a filter's output passed to the pin upstream of its input. Times go
// up through toUpstream and come back through fromUpstream (both identity here; a
// filter that changes the stream's speed overrides them). VFW_E_NOT_CONNECTED while the
// input is unconnected, E_NOTIMPL when the upstream pin does not seek.

#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "graph/Seeking.h"

namespace kel::graph {

class PosPassThru : public kel::com::ComObject<IMediaSeeking> {
public:
    // owner: the unknown that answers IMediaSeeking through this object; input: the
    // filter's input pin, not referenced (it outlives this object).
    PosPassThru(IUnknown* owner, IPin* input);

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

protected:
    virtual LONGLONG toUpstream(LONGLONG time) { return time; }
    virtual LONGLONG fromUpstream(LONGLONG time) { return time; }

private:
    HRESULT upstream(kel::com::ComPtr<IMediaSeeking>& seeking);
    IPin* m_input;
};

}  // namespace kel::graph
