// A stand-in for the player control under its class id, for kelstage's tests: it writes
// every property put it receives to the file named by KELSTAGE_STANDIN_LOG (one line
// each: dispid, argument type, value), fires FileChanged for a FileName put and
// SizeChanged for a size or zoom change, and shows a window with a picture of two colours.

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/TextConversion.h"
#include "com/Bstr.h"
#include "com/ClassFactory.h"
#include "com/ComObject.h"
#include "com/ConnectionPointContainerImpl.h"
#include "com/Guarded.h"
#include "com/Module.h"
#include "com/ScopedVariant.h"
#include "com/ServerEntries.h"
#include "kelwidget/IKELPlayCtl.h"
#include "kelwidget/IKelControlActivation.h"
#include "kelwidget/IKelPlayCtlHost.h"

namespace {

using kel::com::HRESULT;
using kel::com::ScopedVariant;
using namespace kel::widget;

// The state is a size, a zoom and at most one window. Puts come in through Invoke, which logs them
// before acting on them; a size put and SetZoom both end in fireSize, which resizes the window and
// then tells the event sinks. Activate works without any earlier put because the size has
// defaults, while SetZoom and GetZoom fail until a window exists. Deactivate ends the window but
// keeps size and zoom for the next one.
class StandInControl : public kel::com::ComObject<kel::com::IDispatch, kel::com::ConnectionPointContainerImpl,
                                                  IKelControlActivation, IKelPlayCtlHost> {
public:
    StandInControl() : m_events(addConnectionPoint(_IKELPlayCtlEvents::kIid)) {}
    // Covers a control released without Deactivate; after Deactivate the pointer is null and the
    // delete does nothing.
    ~StandInControl() override { delete m_window; }

    HRESULT GetTypeInfoCount(kel::com::UINT* count) override {
        *count = 0;
        return kel::base::S_OK;
    }
    HRESULT GetTypeInfo(kel::com::UINT, kel::com::LCID, kel::com::ITypeInfo**) override {
        return kel::base::E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(const kel::com::IID&, kel::com::OLECHAR**, kel::com::UINT, kel::com::LCID,
                          kel::com::DISPID*) override {
        return kel::base::E_NOTIMPL;
    }
    HRESULT Invoke(kel::com::DISPID member, const kel::com::IID&, kel::com::LCID, kel::com::WORD flags,
                   kel::com::DISPPARAMS* params, kel::com::VARIANT*, kel::com::EXCEPINFO*,
                   kel::com::UINT*) override {
        // Gets and method calls are refused here and leave no line in the log. The flags are
        // compared as a whole, so a put combined with another flag is refused too.
        if (flags != kel::com::DISPATCH_PROPERTYPUT || params == nullptr || params->cArgs != 1 ||
            params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != kel::com::DISPID_PROPERTYPUT)
            return kel::base::E_INVALIDARG;
        const kel::com::VARIANT& value = params->rgvarg[0];
        std::string text;
        switch (value.vt) {
            case kel::com::VT_I4:
                text = std::to_string(value.lVal);
                break;
            case kel::com::VT_UI1:
                // The byte is promoted to int, so the log shows its number and not a character.
                text = std::to_string(value.bVal);
                break;
            case kel::com::VT_R8:
                text = std::to_string(value.dblVal);
                break;
            case kel::com::VT_BSTR:
                text = kel::base::utf16ToUtf8(kel::com::bstrView(value.bstrVal));
                break;
            default:
                // A put of another type still succeeds and is logged, with its type number but no
                // value.
                text = "?";
        }
        // The dispid comes first because putLines keeps the lines that begin with a digit;
        // "deactivate" and "poster" are left out there.
        record(std::to_string(member) + " " + std::to_string(value.vt) + " " + text);
        if (member == kDispidImageWidth && value.vt == kel::com::VT_I4) m_width = value.lVal;
        if (member == kDispidImageHeight && value.vt == kel::com::VT_I4) m_height = value.lVal;
        // Each put fires on its own: going from 160x120 to 320x240, width first, reports 320x120
        // and then 320x240.
        if (member == kDispidImageWidth || member == kDispidImageHeight) fireSize();
        if (member == kDispidFileName && value.vt == kel::com::VT_BSTR) {
            ScopedVariant name = ScopedVariant::bstr(kel::com::bstrView(value.bstrVal));
            // The array holds a plain copy of the variant, so name must live until fire returns.
            const kel::com::VARIANT arguments[] = {*name.get()};
            m_events.fire(kDispidFileChanged, arguments);
        }
        return kel::base::S_OK;
    }

    HRESULT Activate(QWidget* parent, QWidget** window) override {
        if (window == nullptr) return kel::base::E_POINTER;
        // A second window would overwrite the only pointer to the first, so Deactivate has to come
        // between two activations.
        if (m_window != nullptr) return kel::base::E_UNEXPECTED;
        // A picture of two halves, so that it shows as more than one colour.
        auto* label = new QLabel(parent);
        QPixmap picture(16, 16);
        picture.fill(Qt::black);
        // The temporary painter ends with this statement, so the drawing is finished before the
        // label takes the picture.
        QPainter(&picture).fillRect(0, 0, 8, 16, Qt::white);
        label->setPixmap(picture);
        label->setScaledContents(true);
        m_window = label;
        m_window->setObjectName("standin-control");
        m_window->resize(m_width * m_zoom, m_height * m_zoom);
        // Size puts made before activation count here, as does a zoom kept from an earlier window.
        m_window->setProperty("videoArea", QRect(0, 0, m_width * m_zoom, m_height * m_zoom));
        *window = m_window;
        return kel::base::S_OK;
    }
    HRESULT Deactivate() override {
        if (m_window == nullptr) return kel::base::S_FALSE;
        record("deactivate");
        delete m_window;
        m_window = nullptr;
        return kel::base::S_OK;
    }
    HRESULT SetZoom(int zoom) override {
        // The range is checked before the window, so 5 gives E_INVALIDARG even when nothing is
        // active.
        if (zoom < 1 || zoom > 4) return kel::base::E_INVALIDARG;
        if (m_window == nullptr) return kel::base::E_UNEXPECTED;
        m_zoom = zoom;
        fireSize();
        return kel::base::S_OK;
    }
    HRESULT GetZoom(int* zoom) override {
        if (m_window == nullptr) return kel::base::E_UNEXPECTED;
        *zoom = m_zoom;
        return kel::base::S_OK;
    }

    void setPresenter(IKelMessagePresenter* presenter) override { m_presenter = presenter; }
    void setPeerPoster(IKelPeerPoster* poster) override { record(poster ? "poster" : "no poster"); }

private:
    void fireSize() {
        if (m_window != nullptr) {
            m_window->resize(m_width * m_zoom, m_height * m_zoom);
            m_window->setProperty("videoArea", QRect(0, 0, m_width * m_zoom, m_height * m_zoom));
        }
        // Sinks get the zoomed size: 160 by 120 at zoom 2 is reported as 320 and 240. This happens
        // without a window too.
        ScopedVariant width = ScopedVariant::i4(m_width * m_zoom);
        ScopedVariant height = ScopedVariant::i4(m_height * m_zoom);
        const kel::com::VARIANT arguments[] = {*width.get(), *height.get()};
        m_events.fire(kDispidSizeChanged, arguments);
    }
    static void record(const std::string& line) {
        const char* path = std::getenv("KELSTAGE_STANDIN_LOG");
        if (path == nullptr) return;
        // Appending and closing for each line lets a test read the log while the control is still
        // running.
        if (std::FILE* log = std::fopen(path, "a")) {
            std::fprintf(log, "%s\n", line.c_str());
            std::fclose(log);
        }
    }

    kel::com::ConnectionPoint& m_events;
    QWidget* m_window = nullptr;
    IKelMessagePresenter* m_presenter = nullptr;
    int m_width = 160;
    int m_height = 120;
    int m_zoom = 1;
};

// The control cannot be made part of an outer object.
HRESULT createStandIn(kel::com::IUnknown* outer, const kel::com::IID& iid, void** object) noexcept {
    return kel::com::createInstance<StandInControl, kel::com::Aggregation::Refused>(outer, iid, object);
}

}  // namespace

HRESULT DllGetClassObject(const kel::com::CLSID& clsid, const kel::com::IID& iid, void** object) noexcept {
    const kel::com::ClassEntry classes[] = {{CLSID_KELPlayCtl, &createStandIn}};
    return kel::com::getClassObject(classes, clsid, iid, object);
}

HRESULT DllCanUnloadNow() noexcept {
    return kel::com::moduleCanUnloadNow();
}

// Nothing registers itself here: the tests' StageFolder writes the InprocServer32 entry into its
// own store.
HRESULT DllRegisterServer() noexcept {
    return kel::base::E_NOTIMPL;
}

HRESULT DllUnregisterServer() noexcept {
    return kel::base::E_NOTIMPL;
}
