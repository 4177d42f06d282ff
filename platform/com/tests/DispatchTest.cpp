/*
 * Drives a Greeter through IDispatch as a late-bound caller would, and listens to its events as a
 * connected sink would. Calls go through invoke, which turns arguments given in call order into a
 * DISPPARAMS and hands back the HRESULT, the result and the argument index for the test to check.
 * For events the control runs the other way: a sink is advised on the greeter's connection point,
 * a call to Announce makes the greeter invoke that sink, and the sink stores what it was given. A
 * sink must be advised before the announcement it is meant to record.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Greeter.h"
#include "com/ClassFactory.h"
#include "com/ComPtr.h"
#include "com/DispatchBinding.h"
#include "com/Module.h"
#include "com/ScopedVariant.h"

namespace kel::com::testing {
namespace {

using namespace kel::base;

ComPtr<IDispatch> newGreeter() {
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(createInstance<Greeter>(nullptr, IDispatch::kIid, dispatch.putVoid()), S_OK);
    return dispatch;
}

// A call through IDispatch::Invoke with arguments in call order.
struct Call {
    HRESULT hr;
    ScopedVariant result;
    UINT argumentError;
};

// Automation wants the arguments last first, so Scale(2.5, 7) is sent as {7, 2.5}. The reversed
// array holds plain bitwise copies of the variants; arguments still owns any strings in them and,
// being a by-value parameter, outlives the call. Clearing the copies as well would free those
// strings twice.
Call invoke(IDispatch& object, DISPID id, WORD flags, std::vector<ScopedVariant> arguments,
            std::vector<DISPID> named = {}) {
    std::vector<VARIANT> reversed;
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) reversed.push_back(*it->get());
    DISPPARAMS params{reversed.data(), named.data(), static_cast<UINT>(reversed.size()),
                      static_cast<UINT>(named.size())};
    // The start values are ones a test can recognise: 12345 is no index that these calls could
    // report, so finding it afterwards proves that Invoke did not write one.
    Call call{E_FAIL, {}, 12345};
    VARIANT result;
    // Must come before the call, because a failing Invoke may leave the result alone and it is
    // adopted below either way. It then reads as VT_EMPTY.
    VariantInit(&result);
    call.hr = object.Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, nullptr,
                            &call.argumentError);
    call.result = ScopedVariant::adopt(result);
    return call;
}

// A property put carries its new value as the one argument, and that argument must be named
// DISPID_PROPERTYPUT. The value is moved into a vector because a braced list could only copy it.
HRESULT put(IDispatch& object, DISPID id, ScopedVariant value) {
    std::vector<ScopedVariant> arguments;
    arguments.push_back(std::move(value));
    return invoke(object, id, DISPATCH_PROPERTYPUT, std::move(arguments), {DISPID_PROPERTYPUT}).hr;
}

// Elements of an initializer_list are const and cannot be moved out, so the list holds functions
// that make the variants. They run in list order, which is the call order invoke expects.
std::vector<ScopedVariant> args(std::initializer_list<std::function<ScopedVariant()>> makers) {
    std::vector<ScopedVariant> result;
    for (const auto& make : makers) result.push_back(make());
    return result;
}

TEST(DispatchTest, FindsMembersByNameIgnoringCase) {
    ComPtr<IDispatch> greeter = newGreeter();
    struct Case {
        std::vector<const char16_t*> names;
        HRESULT expected;
        std::vector<DISPID> ids;
    };
    // Names match whole and without regard to case: a prefix such as Nam or a longer word such as
    // Names is unknown. In the two-name case the member is still resolved although the call as a
    // whole fails.
    const Case cases[] = {
        {{u"Name"}, S_OK, {kDispidName}},
        {{u"sCALE"}, S_OK, {kDispidScale}},
        {{u"Nam"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{u"Names"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        // Parameter names are not known.
        {{u"Scale", u"factor"}, DISP_E_UNKNOWNNAME, {kDispidScale, DISPID_UNKNOWN}},
    };
    for (const Case& c : cases) {
        std::vector<OLECHAR*> names;
        for (const char16_t* name : c.names) names.push_back(const_cast<OLECHAR*>(name));
        // Filled with 77 so that a DISPID_UNKNOWN found afterwards must have been written by the
        // failing call.
        std::vector<DISPID> ids(names.size(), 77);
        EXPECT_EQ(
            greeter->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()), 0, ids.data()),
            c.expected);
        EXPECT_EQ(ids, c.ids);
    }
    OLECHAR* name = const_cast<OLECHAR*>(u"Name");
    DISPID id = 0;
    // The interface parameter is reserved and has to be IID_NULL. Even an interface that the
    // greeter does implement is refused.
    EXPECT_EQ(greeter->GetIDsOfNames(IGreeter::kIid, &name, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
    // Starts at 9 so that the 0 checked below, meaning no type information, is known to come from
    // the call.
    UINT count = 9;
    EXPECT_EQ(greeter->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
}

TEST(DispatchTest, PutsAndGetsPropertiesWithConversion) {
    ComPtr<IDispatch> greeter = newGreeter();
    ASSERT_EQ(put(*greeter, kDispidName, ScopedVariant::utf8("Ada")), S_OK);
    // The value goes in as a 32-bit integer and is narrowed to the BYTE that put_Level takes. 200
    // fits into 0 to 255; the get below returns it as VT_UI1, the type of the property and not
    // that of the value put.
    ASSERT_EQ(put(*greeter, kDispidLevel, ScopedVariant::i4(200)), S_OK);

    Call name = invoke(*greeter, kDispidName, DISPATCH_PROPERTYGET, {});
    ASSERT_EQ(name.hr, S_OK);
    // Checked with ASSERT because bstrVal is a union member and may be read only if the type says
    // so.
    ASSERT_EQ(name.result.type(), VT_BSTR);
    EXPECT_EQ(bstrView(name.result.get()->bstrVal), u"Ada");
    // Callers that cannot tell a method from a property set both flags.
    Call level = invoke(*greeter, kDispidLevel, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {});
    ASSERT_EQ(level.hr, S_OK);
    ASSERT_EQ(level.result.type(), VT_UI1);
    EXPECT_EQ(level.result.get()->bVal, 200);
    // The C++ interface sees the same state.
    BYTE direct = 0;
    greeter.query<IGreeter>()->get_Level(&direct);
    EXPECT_EQ(direct, 200);
}

TEST(DispatchTest, ReportsCallErrorsWithTheArgumentAtFault) {
    ComPtr<IDispatch> greeter = newGreeter();
    struct Case {
        const char* name;
        DISPID id;
        WORD flags;
        // A function and not a ready vector, since the table is const and its variants could not
        // be moved into invoke. Each case makes its arguments when its turn comes.
        std::function<std::vector<ScopedVariant>()> arguments;
        std::vector<DISPID> named;
        HRESULT expected;
        UINT argumentError;  // 12345: untouched
    };
    // An argument index is reported only where converting one argument failed, as with 300 for a
    // BYTE or text for a number. A wrong count, a wrong argument name, an unknown member or a
    // failure of the member itself concerns no single argument, so those cases expect 12345 to
    // survive.
    const Case cases[] = {
        {"level out of range",
         kDispidLevel,
         DISPATCH_PROPERTYPUT,
         [] { return args({[] { return ScopedVariant::i4(300); }}); },
         {DISPID_PROPERTYPUT},
         DISP_E_OVERFLOW,
         0},
        {"text for a number",
         kDispidLevel,
         DISPATCH_PROPERTYPUT,
         [] { return args({[] { return ScopedVariant::utf8("high"); }}); },
         {DISPID_PROPERTYPUT},
         DISP_E_TYPEMISMATCH,
         0},
        {"first argument wrong",
         kDispidScale,
         DISPATCH_METHOD,
         [] {
             // The index counts positions in the reversed array. Here that array is {4, "x"}, so
             // the faulty first argument is reported as 1.
             return args({[] { return ScopedVariant::utf8("x"); }, [] { return ScopedVariant::i4(4); }});
         },
         {},
         DISP_E_TYPEMISMATCH,
         1},
        {"second argument wrong",
         kDispidScale,
         DISPATCH_METHOD,
         [] {
             // The array is now {"x", 2.0}, so the faulty second argument is reported as 0.
             return args({[] { return ScopedVariant::r8(2); }, [] { return ScopedVariant::utf8("x"); }});
         },
         {},
         DISP_E_TYPEMISMATCH,
         0},
        {"too few arguments",
         kDispidScale,
         DISPATCH_METHOD,
         [] { return args({[] { return ScopedVariant::r8(2); }}); },
         {},
         DISP_E_BADPARAMCOUNT,
         12345},
        {"argument for a property get",
         kDispidName,
         DISPATCH_PROPERTYGET,
         [] { return args({[] { return ScopedVariant::i4(1); }}); },
         {},
         DISP_E_BADPARAMCOUNT,
         12345},
        {"put without a value",
         kDispidName,
         DISPATCH_PROPERTYPUT,
         [] { return args({}); },
         {},
         DISP_E_BADPARAMCOUNT,
         12345},
        {"named arguments of a method",
         kDispidScale,
         DISPATCH_METHOD,
         [] {
             // Both values would convert. The call is refused only because one of them is named,
             // here with DISPID 0.
             return args({[] { return ScopedVariant::r8(2); }, [] { return ScopedVariant::i4(4); }});
         },
         {0},
         DISP_E_NONAMEDARGS,
         12345},
        {"put naming another argument",
         kDispidLevel,
         DISPATCH_PROPERTYPUT,
         [] { return args({[] { return ScopedVariant::i4(3); }}); },
         {DISPID_VALUE},
         DISP_E_NONAMEDARGS,
         12345},
        {"unknown member", 99, DISPATCH_METHOD, [] { return args({}); }, {}, DISP_E_MEMBERNOTFOUND, 12345},
        {"get of a method",
         kDispidAnnounce,
         DISPATCH_PROPERTYGET,
         [] { return args({}); },
         {},
         DISP_E_MEMBERNOTFOUND,
         12345},
        {"put of a method",
         kDispidAnnounce,
         DISPATCH_PROPERTYPUT,
         [] { return args({[] { return ScopedVariant::i4(1); }}); },
         {DISPID_PROPERTYPUT},
         DISP_E_MEMBERNOTFOUND,
         12345},
        {"call of a property",
         kDispidName,
         DISPATCH_METHOD,
         [] { return args({}); },
         {},
         DISP_E_MEMBERNOTFOUND,
         12345},
        {"member's own failure",
         kDispidRefuse,
         DISPATCH_METHOD,
         [] { return args({}); },
         {},
         E_ACCESSDENIED,
         12345},
        {"result out of range",
         kDispidScale,
         DISPATCH_METHOD,
         [] {
             // Both arguments convert, so the call reaches Scale. There 1e10 * 4 = 4e10 exceeds
             // the largest LONG, 2147483647, and Scale's own E_INVALIDARG is passed on.
             return args({[] { return ScopedVariant::r8(1e10); }, [] { return ScopedVariant::i4(4); }});
         },
         {},
         E_INVALIDARG,
         12345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call = invoke(*greeter, c.id, c.flags, c.arguments(), c.named);
        EXPECT_EQ(call.hr, c.expected);
        EXPECT_EQ(call.argumentError, c.argumentError);
        // No failure may leave a value behind, whichever stage it came from.
        EXPECT_EQ(call.result.type(), VT_EMPTY);
    }
}

TEST(DispatchTest, MethodTakesArgumentsInCallOrderAndReturnsItsResult) {
    ComPtr<IDispatch> greeter = newGreeter();
    // The two types show that the order is kept: 2.5 must arrive as the DOUBLE factor, since as
    // the LONG value it would lose its half. The VT_UI2 is widened to LONG on the way.
    Call call = invoke(*greeter, kDispidScale, DISPATCH_METHOD,
                       args({[] { return ScopedVariant::r8(2.5); }, [] { return ScopedVariant::ui2(7); }}));
    ASSERT_EQ(call.hr, S_OK);
    ASSERT_EQ(call.result.type(), VT_I4);
    EXPECT_EQ(call.result.get()->lVal, 18);  // 17.5 rounded to even

    // Without a result VARIANT the result is dropped, and nothing leaks.
    ScopedVariant name = ScopedVariant::utf8("Bo");
    // A non-empty name makes the dropped result of the get below a string that owns memory.
    put(*greeter, kDispidName, std::move(name));
    // With both counts at 0 the array pointers may be null.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(
        greeter->Invoke(kDispidName, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr),
        S_OK);
    // As with GetIDsOfNames, the reserved interface parameter must be IID_NULL.
    EXPECT_EQ(greeter->Invoke(kDispidName, IGreeter::kIid, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr,
                              nullptr),
              DISP_E_UNKNOWNINTERFACE);
}

TEST(DispatchTest, TableRefusesDuplicateMembers) {
    // The first table uses id 1 twice under different names. The second gives two ids to names
    // that differ only in case, which lookup could not tell apart.
    EXPECT_THROW(DispatchTable({dispatchMethod(1, "Announce", &IGreeter::Announce),
                                dispatchMethod(1, "Refuse", &IGreeter::Refuse)}),
                 std::invalid_argument);
    EXPECT_THROW(DispatchTable({dispatchMethod(1, "Announce", &IGreeter::Announce),
                                dispatchMethod(2, "ANNOUNCE", &IGreeter::Refuse)}),
                 std::invalid_argument);
}

// An event sink that records the calls it receives.
class EventSink : public ComObject<IGreeterEvents> {
public:
    // Owns copies of the arguments, so a test can read them long after the Invoke that brought
    // them has returned.
    struct Event {
        DISPID id;
        WORD flags;
        std::vector<ScopedVariant> arguments;  // in call order
    };

    explicit EventSink(IUnknown* outer) : ComObject(outer) {}

    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    // Events arrive with their DISPID already known, so this sink needs neither type information
    // nor name lookup.
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, const IID& iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT*,
                   EXCEPINFO*, UINT*) override {
        EXPECT_EQ(iid, IID_NULL);
        EXPECT_EQ(locale, LOCALE_USER_DEFAULT);
        Event event{id, flags, {}};
        // Walks the array from its end to restore the call order. The decrement sits in the
        // condition because i is unsigned: for two arguments it visits 1 and 0 and then stops
        // without wrapping.
        for (UINT i = params->cArgs; i-- > 0;) {
            ScopedVariant copy;
            // The variants belong to the caller, so a deep copy is needed; a bitwise one would
            // leave the event with a string the caller frees.
            VariantCopy(copy.get(), &params->rgvarg[i]);
            event.arguments.push_back(std::move(copy));
        }
        events.push_back(std::move(event));
        // Runs after the event is stored, so a callback that disconnects this sink still finds the
        // current event counted.
        if (onEvent) onEvent();
        return S_OK;
    }

    std::vector<Event> events;
    std::function<void()> onEvent;
};

// The downcast holds because createInstance was told to build exactly an EventSink. The returned
// pointer needs a reference of its own, as the local one is released on return.
ComPtr<EventSink> newSink() {
    ComPtr<IGreeterEvents> sink;
    EXPECT_EQ(createInstance<EventSink>(nullptr, IGreeterEvents::kIid, sink.putVoid()), S_OK);
    return ComPtr<EventSink>(static_cast<EventSink*>(sink.get()));
}

class EventTest : public ::testing::Test {
protected:
    // Gives every event test a greeter with a known state, Ada and 7, which are the values its
    // events carry. A failed ASSERT in here keeps the test body from running.
    void SetUp() override {
        ComPtr<IConnectionPointContainer> container = m_greeter.query<IConnectionPointContainer>();
        ASSERT_TRUE(container);
        ASSERT_EQ(container->FindConnectionPoint(IGreeterEvents::kIid, m_point.put()), S_OK);
        m_greeter.query<IGreeter>()->put_Name(Bstr(u"Ada").get());
        m_greeter.query<IGreeter>()->put_Level(7);
    }

    // ASSERT_EQ needs a function returning void. If it fails it leaves only this function, and the
    // calling test goes on.
    void announce() { ASSERT_EQ(invoke(*m_greeter, kDispidAnnounce, DISPATCH_METHOD, {}).hr, S_OK); }

    ComPtr<IDispatch> m_greeter = newGreeter();
    ComPtr<IConnectionPoint> m_point;
};

TEST_F(EventTest, FiresEventsToAdvisedSinksUntilUnadvised) {
    ComPtr<EventSink> first = newSink();
    ComPtr<EventSink> second = newSink();
    DWORD firstCookie = 0;
    DWORD secondCookie = 0;
    ASSERT_EQ(m_point->Advise(static_cast<IGreeterEvents*>(first.get()), &firstCookie), S_OK);
    ASSERT_EQ(m_point->Advise(static_cast<IGreeterEvents*>(second.get()), &secondCookie), S_OK);
    // A cookie of 0 stands for no connection, which is why Unadvise(0) is expected to fail below.
    EXPECT_NE(firstCookie, 0u);
    EXPECT_NE(firstCookie, secondCookie);

    announce();
    // Both sinks must have received the same single event, with the name first and the level
    // second.
    for (EventSink* sink : {first.get(), second.get()}) {
        ASSERT_EQ(sink->events.size(), 1u);
        const EventSink::Event& event = sink->events[0];
        EXPECT_EQ(event.id, kDispidChanged);
        EXPECT_EQ(event.flags, DISPATCH_METHOD);
        ASSERT_EQ(event.arguments.size(), 2u);
        EXPECT_EQ(bstrView(event.arguments[0].get()->bstrVal), u"Ada");
        EXPECT_EQ(event.arguments[1].type(), VT_UI1);
        EXPECT_EQ(event.arguments[1].get()->bVal, 7);
    }

    EXPECT_EQ(m_point->Unadvise(firstCookie), S_OK);
    // A cookie is spent after its first use; the second attempt finds nothing.
    EXPECT_EQ(m_point->Unadvise(firstCookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(m_point->Unadvise(0), CONNECT_E_NOCONNECTION);
    // Only the second sink is still connected, so the counts part: 1 for the first, 2 for the
    // second.
    announce();
    EXPECT_EQ(first->events.size(), 1u);
    EXPECT_EQ(second->events.size(), 2u);
    EXPECT_EQ(m_point->Unadvise(secondCookie), S_OK);
}

TEST_F(EventTest, SinkMayUnadviseWhileItIsCalled) {
    ComPtr<EventSink> leaving = newSink();
    ComPtr<EventSink> staying = newSink();
    DWORD leavingCookie = 0;
    DWORD stayingCookie = 0;
    ASSERT_EQ(m_point->Advise(static_cast<IGreeterEvents*>(leaving.get()), &leavingCookie), S_OK);
    ASSERT_EQ(m_point->Advise(static_cast<IGreeterEvents*>(staying.get()), &stayingCookie), S_OK);
    // This runs inside the sink's Invoke, while the greeter is still firing. Firing must therefore
    // hold no lock that Unadvise needs and must not lose its place in the list: the leaving sink
    // was advised first, and the staying one still has to be reached. A second call of this sink
    // would fail here too, as its cookie is spent.
    leaving->onEvent = [&] { EXPECT_EQ(m_point->Unadvise(leavingCookie), S_OK); };
    announce();
    announce();
    EXPECT_EQ(leaving->events.size(), 1u);
    EXPECT_EQ(staying->events.size(), 2u);
    m_point->Unadvise(stayingCookie);
}

TEST_F(EventTest, RefusesSinksWithoutTheOutgoingInterface) {
    // A greeter is a valid IDispatch but does not answer IGreeterEvents, so supporting IDispatch
    // alone does not make a sink.
    ComPtr<IDispatch> notASink = newGreeter();
    // Not 0, so that the check below shows the refused Advise clearing it.
    DWORD cookie = 5;
    EXPECT_EQ(m_point->Advise(notASink.get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(m_point->Advise(nullptr, &cookie), E_POINTER);

    ComPtr<IConnectionPoint> other;
    // The greeter implements IGreeter but does not fire events through it, so there is no
    // connection point for it.
    EXPECT_EQ(m_greeter.query<IConnectionPointContainer>()->FindConnectionPoint(IGreeter::kIid, other.put()),
              CONNECT_E_NOCONNECTION);
    EXPECT_EQ(other, nullptr);
}

TEST_F(EventTest, ConnectionPointBelongsToItsObject) {
    IID iid{};
    EXPECT_EQ(m_point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, IGreeterEvents::kIid);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(m_point->GetConnectionPointContainer(container.put()), S_OK);
    EXPECT_EQ(container, m_greeter.query<IConnectionPointContainer>());

    // The point keeps the whole object alive, and the object's sinks go with it.
    const long before = moduleLockCount();  // the greeter
    ComPtr<EventSink> sink = newSink();
    DWORD cookie = 0;
    ASSERT_EQ(m_point->Advise(static_cast<IGreeterEvents*>(sink.get()), &cookie), S_OK);
    // Each reference except m_point has to go, or the next check would not show that the point
    // alone keeps the greeter alive. The count is then greeter plus sink, one more than before.
    container = nullptr;
    m_greeter = nullptr;
    EXPECT_EQ(moduleLockCount(), before + 1);
    // Destroys the greeter. The count returns to its earlier value because the sink now stands in
    // the place the greeter had.
    m_point = nullptr;
    EXPECT_EQ(moduleLockCount(), before) << "the greeter is gone, the sink remains";
    // A matching AddRef and Release only read the count: 1 is the test's own reference, so the one
    // taken by Advise is gone.
    sink->AddRef();
    EXPECT_EQ(sink->Release(), 1u) << "the greeter released its sink";
}

}  // namespace
}  // namespace kel::com::testing
