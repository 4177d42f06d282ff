// The exported entries of the text render server.

#include "GlyphModule.h"
#include "com/Module.h"
#include "com/ServerEntries.h"

using kel::com::CLSID;
using kel::com::HRESULT;
using kel::com::IID;

// Forwards the four standard COM server entry points: class objects and registration go to the
// glyph module, while the unload question goes to the module code in kel::com.
HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) noexcept {
    return kel::glyph::getGlyphClassObject(clsid, iid, object);
}

HRESULT DllCanUnloadNow() noexcept {
    return kel::com::moduleCanUnloadNow();
}

HRESULT DllRegisterServer() noexcept {
    return kel::glyph::registerGlyphModule();
}

HRESULT DllUnregisterServer() noexcept {
    return kel::glyph::unregisterGlyphModule();
}
