// Test-kit filters by class id, with mapper entries, for tests of the graph manager's
// source choice and intelligent connection. Registered only into a test's own store.

#include "com/Module.h"
#include "com/ServerEntries.h"
#include "graph/FilterTemplates.h"
#include "graph/testkit/ByteStreamSource.h"
#include "graph/testkit/CaptureSink.h"
#include "graph/testkit/PullReader.h"
#include "graph/testkit/TestKitClasses.h"
#include "graph/testkit/TypeConverter.h"

using namespace kel::graph;
using namespace kel::graph::testkit;

namespace {

class TestParser : public PullReader {
public:
    TestParser() : PullReader(config(), CLSID_TestParser) {}

private:
    // Static because it runs as an argument to the base constructor, before the TestParser part of
    // the object exists. Fields not set here keep the defaults of PullConfig.
    static PullConfig config() {
        PullConfig c;
        c.chunk = 100;
        c.outputType = MediaType(MEDIATYPE_Audio, SUBTYPE_TestA);
        return c;
    }
};

// Reference parameters make each set of ids its own class with its own createInstance. They need
// objects with static storage, which the inline constants in TestKitClasses.h are.
template <const CLSID& clsid, const GUID& from, const GUID& to>
class Converter : public TypeConverter {
public:
    Converter() : TypeConverter(clsid, u"Converter", MEDIATYPE_Audio, from, to) {}
};

class SinkC : public CaptureSink {
public:
    SinkC() : CaptureSink(Keep::Bytes, MediaType(MEDIATYPE_Audio, SUBTYPE_TestC), CLSID_TestSinkC) {}
};

constexpr PinTypes kStreamFile{&MEDIATYPE_Stream, &SUBTYPE_TestFile};
constexpr PinTypes kA{&MEDIATYPE_Audio, &SUBTYPE_TestA};
constexpr PinTypes kB{&MEDIATYPE_Audio, &SUBTYPE_TestB};
constexpr PinTypes kC{&MEDIATYPE_Audio, &SUBTYPE_TestC};
constexpr PinTypes kX{&MEDIATYPE_Audio, &SUBTYPE_TestX};

// One two-entry array per pair of types: the input first, then the output, told apart by the third
// value. A setup that uses it must state a pin count of 2.
template <const PinTypes& in, const PinTypes& out>
constexpr PinSetup kPins[] = {
    {u"Input", 0, 0, 0, 0, nullptr, 1, &in},
    {u"Output", 0, 1, 0, 0, nullptr, 1, &out},
};
constexpr PinSetup kSinkPins[] = {{u"Input", 1, 0, 0, 0, nullptr, 1, &kC}};

constexpr FilterSetup kParser{&CLSID_TestParser, u"Test Parser", MERIT_NORMAL, 2, kPins<kStreamFile, kA>};
constexpr FilterSetup kAB{&CLSID_ConvertAB, u"Convert A to B", MERIT_NORMAL, 2, kPins<kA, kB>};
constexpr FilterSetup kBC{&CLSID_ConvertBC, u"Convert B to C", MERIT_NORMAL, 2, kPins<kB, kC>};
// The merit keeps the direct step out of automatic selection, so a builder starting from A has to
// reach C through B.
constexpr FilterSetup kAC{&CLSID_ConvertAC, u"Convert A to C", MERIT_DO_NOT_USE, 2, kPins<kA, kC>};
// Ranks above Convert B to C, so a search ordered by merit tries it first from B, finds no taker
// of X in this table and has to back out.
constexpr FilterSetup kBX{&CLSID_ConvertBX, u"Convert B to X", MERIT_PREFERRED, 2, kPins<kB, kX>};
constexpr FilterSetup kSink{&CLSID_TestSinkC, u"Sink of C", MERIT_NORMAL, 1, kSinkPins};

// A class is created by id through its entry here, and the setup in the last field supplies the
// mapper data. The byte stream source has no setup, so its entry carries no pins or merit.
constexpr FilterTemplate kTemplates[] = {
    {u"Byte Stream Source", &CLSID_ByteStreamSource, &kel::com::createInstance<ByteStreamSource>, nullptr},
    {u"Test Parser", &CLSID_TestParser, &kel::com::createInstance<TestParser>, &kParser},
    {u"Convert A to B", &CLSID_ConvertAB,
     &kel::com::createInstance<Converter<CLSID_ConvertAB, SUBTYPE_TestA, SUBTYPE_TestB>>, &kAB},
    {u"Convert B to C", &CLSID_ConvertBC,
     &kel::com::createInstance<Converter<CLSID_ConvertBC, SUBTYPE_TestB, SUBTYPE_TestC>>, &kBC},
    {u"Convert A to C", &CLSID_ConvertAC,
     &kel::com::createInstance<Converter<CLSID_ConvertAC, SUBTYPE_TestA, SUBTYPE_TestC>>, &kAC},
    {u"Convert B to X", &CLSID_ConvertBX,
     &kel::com::createInstance<Converter<CLSID_ConvertBX, SUBTYPE_TestB, SUBTYPE_TestX>>, &kBX},
    {u"Sink of C", &CLSID_TestSinkC, &kel::com::createInstance<SinkC>, &kSink},
};

}  // namespace

HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) noexcept {
    return getTemplateClassObject(kTemplates, clsid, iid, object);
}

HRESULT DllCanUnloadNow() noexcept {
    return kel::com::moduleCanUnloadNow();
}

HRESULT DllRegisterServer() noexcept {
    return registerTemplates(kTemplates);
}

// Works from the same table as registration, so both cover the same classes.
HRESULT DllUnregisterServer() noexcept {
    return unregisterTemplates(kTemplates);
}
