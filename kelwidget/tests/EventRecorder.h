/*
 * Stands in for a host's event sink: Invoke checks the flags and locale of a call, sorts its
 * arguments by type into a Fired record and appends that to events, which a test reads directly.
 * Invoke answers S_OK even when those checks fail, so a wrong flag shows as a test failure and not
 * as a refused call.
 */
#pragma once
// A sink of the player control's events for tests: what each Invoke brought.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/Bstr.h"
#include "com/ComObject.h"
#include "kelwidget/IKELPlayCtl.h"

namespace keltest {

namespace hr = kel::base;

// A sink of the control's events: each Invoke as its dispid and its arguments as text.
class EventRecorder : public kel::com::ComObject<kel::widget::_IKELPlayCtlEvents> {
public:
    struct Fired {
        kel::com::DISPID id;
        std::vector<std::u16string> texts;
        std::vector<kel::com::LONG> numbers;
    };
    hr::HRESULT GetTypeInfoCount(kel::com::UINT* count) override {
        *count = 0;
        return hr::S_OK;
    }
    hr::HRESULT GetTypeInfo(kel::com::UINT, kel::com::LCID, kel::com::ITypeInfo**) override {
        return hr::E_NOTIMPL;
    }
    hr::HRESULT GetIDsOfNames(const kel::com::IID&, kel::com::OLECHAR**, kel::com::UINT, kel::com::LCID,
                              kel::com::DISPID*) override {
        return hr::E_NOTIMPL;
    }
    hr::HRESULT Invoke(kel::com::DISPID member, const kel::com::IID&, kel::com::LCID locale,
                       kel::com::WORD flags, kel::com::DISPPARAMS* params, kel::com::VARIANT*,
                       kel::com::EXCEPINFO*, kel::com::UINT*) override {
        EXPECT_EQ(flags, kel::com::DISPATCH_METHOD);
        EXPECT_EQ(locale, 0x400u);
        Fired fired{member, {}, {}};
        // DISPPARAMS holds its arguments last to first, so walking down from the end restores the
        // declared order. Testing before the decrement keeps the unsigned index from wrapping when
        // there are no arguments.
        for (kel::com::UINT i = params->cArgs; i-- > 0;) {
            const kel::com::VARIANT& v = params->rgvarg[i];
            if (v.vt == kel::com::VT_BSTR) fired.texts.emplace_back(kel::com::bstrView(v.bstrVal));
            // An argument that is neither VT_BSTR nor VT_I4 is dropped without a trace.
            if (v.vt == kel::com::VT_I4) fired.numbers.push_back(v.lVal);
        }
        events.push_back(fired);
        return hr::S_OK;
    }
    std::vector<Fired> events;
};

}  // namespace keltest
